/*
 * Tests the BMP decoder by building small files in memory with BmpBuilder and comparing the
 * decoded pixels, top row first, or the text of the Error thrown. Tables of cases go through
 * shared helpers: a good file is compared pixel by pixel, a bad one is turned into its message.
 * The later fixture writes the same kinds of bytes to a temporary directory and checks that
 * loading by path agrees with decoding from memory, including the count of rows the data lacks.
 * Tolerated damage (short pixel data, odd offsets, indexes past the colour table) and refused
 * damage (bad headers, cut tables) are both pinned here, so a change in the decoder's leniency
 * shows up as a failing case.
 */
#include "formats/BmpReader.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "files/ReadOnlyFile.h"
#include "support/BmpBuilder.h"
#include "support/Fixtures.h"
#include "support/Printers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace rindel {

namespace {

using test::BmpBuilder;
using test::TempDir;
using Bytes = std::vector<std::uint8_t>;

constexpr Rgb K{0, 0, 0}; // black: also every pixel the file leaves unset
constexpr Rgb W{255, 255, 255};
constexpr Rgb R{255, 0, 0};
constexpr Rgb G{0, 255, 0};
constexpr Rgb B{0, 0, 255};

using test::PixelsOf;

// Uses the decoder's default limit and lets Error escape, so an unexpected refusal fails the
// calling test through the exception instead of returning an empty picture that could be compared
// by mistake.
std::vector<Rgb> Decoded(const Bytes& file) {
    return PixelsOf(DecodeBmp(file));
}

// The message a decode fails with, or "decoded".
std::string Refusal(const Bytes& file, std::size_t maxImageBytes = kMaxPixelImageBytes) {
    // Only Error is turned into text. Any other exception type leaves this function and fails the
    // test, so a decoder that let something like a standard library exception through would not
    // pass as a refusal.
    try {
        DecodeBmp(file, maxImageBytes);
        return "decoded";
    } catch (const Error& e) {
        return e.what();
    }
}

// Palette indexes for the tests below; entry 0 is white so that unset pixels
// (black) stand out from pixels set to index 0.
const std::vector<Rgb> kPalette = {W, R, G, B};

// Pads with black to the 256 entries an 8-bit file promises when biClrUsed is 0. Tests need this
// where the table must be whole; elsewhere they give a shorter table and let bfOffBits mark its
// end.
std::vector<Rgb> FullPalette(std::vector<Rgb> colours) {
    colours.resize(256, K);
    return colours;
}

// One good file and the pixels it must give. The pixels are in display order whatever the row
// order in the file, so the rows of a bottom-up case appear reversed between its Row calls and its
// expectation.
struct PictureCase {
    const char* name;
    Bytes file;
    std::vector<Rgb> pixels; // top row first
};

// All cases of one call share a size, which is why some tests call this twice. Error is caught
// inside the loop so that a refused file is reported under its own name and the cases after it
// still run.
void ExpectPictures(const std::vector<PictureCase>& cases, int width, int height) {
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const Bitmap picture = DecodeBmp(c.file);
            EXPECT_EQ(picture.Width(), width);
            EXPECT_EQ(picture.Height(), height);
            EXPECT_EQ(PixelsOf(picture), c.pixels);
        } catch (const Error& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// Indexes are packed from the high bits down. In the 1-bit case 0xC0 is 110 and gives B, B, R for
// the bottom row, and 0x40 is 010 and gives R, B, R for the top one; at 2 bits 0x6C is 01 10 11,
// which gives R, G, B. The unused low bits and the padding must not turn into pixels.
TEST(BmpReader, EveryDepthDecodesToItsColours) {
    const std::vector<Rgb> p5 = {K, R, G, B, W};
    // The 5-5-5 case stores this grey as the bytes 0x10, 0x42, the word 0x4210, with 16 in each
    // channel. The 5-6-5 case has its own rounding: the word 0x0400 holds 32 in the six green
    // bits, and 32 * 255 / 63 rounds to 130.
    const Rgb grey132{132, 132, 132}; // 5-bit 16 is round(16 * 255 / 31)
    // 3 x 2 pictures, bottom row first in the file, rows padded to 4 bytes.
    ExpectPictures(
        {
            {"1 bit",
             BmpBuilder().Size(3, 2).BitCount(1).Palette({R, B}).Row({0xC0}).Row({0x40}).Build(),
             {R, B, R, B, B, R}},
            {"2 bits",
             BmpBuilder()
                 .Size(3, 2)
                 .BitCount(2)
                 .Palette({K, R, G, B})
                 .Row({0xC4})
                 .Row({0x6C})
                 .Build(),
             {R, G, B, B, K, R}},
            {"4 bits",
             BmpBuilder()
                 .Size(3, 2)
                 .BitCount(4)
                 .Palette(p5)
                 .Row({0x40, 0x10})
                 .Row({0x12, 0x30})
                 .Build(),
             {R, G, B, W, K, R}},
            {"8 bits",
             BmpBuilder().Size(3, 2).BitCount(8).Palette(p5).Row({4, 0, 1}).Row({1, 2, 3}).Build(),
             {R, G, B, W, K, R}},
            {"16 bits, 5-5-5 by default",
             BmpBuilder()
                 .Size(3, 2)
                 .BitCount(16)
                 .Row({0xFF, 0x7F, 0, 0, 0x10, 0x42})
                 .Row({0, 0x7C, 0xE0, 0x03, 0x1F, 0})
                 .Build(),
             {R, G, B, W, K, grey132}},
            {"16 bits, 5-6-5 bit fields",
             BmpBuilder()
                 .Size(3, 2)
                 .BitCount(16)
                 .Compression(3)
                 .Masks({0xF800, 0x07E0, 0x001F})
                 .Row({0xFF, 0xFF, 0, 0, 0x00, 0x04})
                 .Row({0, 0xF8, 0xE0, 0x07, 0x1F, 0})
                 .Build(),
             {R, G, B, W, K, {0, 130, 0}}},
            {"24 bits",
             BmpBuilder()
                 .Size(3, 2)
                 .Row({255, 255, 255, 0, 0, 0, 0, 0, 255})
                 .Row({0, 0, 255, 0, 255, 0, 255, 0, 0})
                 .Build(),
             {R, G, B, W, K, R}},
            {"32 bits, 8-8-8 by default, the fourth byte dropped",
             BmpBuilder()
                 .Size(3, 2)
                 .BitCount(32)
                 .Row({255, 255, 255, 9, 0, 0, 0, 9, 3, 2, 1, 9})
                 .Row({0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0})
                 .Build(),
             {R, G, B, W, K, {1, 2, 3}}},
        },
        3, 2);
}

TEST(BmpReader, BitFieldMasksComeFromWhereTheHeaderPutsThem) {
    // Red in the low byte, green in the high byte, blue in the third byte.
    const std::vector<std::uint32_t> masks = {0x000000FF, 0xFF000000, 0x00FF0000};
    // Read as a little-endian number this is 0x141E000A, so the masks pick red 0x0A, green 0x14
    // and blue 0x1E. With the default 8-8-8 layout the same bytes are blue 10, green 0, red 30,
    // which is what the case without bit fields expects; the two results differ, so a mask used or
    // ignored wrongly shows.
    const Bytes pixel = {10, 0, 30, 20};
    const Rgb odd{10, 20, 30};
    // Varies just the header size, the compression and the masks around one fixed pixel, so a case
    // that fails points at where the masks were looked for.
    const auto file = [&](std::uint32_t headerSize, std::uint32_t compression,
                          std::vector<std::uint32_t> m) {
        return BmpBuilder()
            .HeaderSize(headerSize)
            .BitCount(32)
            .Compression(compression)
            .Masks(m)
            .Row(pixel)
            .Build();
    };
    // After a 40-byte header the masks are extra data between header and pixels, three of them for
    // compression 3 and four for compression 6. In the longer headers they are fields of the
    // header itself. The last case keeps masks in the header but sets compression 0, and they must
    // then have no effect.
    ExpectPictures(
        {
            {"after a 40-byte header", file(40, 3, masks), {odd}},
            {"four after a 40-byte header with BI_ALPHABITFIELDS",
             file(40, 6, {0x000000FF, 0xFF000000, 0x00FF0000, 0x0000FF00}),
             {odd}},
            {"inside a 52-byte header", file(52, 3, masks), {odd}},
            {"inside a 56-byte header", file(56, 3, masks), {odd}},
            {"inside a 108-byte header", file(108, 3, masks), {odd}},
            {"inside a 124-byte header", file(124, 3, masks), {odd}},
            {"ignored without BI_BITFIELDS", file(124, 0, masks), {{30, 0, 10}}},
        },
        1, 1);
}

// Alpha where the file has a mask for it (the V3 to V5 headers, BI_ALPHABITFIELDS),
// scaled as the colours are; nowhere else, and not when every pixel's alpha is 0.
TEST(BmpReader, AlphaComesFromItsMask) {
    // The order is red, green, blue, alpha, the order in which the mask fields stand in the file.
    // These masks describe the usual layout of blue, green, red, alpha bytes, so the colours come
    // out the same whether the masks are used or the default applies.
    const std::vector<std::uint32_t> argb = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    // The first pixel is 0x80010203 as a number: alpha 0x80, red 1, green 2, blue 3. The two
    // alphas differ and neither is 0, so swapped or lost values are noticed.
    const Bytes twoPixels = {3, 2, 1, 0x80, 6, 5, 4, 0xFF};
    const auto file = [](std::uint32_t headerSize, std::uint32_t compression,
                         std::vector<std::uint32_t> masks, std::uint16_t bits, Bytes row) {
        return BmpBuilder()
            .Size(2, 1)
            .HeaderSize(headerSize)
            .BitCount(bits)
            .Compression(compression)
            .Masks(std::move(masks))
            .Row(std::move(row))
            .Build();
    };
    // At 16 bits the bytes 0x21, 0x73 form 0x7321: alpha 7, red 3, green 2, blue 1. A 4-bit value
    // v scales to v * 255 / 15 = 17 * v, so the pixel is {51, 34, 17} with alpha 0x77. The last
    // case has a proper alpha mask but only zeros under it, and is treated as opaque instead of as
    // a wholly invisible picture.
    const struct {
        const char* name;
        Bytes file;
        std::vector<std::uint8_t> alpha; // empty: no alpha plane
        std::vector<Rgb> pixels = {{1, 2, 3}, {4, 5, 6}};
    } cases[] = {
        {"V5", file(124, 3, argb, 32, twoPixels), {0x80, 0xFF}},
        {"V4", file(108, 3, argb, 32, twoPixels), {0x80, 0xFF}},
        {"V3", file(56, 3, argb, 32, twoPixels), {0x80, 0xFF}},
        {"BI_ALPHABITFIELDS", file(40, 6, argb, 32, twoPixels), {0x80, 0xFF}},
        {"4444 at 16 bits",
         file(124, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}, 16, {0x21, 0x73, 0x21, 0xF3}),
         {0x77, 0xFF},
         {{51, 34, 17}, {51, 34, 17}}},
        {"V2 has no alpha", file(52, 3, argb, 32, twoPixels), {}},
        {"BI_BITFIELDS after a 40-byte header", file(40, 3, argb, 32, twoPixels), {}},
        {"BI_RGB: the fourth byte is unused", file(124, 0, argb, 32, twoPixels), {}},
        {"every alpha 0 means none", file(124, 3, argb, 32, {3, 2, 1, 0, 6, 5, 4, 0}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bitmap picture = DecodeBmp(c.file);
        EXPECT_EQ(PixelsOf(picture), c.pixels) << "the colours do not depend on alpha";
        // This must be an ASSERT: it guards the comparison of the alpha row below, and it ends the
        // whole test on a mismatch, so the cases after it do not run.
        ASSERT_EQ(picture.HasAlpha(), !c.alpha.empty());
        if (picture.HasAlpha()) {
            // Each file here is one row of two pixels, hence row 0 and a length of 2.
            EXPECT_EQ(std::vector<std::uint8_t>(picture.AlphaRow(0), picture.AlphaRow(0) + 2),
                      c.alpha);
        }
    }
}

// A channel is shifted down by its mask's lowest bit and scaled as round(value * 255 / largest
// value). Mask 0x38 with pixel 0x18 gives 3 out of 7, and 3 * 255 / 7 = 109.3 becomes 109. The two
// 32-bit cases lie just either side of 127.5, and their product with 255 does not fit in 32 bits,
// so the scaling needs a wider type. An empty mask gives 0 and must not lead to a division by
// zero.
TEST(BmpReader, ChannelsAreScaledSoThatTheirLargestValueIs255) {
    const struct {
        std::uint32_t mask;
        std::uint32_t pixel;
        int red;
    } cases[] = {
        {0x00000001, 0x00000001, 255}, {0x00000006, 0x00000002, 85},  {0x00000038, 0x00000018, 109},
        {0x00007C00, 0x00004000, 132}, {0x00007C00, 0x00007C00, 255}, {0x000003FF, 0x00000200, 128},
        {0xFFFFFFFF, 0x80000000, 128}, {0xFFFFFFFF, 0x7FFFFFFF, 127}, {0x00000000, 0xFFFFFFFF, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "mask " << c.mask << " pixel " << c.pixel);
        // Green and blue get empty masks, so only the red channel can be non-zero. The pixel value
        // is written low byte first, the byte order in which BMP stores its numbers.
        const Bytes file = BmpBuilder()
                               .BitCount(32)
                               .Compression(3)
                               .Masks({c.mask, 0, 0})
                               .Row({std::uint8_t(c.pixel), std::uint8_t(c.pixel >> 8),
                                     std::uint8_t(c.pixel >> 16), std::uint8_t(c.pixel >> 24)})
                               .Build();
        EXPECT_EQ(Decoded(file), (std::vector<Rgb>{{c.red, 0, 0}}));
    }
}

// The same 3 x 2 picture is written with each accepted header size. The file's first row, 1, 2, 3,
// is the bottom one, so R, G, B comes last in the expectation. The full 256-entry palette is
// needed because the shortest headers have no field for the number of colours used.
TEST(BmpReader, EveryHeaderFormReadsTheSamePicture) {
    const struct {
        std::uint32_t headerSize;
        HeaderForm form;
    } cases[] = {{12, HeaderForm::Core}, {16, HeaderForm::Info},  {24, HeaderForm::Info},
                 {40, HeaderForm::Info}, {52, HeaderForm::Info},  {56, HeaderForm::Info},
                 {64, HeaderForm::Info}, {108, HeaderForm::Info}, {124, HeaderForm::Info}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headerSize);
        const Bytes file = BmpBuilder()
                               .HeaderSize(c.headerSize)
                               .Size(3, 2)
                               .BitCount(8)
                               .Palette(FullPalette(kPalette))
                               .Row({1, 2, 3})
                               .Row({3, 0, 1})
                               .Build();
        const Bitmap picture = DecodeBmp(file);
        EXPECT_EQ(PixelsOf(picture), (std::vector<Rgb>{B, W, R, R, G, B}));
        // Only the 12-byte header counts as the core form; the 16- and 24-byte headers are
        // shortened info headers. The exact size stays available through Source().
        EXPECT_EQ(picture.Form(), c.form);
        EXPECT_EQ(picture.Order(), RowOrder::BottomUp);
        EXPECT_EQ(picture.Source().HeaderSize, c.headerSize);
    }
}

// The first row in the file is red and the second green in each case. A positive height puts the
// first row at the bottom, so green is on top; a negative height keeps the file's order.
TEST(BmpReader, RowOrderFollowsTheSignOfTheHeight) {
    const struct {
        std::uint32_t headerSize;
        std::int32_t height;
        RowOrder order;
        std::vector<Rgb> pixels;
    } cases[] = {
        {40, 2, RowOrder::BottomUp, {G, R}},
        {40, -2, RowOrder::TopDown, {R, G}},
        {124, -2, RowOrder::TopDown, {R, G}},
        {12, 2, RowOrder::BottomUp, {G, R}}, // the core header's height is unsigned
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        const Bytes file = BmpBuilder()
                               .HeaderSize(c.headerSize)
                               .Size(1, c.height)
                               .Row({0, 0, 255})
                               .Row({0, 255, 0})
                               .Build();
        const Bitmap picture = DecodeBmp(file);
        // The sign says only how the rows are ordered, so the height reported for -2 is 2.
        EXPECT_EQ(picture.Height(), 2);
        EXPECT_EQ(picture.Order(), c.order);
        EXPECT_EQ(PixelsOf(picture), c.pixels);
        // Stored bytes run blue, green, red, so byte 2 is the red of the first pixel. It is 255
        // for both row orders because stored row 0 is the first row of the file; only the view
        // that PixelsOf gives is turned round.
        EXPECT_EQ(picture.StoredRow(0)[2], 255) << "rows stay in file order";
    }
}

TEST(BmpReader, RunLengthCodesSetThePixelsTheyName) {
    // 4 x 3 pictures with the palette white, red, green, blue; the first line
    // of the data is the bottom row.
    const auto rle = [](std::uint16_t bits, Bytes stream) {
        // The palette has four entries and biClrUsed is left unset, so the table's end is known
        // from bfOffBits. Entry 0 is white, so a pixel set to index 0 differs from one the stream
        // never reached, which stays black.
        return BmpBuilder()
            .Size(4, 3)
            .BitCount(bits)
            .Compression(bits == 8 ? 1 : 2)
            .Palette(kPalette)
            .Pixels(std::move(stream))
            .Build();
    };
    // A pair (n, c) with n above 0 is a run. After a 0 byte, 0 ends the line, 1 ends the bitmap, 2
    // moves by the next two bytes, and a larger count introduces that many literal pixels, padded
    // to an even number of bytes. In the RLE8 delta case the position after one pixel is x 1 on
    // the bottom row; moving by 2 and 1 leads to x 3 one row up, where the green pixel lands. A
    // run past the edge is cut, not wrapped, so the next end of line still moves up by just one
    // row.
    ExpectPictures(
        {
            {"RLE8 runs and ends of line",
             rle(8, {3, 1, 1, 2, 0, 0, 4, 3, 0, 0, 2, 0, 0, 1}),
             {W, W, K, K, B, B, B, B, R, R, R, G}},
            {"RLE8 absolute run padded to a word",
             rle(8, {0, 3, 1, 2, 3, 0, 1, 0, 0, 1}),
             {K, K, K, K, K, K, K, K, R, G, B, W}},
            {"RLE8 delta",
             rle(8, {1, 1, 0, 2, 2, 1, 1, 2, 0, 1}),
             {K, K, K, K, K, K, K, G, R, K, K, K}},
            {"RLE8 end of bitmap",
             rle(8, {2, 3, 0, 1, 4, 1}),
             {K, K, K, K, K, K, K, K, B, B, K, K}},
            {"RLE8 run past the right edge is cut",
             rle(8, {6, 1, 0, 0, 1, 2, 0, 1}),
             {K, K, K, K, G, K, K, K, R, R, R, R}},
            {"RLE8 delta past the last row", rle(8, {0, 2, 0, 5, 1, 1}), std::vector<Rgb>(12, K)},
            {"RLE8 data ending inside an absolute run",
             rle(8, {0, 4, 1, 2}),
             {K, K, K, K, K, K, K, K, R, G, K, K}},
            {"RLE8 data without an end code", rle(8, {2, 1}), {K, K, K, K, K, K, K, K, R, R, K, K}},
            {"RLE4 runs alternate two colours",
             rle(4, {3, 0x12, 0, 0, 4, 0x33, 0, 1}),
             {K, K, K, K, B, B, B, B, R, G, R, K}},
            {"RLE4 absolute run padded to a word",
             rle(4, {0, 5, 0x12, 0x31, 0x20, 0, 0, 0, 2, 0x30, 0, 1}),
             {K, K, K, K, B, W, K, K, R, G, B, R}},
            {"RLE4 delta",
             rle(4, {1, 0x10, 0, 2, 2, 2, 1, 0x30, 0, 1}),
             {K, K, K, B, K, K, K, K, R, K, K, K}},
            {"RLE24 in an OS/2 header",
             BmpBuilder()
                 .HeaderSize(64)
                 .Size(4, 3)
                 .Compression(4)
                 .Pixels({1,   0,   0,   255, 0, 3, 255, 0, 0,   0, 255, 0,
                          255, 255, 255, 0,   0, 0, 2,   0, 255, 0, 0,   1})
                 .Build(),
             {K, K, K, K, G, G, K, K, R, B, G, W}},
        },
        4, 3);
}

// The headers take 14 + 40 = 54 bytes, so a table of two 4-byte entries ends at 62; with a core
// header the table starts at 14 + 12 = 26 and has 3-byte entries. An offset is believed where it
// can be right, and otherwise the pixels are taken from just after the table.
TEST(BmpReader, PixelsStartAtAnOffsetPastTheHeaders) {
    // 2 x 1 pictures at 8 bits: the first pixel has index 1, the second index 0.
    const auto eight = [] { return BmpBuilder().Size(2, 1).BitCount(8).Palette({R, G}); };
    // The splitting case has offset 61, the last byte of the second entry. That byte is 0 and
    // serves as index 0, red; the byte at 62 is 1, green. This gives R, G, whereas skipping to the
    // end of the table would give G, R.
    ExpectPictures(
        {
            {"a table shorter than 256 entries ends at bfOffBits",
             eight().Row({1, 0}).Build(),
             {G, R}},
            {"a gap before the pixels is skipped",
             eight().ClrUsed(2).Gap(6).Row({1, 0}).Build(),
             {G, R}},
            {"bfOffBits into the headers is ignored",
             eight().ClrUsed(2).OffBits(20).Row({1, 0}).Build(),
             {G, R}},
            {"bfOffBits past the file is ignored",
             eight().ClrUsed(2).OffBits(100000).Row({1, 0}).Build(),
             {G, R}},
            {"the table holds no more than biClrUsed",
             eight().ClrUsed(1).Row({1, 0}).Build(),
             {K, R}},
            {"3-byte entries after a core header",
             eight().HeaderSize(12).Row({1, 0}).Build(),
             {G, R}},
            {"the table without a gap", eight().ClrUsed(2).Row({1, 0}).Build(), {G, R}},
            // An offset that counts no table is the writer's slip: the table follows the
            // headers and the pixels follow the table.
            {"bfOffBits at the table's start",
             eight().ClrUsed(2).OffBits(54).Row({1, 0}).Build(),
             {G, R}},
            {"bfOffBits inside the first entry",
             eight().ClrUsed(2).OffBits(56).Row({1, 0}).Build(),
             {G, R}},
            {"bfOffBits at the start of a table the depth promises",
             BmpBuilder().Size(2, 1).BitCount(1).Palette({R, G}).OffBits(54).Row({0x40}).Build(),
             {R, G}},
            {"bfOffBits at the start of a core header's full table",
             eight().HeaderSize(12).Palette(FullPalette({R, G})).OffBits(26).Row({1, 0}).Build(),
             {G, R}},
            // The pixels start inside the table's last entry, whose last byte is the first
            // pixel's index 0: the table is whole and the pixels start where it says.
            {"bfOffBits splitting an entry",
             eight().ClrUsed(2).OffBits(61).Pixels({1, 0, 0}).Build(),
             {R, G}},
        },
        2, 1);
}

// An index with no entry gives a black pixel instead of a refusal or a read beyond the table. With
// two entries, the row 2, 255, 1 gives black, black, green. The 1-bit case shows that this matters
// even at the smallest depth, and the RLE8 case that runs follow the same rule.
TEST(BmpReader, IndexBeyondTheColourTableIsBlack) {
    ExpectPictures(
        {
            {"8 bits",
             BmpBuilder()
                 .Size(3, 1)
                 .BitCount(8)
                 .ClrUsed(2)
                 .Palette({R, G})
                 .Row({2, 255, 1})
                 .Build(),
             {K, K, G}},
            {"1 bit, one entry",
             BmpBuilder().Size(3, 1).BitCount(1).ClrUsed(1).Palette({R}).Row({0x40}).Build(),
             {R, K, R}},
            {"RLE8",
             BmpBuilder()
                 .Size(3, 1)
                 .BitCount(8)
                 .Compression(1)
                 .ClrUsed(2)
                 .Palette({R, G})
                 .Pixels({2, 7, 1, 1, 0, 1})
                 .Build(),
             {K, K, G}},
        },
        3, 1);
}

// Missing pixel data is not an error: what was read is kept and the rest stays black. A bottom-up
// file therefore loses its top rows and a top-down file its bottom rows. biSizeImage can shorten
// the data but not lengthen it, so a value larger than the array changes nothing.
TEST(BmpReader, ShortPixelArraysLeaveBlackPixels) {
    // Two pixels take 6 bytes and are padded to 8, so a biSizeImage of 8 admits exactly one row.
    // In the case cut between pixels, 11 bytes hold one whole row and the 3 bytes of one blue
    // pixel.
    const Bytes red = {0, 0, 255, 0, 0, 255};
    const Bytes green = {0, 255, 0, 0, 255, 0};
    ExpectPictures(
        {
            {"bottom-up cut after half the rows",
             BmpBuilder().Size(2, 4).Row(red).Row(green).Build(),
             {K, K, K, K, G, G, R, R}},
            {"top-down cut after half the rows",
             BmpBuilder().Size(2, -4).Row(red).Row(green).Build(),
             {R, R, G, G, K, K, K, K}},
            {"biSizeImage limits the rows read",
             BmpBuilder().Size(2, 4).SizeImage(8).Row(red).Row(green).Row(red).Row(red).Build(),
             {K, K, K, K, K, K, R, R}},
            {"biSizeImage beyond the array",
             BmpBuilder()
                 .Size(2, 4)
                 .SizeImage(1000)
                 .Row(red)
                 .Row(green)
                 .Row(red)
                 .Row(green)
                 .Build(),
             {G, G, R, R, G, G, R, R}},
            {"a row cut between pixels",
             BmpBuilder().Size(2, 4).Pixels({0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0}).Build(),
             {K, K, K, K, B, K, R, R}},
        },
        2, 4);
    // Pixels that are whole are kept even if their row is not. At 16 bits the third byte is half a
    // pixel, and that pixel stays black instead of being made up from one byte.
    ExpectPictures(
        {
            {"8 bits cut inside a row",
             BmpBuilder()
                 .Size(4, 1)
                 .BitCount(8)
                 .ClrUsed(4)
                 .Palette(kPalette)
                 .Pixels({1, 0})
                 .Build(),
             {R, W, K, K}},
            {"16 bits cut inside a pixel",
             BmpBuilder().Size(4, 1).BitCount(16).Pixels({0, 0x7C, 0xE0}).Build(),
             {R, K, K, K}},
            {"no pixel bytes at all",
             BmpBuilder().Size(4, 1).BitCount(8).ClrUsed(4).Palette(kPalette).Build(),
             {K, K, K, K}},
        },
        4, 1);
}

// The decoded picture holds 24-bit pixels even though the file has 8-bit run-length codes, so the
// facts about the file can be had only from Source(). The two resolutions differ so that exchanged
// axes would be noticed.
TEST(BmpReader, SourceFieldsAreKept) {
    const Bytes file = BmpBuilder()
                           .HeaderSize(124)
                           .Size(2, 1)
                           .BitCount(8)
                           .Compression(1)
                           .PelsPerMeter(2835, 1417)
                           .ClrUsed(2)
                           .Palette({R, G})
                           .Pixels({2, 1, 0, 1})
                           .Build();
    const Bitmap picture = DecodeBmp(file);
    EXPECT_EQ(picture.Source().HeaderSize, 124u);
    EXPECT_EQ(picture.Source().FileBitsPerPixel, 8);
    EXPECT_EQ(picture.Source().Compression, 1u);
    EXPECT_EQ(picture.Source().XPelsPerMeter, 2835);
    EXPECT_EQ(picture.Source().YPelsPerMeter, 1417);
    EXPECT_EQ(picture.BitsPerPixel(), 24);
}

// Which message appears depends on what is cut. Fewer than 14 bytes, masks or a colour table that
// end early give the stream message; an information header that ends early, or a value in it that
// is not accepted, gives the bad bitmap message.
TEST(BmpReader, MalformedFilesAreRefusedWithTheirMessage) {
    // No rows are added, so this is headers alone, 54 bytes. It decodes as it stands, since
    // missing pixels are allowed; the refusals below come from the cut or the patch and not from
    // the lack of pixels.
    const Bytes plain = BmpBuilder().Size(4, 4).Build();
    // Takes its bytes by value, so the shared plain file is unchanged for the next case. The sizes
    // fall inside chosen parts: 13 within the file header, 16 within the header size field at
    // offset 14, 40 within the information header.
    const auto cut = [](Bytes bytes, std::size_t size) {
        bytes.resize(size);
        return bytes;
    };
    // Writes a 32-bit value low byte first over existing bytes. It is used for a header size that
    // the builder could not be expected to lay out as a real header; at() throws if the position
    // is outside the file.
    const auto patched = [](Bytes bytes, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
        return bytes;
    };
    // Gives two colours but no biClrUsed, so the depth promises 256 entries. Without a usable
    // bfOffBits to end the table sooner, the missing 254 are a read past the end of the file.
    const auto eight = [] { return BmpBuilder().BitCount(8).Palette({R, G}); };
    // Each case adds its own masks. 0x0015 is the one with a hole: its bits are 10101, and a
    // channel must be one unbroken group of bits.
    const auto masks16 = [] { return BmpBuilder().BitCount(16).Compression(3); };
    const std::string bad = Msg::BadBitmap();
    const std::string stream = Msg::StreamRead();
    const struct {
        const char* name;
        Bytes file;
        std::string message;
        // The limit applies to the 24-bit result and not to the file's own rows. 4 x 4 pixels take
        // 4 rows of 12 bytes, 48 in all, so 47 refuses them. The 8 x 2 picture has only 16 bytes
        // of indexes but 2 rows of 24 bytes once decoded, so it is refused too.
        std::size_t maxImageBytes = kMaxPixelImageBytes;
    } cases[] = {
        {"1 byte", Bytes{'B'}, stream},
        {"13 bytes", cut(plain, 13), stream},
        {"M before B", BmpBuilder().Magic("MB").Build(), bad},
        {"BA, an OS/2 bitmap array", BmpBuilder().Magic("BA").Build(), bad},
        {"no header size", cut(plain, 16), bad},
        {"a header that ends early", cut(plain, 40), bad},
        {"a core header that ends early", cut(BmpBuilder().HeaderSize(12).Build(), 20), bad},
        {"header size 0", BmpBuilder().HeaderSize(0).Build(), bad},
        {"header size 15", BmpBuilder().HeaderSize(15).Build(), bad},
        {"header size 66", BmpBuilder().HeaderSize(66).Build(), bad},
        {"header size 100", BmpBuilder().HeaderSize(100).Build(), bad},
        {"header size 125", BmpBuilder().HeaderSize(125).Build(), bad},
        {"header size FFFFFFFF", patched(plain, 14, 0xFFFFFFFF), bad},
        {"planes 0", BmpBuilder().Planes(0).Build(), bad},
        {"planes 2", BmpBuilder().Planes(2).Build(), bad},
        {"core header with planes 3", BmpBuilder().HeaderSize(12).Planes(3).Build(), bad},
        {"embedded JPEG", BmpBuilder().BitCount(0).Compression(4).Build(), bad},
        {"embedded PNG", BmpBuilder().BitCount(0).Compression(5).Build(), bad},
        {"compression 7", BmpBuilder().Compression(7).Build(), bad},
        {"CMYK compression 11", BmpBuilder().BitCount(32).Compression(11).Build(), bad},
        {"0 bits", BmpBuilder().BitCount(0).Build(), bad},
        {"3 bits", BmpBuilder().BitCount(3).Build(), bad},
        {"64 bits", BmpBuilder().BitCount(64).Build(), bad},
        {"RLE8 at 4 bits", BmpBuilder().BitCount(4).Compression(1).Build(), bad},
        {"RLE4 at 8 bits", BmpBuilder().BitCount(8).Compression(2).Build(), bad},
        {"bit fields at 24 bits",
         BmpBuilder().Compression(3).Masks({0xFF, 0xFF00, 0xFF0000}).Build(), bad},
        {"bit fields at 8 bits",
         BmpBuilder().BitCount(8).Compression(3).Masks({0xE0, 0x1C, 0x03}).Build(), bad},
        {"RLE24 outside an OS/2 header", BmpBuilder().Compression(4).Build(), bad},
        {"OS/2 Huffman 1D", BmpBuilder().HeaderSize(64).BitCount(1).Compression(3).Build(), bad},
        {"OS/2 RLE24 at 8 bits", BmpBuilder().HeaderSize(64).BitCount(8).Compression(4).Build(),
         bad},
        {"a mask with a hole", masks16().Masks({0x7C00, 0x03E0, 0x0015}).Build(), bad},
        {"width 0", BmpBuilder().Size(0, 1).Build(), bad},
        {"negative width", BmpBuilder().Size(-1, 1).Build(), bad},
        {"height 0", BmpBuilder().Size(1, 0).Build(), bad},
        {"height INT_MIN", BmpBuilder().Size(1, INT_MIN).Build(), bad},
        {"core width 0", BmpBuilder().HeaderSize(12).Size(0, 1).Build(), bad},
        {"rows whose size overflows", BmpBuilder().Size(INT_MAX, INT_MAX).Build(), bad},
        {"24-bit image over the limit", BmpBuilder().Size(4, 4).Build(), bad, 47},
        {"an 8-bit picture whose 24-bit image is over the limit", eight().Size(8, 2).Build(), bad,
         47},
        {"biClrUsed 257", eight().ClrUsed(257).Build(), bad},
        {"biClrUsed 257 at 24 bits", BmpBuilder().ClrUsed(257).Build(), bad},
        {"masks cut short", cut(masks16().Masks({0x7C00, 0x03E0, 0x001F}).Build(), 60), stream},
        {"four masks cut short",
         cut(masks16().Compression(6).Masks({0x7C00, 0x03E0, 0x001F, 0x8000}).Build(), 64), stream},
        {"colour table cut short", cut(eight().ClrUsed(2).OffBits(0).Build(), 60), stream},
        {"256 entries asked, 2 given, no offset", eight().OffBits(0).Build(), stream},
        {"core colour table cut short", cut(eight().HeaderSize(12).OffBits(0).Build(), 30), stream},
        {"256 entries asked, 2 given, offset at the table's start", eight().OffBits(54).Build(),
         stream},
    };
    // A file that decodes yields "decoded", which matches neither message, so a case accepted by
    // mistake fails here.
    for (const auto& c : cases)
        EXPECT_EQ(Refusal(c.file, c.maxImageBytes), c.message) << c.name;
}

// The accepting side of the limits tested above: 48 bytes where 47 was too few, and 256 colours
// where 257 was refused. Together they fix the limits as inclusive.
TEST(BmpReader, LimitsAdmitWhatTheyAllow) {
    EXPECT_EQ(Refusal(BmpBuilder().Size(4, 4).Build(), 48), "decoded");
    EXPECT_EQ(Refusal(BmpBuilder().BitCount(8).ClrUsed(256).Palette(FullPalette({R})).Build()),
              "decoded");
    EXPECT_EQ(Refusal(BmpBuilder().Size(1, INT_MIN + 1).Build()), Msg::BadBitmap())
        << "2 GiB of rows";
    // Zero bytes are accepted while a single byte is refused with the stream message, so the empty
    // case has to be told apart before the file header is read.
    EXPECT_EQ(Refusal(Bytes{}), "decoded") << "a zero-length file is an empty picture";
    EXPECT_TRUE(DecodeBmp(Bytes{}).IsEmpty());
}

// Googletest builds a new fixture object for each test, so each gets its own directory and file
// names cannot clash between tests.
class BmpFile : public testing::Test {
protected:
    // Cases in a loop share the default name, so each file has to be loaded before the next one is
    // written. A test that needs two files at once passes a second name.
    std::string Write(const Bytes& bytes, const std::string& name = "p.bmp") {
        const std::string path = m_dir.File(name);
        test::WriteBytes(path, bytes);
        return path;
    }
    // The counterpart of Refusal for paths: it goes through opening and reading the file, so it
    // can also return the messages for files that do not open.
    static std::string Message(const std::string& path) {
        try {
            LoadBmpFile(path);
            return "decoded";
        } catch (const Error& e) {
            return e.what();
        }
    }

    TempDir m_dir;
};

// Loading from a file is compared with decoding the same bytes from memory, whose pixels the tests
// above check against written-out values. The cases vary what lies before the pixels, how much
// data there is and how it is coded, as these decide what the file reader must skip, limit or
// expand.
TEST_F(BmpFile, ReadsWhatTheDecoderReads) {
    Bytes rows; // 40 x 30 at 24 bits: rows of 120 bytes
    // Each row starts 120 * 7 = 840 values after the one before, which is 72 modulo 256. That
    // start repeats only after 32 rows, so all 30 rows differ, and a row that is missing, repeated
    // or out of place changes the picture.
    for (int i = 0; i < 120 * 30; ++i)
        rows.push_back(static_cast<std::uint8_t>(i * 7));
    // Ends on a row boundary, 15 rows of 120 bytes. The biSizeImage case covers a cut within a row
    // instead: 1000 bytes are 8 whole rows and 40 bytes of the ninth.
    const Bytes half(rows.begin(), rows.begin() + 120 * 15);
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"24 bits", BmpBuilder().Size(40, 30).Pixels(rows).Build()},
        {"24 bits cut after half the rows", BmpBuilder().Size(40, 30).Pixels(half).Build()},
        {"24 bits top-down after a gap", BmpBuilder().Size(40, -30).Gap(100).Pixels(rows).Build()},
        {"24 bits after a colour table",
         BmpBuilder().Size(40, 30).ClrUsed(256).Palette(FullPalette({R})).Pixels(rows).Build()},
        {"24 bits limited by biSizeImage",
         BmpBuilder().Size(40, 30).SizeImage(1000).Pixels(rows).Build()},
        {"8 bits",
         BmpBuilder().Size(40, 30).BitCount(8).Palette(FullPalette(kPalette)).Pixels(rows).Build()},
        {"RLE8", BmpBuilder()
                     .Size(40, 30)
                     .BitCount(8)
                     .Compression(1)
                     .Palette(kPalette)
                     .Pixels({30, 1, 0, 0, 5, 2, 0, 1})
                     .Build()},
        {"core header", BmpBuilder().HeaderSize(12).Size(40, 30).Pixels(rows).Build()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bitmap fromFile = LoadBmpFile(Write(c.file));
        const Bitmap fromMemory = DecodeBmp(c.file);
        // The size is checked against fixed numbers, so two equally empty pictures could not pass
        // as equal.
        EXPECT_EQ(fromFile.Width(), 40);
        EXPECT_EQ(fromFile.Height(), 30);
        EXPECT_EQ(fromFile.Order(), fromMemory.Order());
        EXPECT_EQ(fromFile.Form(), fromMemory.Form());
        EXPECT_EQ(PixelsOf(fromFile), PixelsOf(fromMemory));
    }
}

// The two rows present are the first in a bottom-up file, so they fill the lower half of the
// picture.
TEST_F(BmpFile, HalfAFileGivesABlackTopHalf) {
    const Bytes red = {0, 0, 255, 0, 0, 255};
    const Bitmap picture = LoadBmpFile(Write(BmpBuilder().Size(2, 4).Row(red).Row(red).Build()));
    EXPECT_EQ(PixelsOf(picture), (std::vector<Rgb>{K, K, K, K, R, R, R, R}));
}

// What the window tells the user of a file cut short: the rows whose pixels the data
// did not hold whole, counted alike from memory and from a file.
TEST_F(BmpFile, ACutFileCountsTheRowsItLacks) {
    // Each row is 6 bytes of pixels and 2 of padding. Cutting 2 bytes from the end loses padding
    // only and counts no row; cutting a third takes the red byte of the last pixel, so that row
    // counts as missing.
    const Bytes red = {0, 0, 255, 0, 0, 255};
    const Bytes fourRows = BmpBuilder().Size(2, 4).Row(red).Row(red).Row(red).Row(red).Build();
    const auto cut = [](Bytes bytes, std::size_t less) {
        bytes.resize(bytes.size() - less);
        return bytes;
    };
    const auto rle8 = [](Bytes stream) {
        return BmpBuilder()
            .Size(4, 3)
            .BitCount(8)
            .Compression(1)
            .Palette(kPalette)
            .Pixels(std::move(stream))
            .Build();
    };
    // For run-length data an end code means the picture is complete, so pixels left unset before
    // it are not missing. Without one, rows count up to the last one finished: {2, 1} finishes
    // none of 3 rows, and {4, 1, 0, 0, 2, 1} finishes one and lacks 2. An end of line on the last
    // row also counts as a proper end.
    const struct {
        const char* name;
        Bytes file;
        std::int32_t missing;
    } cases[] = {
        {"whole", fourRows, 0},
        {"only the last row's padding missing", cut(fourRows, 2), 0},
        {"the last row cut between pixels", cut(fourRows, 3), 1},
        {"cut after half the rows", BmpBuilder().Size(2, 4).Row(red).Row(red).Build(), 2},
        {"top-down, cut after half the rows", BmpBuilder().Size(2, -4).Row(red).Row(red).Build(),
         2},
        {"no pixel bytes at all", BmpBuilder().Size(2, 4).Build(), 4},
        {"biSizeImage cutting three rows",
         BmpBuilder().Size(2, 4).SizeImage(8).Row(red).Row(red).Row(red).Row(red).Build(), 3},
        {"8 bits cut inside the only row",
         BmpBuilder().Size(4, 1).BitCount(8).ClrUsed(4).Palette(kPalette).Pixels({1, 0}).Build(),
         1},
        {"16 bits, the second row cut",
         BmpBuilder().Size(2, 2).BitCount(16).Pixels({0, 0x7C, 0, 0x7C, 0, 0, 0}).Build(), 1},
        {"RLE8 ended by its end code early", rle8({2, 1, 0, 1}), 0},
        {"RLE8 ended by the last row's end of line", rle8({4, 1, 0, 0, 4, 1, 0, 0, 4, 1, 0, 0}), 0},
        {"RLE8 data ending in the first row", rle8({2, 1}), 3},
        {"RLE8 data ending after the first row", rle8({4, 1, 0, 0, 2, 1}), 2},
        {"RLE8 data ending inside an absolute run", rle8({4, 1, 0, 0, 4, 1, 0, 0, 0, 4, 1, 2}), 1},
        {"zero length", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at -1, which is no possible count, so a decoder that never writes its result
        // fails even in the cases that expect 0.
        std::int32_t fromMemory = -1;
        DecodeBmp(c.file, kMaxPixelImageBytes, &fromMemory);
        EXPECT_EQ(fromMemory, c.missing);
        std::int32_t fromFile = -1;
        // The count comes from the overload that takes an open file. The temporary ReadOnlyFile
        // lives until the end of this statement, which covers the whole load.
        LoadBmpFile(ReadOnlyFile(Write(c.file)), kMaxPixelImageBytes, &fromFile);
        EXPECT_EQ(fromFile, c.missing);
    }
}

TEST_F(BmpFile, ZeroLengthFileIsAnEmptyPicture) {
    const Bitmap picture = LoadBmpFile(Write({}));
    EXPECT_TRUE(picture.IsEmpty());
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_EQ(picture.Height(), 0);
}

// Failures to open name the path and the system's reason, while failures in the content carry the
// same messages as decoding from memory.
TEST_F(BmpFile, FailuresCarryTheirMessages) {
    const std::string missing = m_dir.File("missing.bmp");
    EXPECT_EQ(Message(missing), Msg::FileOpen(missing, Msg::SystemText(ENOENT)));
    const std::string folder = m_dir.Path().string();
    // On POSIX systems a plain read-only open of a directory succeeds, yet this must be reported
    // as a failure to open, with the reason EISDIR.
    EXPECT_EQ(Message(folder), Msg::FileOpen(folder, Msg::SystemText(EISDIR)));
    EXPECT_EQ(Message(Write({'B', 'M', 0, 0, 0})), Msg::StreamRead());
    EXPECT_EQ(Message(Write(BmpBuilder().Magic("MB").Build())), Msg::BadBitmap());
    // With 8 bits, no biClrUsed and offset 0, the reader looks for 256 colours, and the file ends
    // right after its headers.
    EXPECT_EQ(Message(Write(BmpBuilder().BitCount(8).OffBits(0).Build())), Msg::StreamRead());
}

// ReadBmpFile fills a picture the caller already has, so it must not touch it until the new file
// has been decoded. The first read gives it a known 3 x 2 size, which has to survive the refused
// second file; clearing the picture at the start would lose what the user has open.
TEST_F(BmpFile, FailedReadLeavesThePictureAsItWas) {
    Bitmap picture;
    ReadBmpFile(picture, Write(BmpBuilder().Size(3, 2).Build(), "good.bmp"));
    EXPECT_THROW(ReadBmpFile(picture, Write(BmpBuilder().Planes(2).Build(), "bad.bmp")), Error);
    EXPECT_EQ(picture.Width(), 3);
    EXPECT_EQ(picture.Height(), 2);
}

} // namespace
} // namespace rindel
