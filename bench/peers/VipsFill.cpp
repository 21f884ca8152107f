// The PNG comparisons' peer: the fill written as one would with libvips, a lookup
// pipeline. Each channel's value looks up a mask of the kept colours that have it, the
// three masks are and-ed, and a pixel whose mask is empty takes the fill colour. libvips
// runs it on every core, a band of rows at a time, and writes PNG at its defaults.
//
// usage: rindel-vips-fill IN OUT KEEP-FILE R,G,B   (a keep file of "R,G,B" lines, at most 32)
#include <vips/vips.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool ReadColour(const std::string& text, std::array<int, 3>& colour) {
    return std::sscanf(text.c_str(), "%d,%d,%d", &colour[0], &colour[1], &colour[2]) == 3 &&
           colour[0] >= 0 && colour[0] < 256 && colour[1] >= 0 && colour[1] < 256 &&
           colour[2] >= 0 && colour[2] < 256;
}

int Fail(const char* what) {
    std::fprintf(stderr, "rindel-vips-fill: %s: %s\n", what, vips_error_buffer());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (VIPS_INIT(argv[0]))
        vips_error_exit(nullptr);
    std::array<int, 3> fill{};
    if (argc != 5 || !ReadColour(argv[4], fill)) {
        std::fprintf(stderr, "usage: %s IN OUT KEEP-FILE R,G,B\n", argv[0]);
        return 2;
    }
    std::vector<std::array<int, 3>> kept;
    std::ifstream keepFile(argv[3]);
    for (std::string line; std::getline(keepFile, line);) {
        std::array<int, 3> colour{};
        if (!line.empty() && line != "\r" && ReadColour(line, colour))
            kept.push_back(colour);
    }
    if (kept.empty() || kept.size() > 32) {
        std::fprintf(stderr, "rindel-vips-fill: 1 to 32 kept colours, not %zu\n", kept.size());
        return 2;
    }

    // A mask of 32 bits a channel value, one bit a kept colour.
    std::vector<std::uint32_t> lut(256 * 3, 0);
    for (std::size_t k = 0; k < kept.size(); ++k)
        for (int c = 0; c < 3; ++c)
            lut[static_cast<std::size_t>(kept[k][c]) * 3 + c] |= std::uint32_t{1} << k;

    VipsImage* in = vips_image_new_from_file(argv[1], "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    if (!in)
        return Fail("read");
    if (in->Bands != 3 || in->BandFmt != VIPS_FORMAT_UCHAR) {
        std::fprintf(stderr, "rindel-vips-fill: an 8-bit RGB picture only\n");
        return 2;
    }
    VipsImage* table =
        vips_image_new_from_memory_copy(lut.data(), lut.size() * 4, 256, 1, 3, VIPS_FORMAT_UINT);
    VipsImage *masks = nullptr, *kept3 = nullptr, *painted = nullptr;
    const double fillValues[3] = {double(fill[0]), double(fill[1]), double(fill[2])};
    VipsImage* fillImage = vips_image_new_from_image(in, fillValues, 3);
    if (!table || !fillImage || vips_maplut(in, &masks, table, nullptr) ||
        vips_bandbool(masks, &kept3, VIPS_OPERATION_BOOLEAN_AND, nullptr) ||
        vips_ifthenelse(kept3, in, fillImage, &painted, nullptr))
        return Fail("pipeline");
    if (vips_image_write_to_file(painted, argv[2], nullptr))
        return Fail("write");
    for (VipsImage* image : {painted, kept3, masks, fillImage, table, in})
        g_object_unref(image);
    vips_shutdown();
    return 0;
}
