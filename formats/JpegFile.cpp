// JPEG through libjpeg-turbo's TurboJPEG API, which keeps libjpeg's error exits and
// messages inside its handle: nothing is printed and nothing jumps past our frames.
#include "formats/Formats.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "formats/JpegLayout.h"
#include "formats/PictureSize.h"

#include <turbojpeg.h>

#include <cstdint>
#include <memory>
#include <new>
#include <span>

namespace rindel {

namespace {

constexpr std::string_view kFormat = "JPEG";

struct HandleCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Decompressor = std::unique_ptr<void, HandleCloser>;

[[noreturn]] void Refuse(tjhandle handle) {
    throw Error(Msg::BadPicture(kFormat, tjGetErrorStr2(handle)));
}

// A warning (a truncated file, corrupt entropy data) would otherwise leave grey or
// made-up rows in a picture that is then written back; the library's scan limit (500)
// backs the bound on the scans below.
constexpr int kDecodeFlags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;

// A scan costs a pass over its components' blocks whatever few bytes it holds, so a
// 1 MB file of 500 scans over a 20000 x 20000 picture costs most of a minute. A file
// may pass over its picture as often as encoders' scripts do (libjpeg's own pass at
// most 6 times), and beyond that only as far as its bytes pay for.
constexpr std::uint64_t kFreePasses = 16;
constexpr std::uint64_t kScanBlocksPerByte = 64;

void CheckLayout(std::span<const std::uint8_t> file, int width, int height) {
    const JpegLayout layout = ReadJpegLayout(file);
    const std::uint64_t bytes = file.size();
    // A Huffman code takes a bit at least, and the first scan over a component codes
    // each of its blocks: a file of fewer bits than blocks cannot hold its picture.
    // Arithmetic codes can take less than a bit.
    if (!layout.arithmetic && layout.blocks / 8 > bytes)
        throw Error(Msg::PictureDataTooShort(kFormat, width, height));
    if (layout.scanBlocks > kFreePasses * layout.blocks + kScanBlocksPerByte * bytes)
        throw Error(Msg::TooManyJpegScans(layout.scans));
}

// CMYK files are written by Adobe's convention, inks inverted (255 is no ink), and
// TurboJPEG hands the values back as stored; the plain ink model gives the colour.
void CmykToBgr(const std::uint8_t* cmyk, std::uint8_t* bgr, int width) {
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        const unsigned k = cmyk[3];
        bgr[0] = static_cast<std::uint8_t>((cmyk[2] * k + 127) / 255);
        bgr[1] = static_cast<std::uint8_t>((cmyk[1] * k + 127) / 255);
        bgr[2] = static_cast<std::uint8_t>((cmyk[0] * k + 127) / 255);
    }
}

} // namespace

DecodedPicture DecodeJpeg(std::span<const std::uint8_t> file, std::size_t maxImageBytes) {
    Decompressor handle(tjInitDecompress());
    if (!handle)
        throw std::bad_alloc();
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourSpace = 0;
    if (tjDecompressHeader3(handle.get(), file.data(), file.size(), &width, &height, &subsampling,
                            &colourSpace) != 0)
        Refuse(handle.get());
    CheckPictureSize(kFormat, width, height, maxImageBytes);
    CheckLayout(file, width, height);

    DecodedPicture decoded{Bitmap::CreateBlack(width, height, RowOrder::TopDown, HeaderForm::Info,
                                               BmpSource{}, maxImageBytes),
                           PictureFormat::Jpeg};
    Bitmap& picture = decoded.picture;
    const bool inks = colourSpace == TJCS_CMYK || colourSpace == TJCS_YCCK;
    decoded.bitsPerPixel = inks ? 32 : colourSpace == TJCS_GRAY ? 8 : 24;
    if (inks) {
        // libjpeg converts CMYK to nothing else, so the inks come out first.
        // Not cleared: its pages cost nothing until the rows are decoded into them.
        const std::size_t pitch = static_cast<std::size_t>(width) * 4;
        const auto cmyk = std::make_unique_for_overwrite<std::uint8_t[]>(
            pitch * static_cast<std::size_t>(height));
        if (tjDecompress2(handle.get(), file.data(), file.size(), cmyk.get(), width,
                          static_cast<int>(pitch), height, TJPF_CMYK, kDecodeFlags) != 0)
            Refuse(handle.get());
        for (int y = 0; y < height; ++y)
            CmykToBgr(cmyk.get() + pitch * static_cast<std::size_t>(y), picture.PixelRow(y), width);
    } else if (tjDecompress2(handle.get(), file.data(), file.size(), picture.ImageData(), width,
                             static_cast<int>(picture.Stride()), height, TJPF_BGR,
                             kDecodeFlags) != 0) {
        Refuse(handle.get());
    }
    return decoded;
}

} // namespace rindel
