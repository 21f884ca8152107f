// Palette PNGs written in a given order: the PLTE as libspng reads it, every pixel's
// index, the picture back through DecodePng, the transparent entry, the refusals.
#include "formats/PngFile.h"

#include "core/Messages.h"
#include "formats/FormatFixtures.h"
#include "support/Fixtures.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <spng.h>

#include <memory>
#include <vector>

namespace rindel {
namespace {

using test::AlphasOf;
using test::MakeAlphaPicture;
using test::PixelsOf;
using test::RefusalOf;

// What libspng reads of a file: the PLTE, the tRNS alphas and each pixel's index.
struct IndexedFile {
    int bitDepth = 0;
    std::vector<Rgb> plte;
    std::vector<int> trns;
    std::vector<int> indices; // rows from the top
};

// Reads the file with libspng alone, so that an error shared by EncodePngIndexed and DecodePng
// cannot hide. Failed checks are recorded but do not stop the reading.
IndexedFile ReadIndexed(const std::vector<std::uint8_t>& file) {
    const std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(spng_ctx_new(0),
                                                                      &spng_ctx_free);
    spng_ctx* ctx = context.get();
    IndexedFile read;
    EXPECT_EQ(spng_set_png_buffer(ctx, file.data(), file.size()), SPNG_OK);
    spng_ihdr header{};
    EXPECT_EQ(spng_get_ihdr(ctx, &header), SPNG_OK);
    EXPECT_EQ(header.color_type, SPNG_COLOR_TYPE_INDEXED);
    read.bitDepth = header.bit_depth;
    spng_plte plte{};
    EXPECT_EQ(spng_get_plte(ctx, &plte), SPNG_OK);
    for (std::uint32_t i = 0; i < plte.n_entries; ++i)
        read.plte.push_back({plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue});
    spng_trns trns{};
    // The tRNS chunk is optional. Without one the call does not return SPNG_OK and trns stays
    // empty, which is how the tests recognise a file with no transparent entry.
    if (spng_get_trns(ctx, &trns) == SPNG_OK)
        read.trns.assign(trns.type3_alpha, trns.type3_alpha + trns.n_type3_entries);

    std::size_t size = 0;
    // SPNG_FMT_PNG keeps the pixels as the file has them, so the buffer holds packed indices
    // instead of colours.
    EXPECT_EQ(spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size), SPNG_OK);
    std::vector<std::uint8_t> packed(size);
    EXPECT_EQ(spng_decode_image(ctx, packed.data(), size, SPNG_FMT_PNG, 0), SPNG_OK);
    // Each row starts on a new byte, so its bits are rounded up: 13 pixels of 2 bits are 26 bits
    // and take 4 bytes.
    const std::size_t rowBytes = (header.width * header.bit_depth + 7) / 8;
    for (std::uint32_t y = 0; y < header.height; ++y)
        for (std::uint32_t x = 0; x < header.width; ++x) {
            const std::size_t bit = x * header.bit_depth;
            const int byte = packed[y * rowBytes + bit / 8];
            // The leftmost pixel is in the high bits of a byte. With 2 bits an index, x = 5 starts
            // at bit 10, which is byte 1 with a shift of 8 - 2 - 2 = 4. With 8 bits the shift is 0
            // and the mask 255.
            const int shift = 8 - header.bit_depth - static_cast<int>(bit % 8);
            read.indices.push_back((byte >> shift) & ((1 << header.bit_depth) - 1));
        }
    return read;
}

// The colours are distinct up to the 257 used here, so none is dropped as a repeat. The first
// component differs for i below 256; entry 256 is {0, 0, 127} and differs from entry 0, {0, 0,
// 255}, in blue. A shorter list is the start of a longer one.
std::vector<Rgb> Colours(int count) {
    std::vector<Rgb> colours;
    for (int i = 0; i < count; ++i)
        colours.push_back({i % 256, (i * 101) % 256, 255 - i / 2});
    return colours;
}

constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0};

// One picture given by a formula, with the palette handed in and the one expected in the file. The
// function is a plain pointer, so the lambdas in the table must capture nothing.
struct Indexed {
    const char* name;
    int width, height;
    std::vector<Rgb> palette; // as given, repeats included
    std::vector<Rgb> plte;    // as written: repeats gone, the transparent entry after
    int bitDepth;
    // The index of pixel (x, y) into plte, or -1 for a transparent pixel.
    int (*indexAt)(int x, int y);
};

class PngIndexed : public testing::TestWithParam<Indexed> {};

// Odd sizes, so that packed indices end inside a byte.
TEST_P(PngIndexed, WritesThePaletteInItsOrderAndEachPixelsIndex) {
    const Indexed& c = GetParam();
    // The transparent entry is expected last. In cases without transparent pixels this number is
    // an ordinary entry, and the lambda below never falls back to it.
    const int transparentIndex = static_cast<int>(c.plte.size()) - 1;
    const auto indexAt = [&](int x, int y) {
        const int index = c.indexAt(x, y);
        return index < 0 ? transparentIndex : index;
    };
    // Found by asking for every pixel, so a case needs no separate flag that could disagree with
    // its formula.
    bool anyTransparent = false;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            anyTransparent = anyTransparent || c.indexAt(x, y) < 0;
    // A transparent pixel's colour is not in the palette: it must not matter.
    const Bitmap picture = MakeAlphaPicture(
        c.width, c.height,
        [&](int x, int y) {
            return c.indexAt(x, y) < 0 ? Rgb{1, 2, 3} : c.plte[indexAt(x, y)];
        },
        [&](int x, int y) { return c.indexAt(x, y) < 0 ? 0 : 255; });

    const std::vector<std::uint8_t> file = EncodePngIndexed(picture, c.palette);
    const IndexedFile read = ReadIndexed(file);
    // Compared as a sequence: the same colours in another order would fail.
    EXPECT_EQ(read.plte, c.plte);
    EXPECT_EQ(read.bitDepth, c.bitDepth);
    std::vector<int> wantIndices, wantAlphas;
    std::vector<Rgb> wantPixels;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            wantIndices.push_back(indexAt(x, y));
            // A transparent pixel went in as {1, 2, 3} but is expected back as the colour of the
            // last entry, since the file stores only its index.
            wantPixels.push_back(c.plte[indexAt(x, y)]);
            wantAlphas.push_back(c.indexAt(x, y) < 0 ? 0 : 255);
        }
    EXPECT_EQ(read.indices, wantIndices);
    std::vector<int> wantTrns;
    if (anyTransparent) {
        // A tRNS chunk may be shorter than the palette, with the entries left out counting as
        // opaque. As the transparent entry is the last, the table has to reach it and so has one
        // alpha for each colour.
        wantTrns.assign(c.plte.size(), 255);
        wantTrns.back() = 0;
    }
    EXPECT_EQ(read.trns, wantTrns);

    const DecodedPicture back = DecodePng(file, test::kMaxImage);
    EXPECT_EQ(PixelsOf(back.picture), wantPixels);
    EXPECT_EQ(back.picture.HasAlpha(), anyTransparent);
    // Without transparent pixels the expected alphas are all 255, so this also relies on AlphasOf
    // giving 255 where there is no alpha plane.
    EXPECT_EQ(AlphasOf(back.picture), wantAlphas);
}

// The bit depth follows the entries written, the transparent one included: two fit 1 bit and three
// or four need 2. The 17 colours of Bands are one more than 4 bits can number, hence 8. In
// GivenOrder the index is taken modulo 3, which leaves entry 3, blue, without a pixel.
INSTANTIATE_TEST_SUITE_P(
    Palettes, PngIndexed,
    testing::Values(
        // Unsorted, a repeat dropped, an entry no pixel uses kept.
        Indexed{"GivenOrder",
                13,
                7,
                {kGreen, kBlack, kRed, kGreen, kBlue},
                {kGreen, kBlack, kRed, kBlue},
                2,
                [](int x, int y) { return (x + 2 * y) % 3; }},
        Indexed{"OneTransparentPixel",
                5,
                3,
                {kBlue, kRed},
                {kBlue, kRed, kBlack},
                2,
                [](int x, int y) { return x == 3 && y == 1 ? -1 : (x + y) % 2; }},
        // The transparent entry is black with alpha 0, apart from a black opaque one.
        Indexed{"TransparentBesideBlack",
                3,
                1,
                {kBlack},
                {kBlack, kBlack},
                1,
                [](int x, int) { return x == 1 ? -1 : 0; }},
        Indexed{"OnlyTransparent", 3, 2, {}, {kBlack}, 1, [](int, int) { return -1; }},
        Indexed{"FullPalette", 47, 33, Colours(256), Colours(256), 8,
                [](int x, int y) { return (x * 7 + y * 31) % 256; }},
        // 255 colours and the transparent entry fill the palette exactly.
        Indexed{"FullWithTransparent", 31, 17, Colours(255),
                [] {
                    std::vector<Rgb> plte = Colours(255);
                    plte.push_back(kBlack);
                    return plte;
                }(),
                8, [](int x, int y) { return (x + y) % 5 == 0 ? -1 : (x * 3 + y * 17) % 255; }},
        // Rows in many bands, read on several threads.
        Indexed{"Bands", 301, 517, Colours(17), Colours(17), 8,
                [](int x, int y) { return (x + y / 3) % 17; }}),
    [](const testing::TestParamInfo<Indexed>& info) { return std::string(info.param.name); });

// What counts is the alpha values, not the presence of a plane: with 255 throughout, the palette
// stays at two colours and no tRNS is written.
TEST(PngIndexed, OpaqueAlphaPlaneTakesNoTransparentEntry) {
    const Bitmap picture = MakeAlphaPicture(
        4, 3, [](int x, int) { return x % 2 ? kRed : kBlue; }, [](int, int) { return 255; });
    const IndexedFile read = ReadIndexed(EncodePngIndexed(picture, std::vector{kRed, kBlue}));
    EXPECT_EQ(read.plte, (std::vector{kRed, kBlue}));
    EXPECT_TRUE(read.trns.empty());
}

// A picture and palette that must be turned down, with the full message expected. The messages
// carry counts, so they also check how many pixels were found at fault.
struct Refusal {
    const char* name;
    int width, height;
    std::vector<Rgb> palette;
    Rgb (*colourAt)(int x, int y);
    int (*alphaAt)(int x, int y); // null: no alpha plane
    std::string message;
};

class PngIndexedRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(PngIndexedRefusal, SaysWhy) {
    const Refusal& c = GetParam();
    // Cases without an alpha function get a picture with no alpha plane, not one with an opaque
    // plane.
    const Bitmap picture = c.alphaAt ? MakeAlphaPicture(c.width, c.height, c.colourAt, c.alphaAt)
                                     : test::MakePicture(c.width, c.height, c.colourAt);
    EXPECT_EQ(RefusalOf([&] { EncodePngIndexed(picture, c.palette); }), c.message);
}

// TooManyEntries uses one colour only, so the palette's length is what is refused.
// NoRoomForTransparent has a single clear pixel, at (1, 1), which would make a 257th entry. The
// blue pixels of NotInPalette are in rows 0, 80, 160, 240 and 320, the last row. PartlyTransparent
// has alphas 254 and 1 in two rows, four pixels, so values next to either end are refused too. In
// ComponentOutOfRange the red pixel is not in the palette either, so the range has to be checked
// before the pixels are looked up.
INSTANTIATE_TEST_SUITE_P(
    Pictures, PngIndexedRefusal,
    testing::Values(
        Refusal{"TooManyEntries", 2, 2, Colours(257), [](int, int) { return Colours(1)[0]; },
                nullptr, Msg::TooManyPaletteColours(256)},
        Refusal{"NoRoomForTransparent", 2, 2, Colours(256), [](int, int) { return Colours(1)[0]; },
                [](int x, int y) { return x + y == 2 ? 0 : 255; }, Msg::TooManyPaletteColours(256)},
        // Counted over every band: one pixel in each of five rows far apart.
        Refusal{"NotInPalette",
                7,
                321,
                {kRed},
                [](int x, int y) { return x == 6 && y % 80 == 0 ? kBlue : kRed; },
                nullptr,
                Msg::NotInPalette(5)},
        Refusal{
            "EmptyPalette", 3, 2, {}, [](int, int) { return kRed; }, nullptr, Msg::NotInPalette(6)},
        Refusal{"PartlyTransparent",
                4,
                2,
                {kRed},
                [](int, int) { return kRed; },
                [](int x, int) { return x == 0   ? 254
                                        : x == 1 ? 1
                                                 : 255; },
                Msg::PartlyTransparentInPalette(4)},
        Refusal{"ComponentOutOfRange",
                1,
                1,
                {{0, 256, 0}},
                [](int, int) { return kRed; },
                nullptr,
                Msg::ComponentRange()}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(PngIndexed, RefusesAnEmptyPicture) {
    // The palette is valid here, so the refusal can come only from the picture.
    EXPECT_EQ(RefusalOf([] { EncodePngIndexed(Bitmap{}, std::vector{kRed}); }),
              Msg::CannotEncode("PNG"));
}

} // namespace
} // namespace rindel
