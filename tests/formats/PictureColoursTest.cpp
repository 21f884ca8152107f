// A picture as a table of colours to keep: each format's palette in its file's order,
// the distinct colours of pictures without one in the order first met, the limit, the
// refusals; and the one reader of a file of colours to keep, picture or text.
#include "formats/PictureColours.h"

#include "core/Messages.h"
#include "formats/FormatFixtures.h"
#include "formats/Formats.h"
#include "formats/PngChunks.h"
#include "support/BmpBuilder.h"
#include "support/Fixtures.h"
#include "support/GifBuilder.h"
#include "support/PngBytes.h"
#include "support/Printers.h"
#include "support/TempDir.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <spng.h>
#include <tiffio.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <unistd.h>
#include <vector>

namespace rindel {
namespace {

using test::BmpBuilder;
using test::DataRows;
using test::MakeTable;
using test::RefusalOf;
using test::TableRow;

using Bytes = std::vector<std::uint8_t>;

constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255},
    kBlack{0, 0, 0};
// The channels differ enough to show a swap: read in blue, green, red order, teal would come out
// as 128, 128, 0 and plum as 133, 69, 142.
constexpr Rgb kTeal{0, 128, 128}, kPlum{142, 69, 133}, kSand{194, 178, 128};

// Asks colourAt for the pixels row by row from the top, left to right, which is the order the
// colour lists below are written in.
Bytes RgbPng(int width, int height, const std::function<Rgb(int x, int y)>& colourAt) {
    Bytes image;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb c = colourAt(x, y);
            // The casts keep the low eight bits, so colourAt has to return channels from 0 to 255
            // for the file to hold what it returned.
            image.insert(image.end(),
                         {std::uint8_t(c.Red), std::uint8_t(c.Green), std::uint8_t(c.Blue)});
        }
    return test::MakePng(width, height, SPNG_COLOR_TYPE_TRUECOLOR, 8, image);
}

// Every colour (i & 255, i >> 8 & 255, i >> 16) for i below count, on one row.
Bytes ManyColoursPng(int count) {
    // The x coordinate serves as i. The third channel is not masked, so the colours stay distinct
    // and in range up to a count of 2^24. At a count of 65537 the last pixel is (0, 0, 1).
    return RgbPng(count, 1, [](int x, int) { return Rgb{x & 255, x >> 8 & 255, x >> 16}; });
}

// The list expected from ManyColoursPng. Both spell out the same formula and have to change
// together; i = 300, for instance, gives (44, 1, 0).
std::vector<Rgb> ManyColours(int count) {
    std::vector<Rgb> colours;
    for (int i = 0; i < count; ++i)
        colours.push_back({i & 255, i >> 8 & 255, i >> 16});
    return colours;
}

// The output callback for giflib: UserData is the Bytes pointer handed to EGifOpen. Returning the
// full length reports success, as giflib takes any other count for a failed write.
int WriteGifBytes(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<Bytes*>(gif->UserData)
        ->insert(static_cast<Bytes*>(gif->UserData)->end(), data, data + length);
    return length;
}

// A 2 x 1 GIF with no global table: its one frame brings its own, two entries.
Bytes LocalTableGif(Rgb first, Rgb second) {
    GifColorType colours[2] = {
        {GifByteType(first.Red), GifByteType(first.Green), GifByteType(first.Blue)},
        {GifByteType(second.Red), GifByteType(second.Green), GifByteType(second.Blue)}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    Bytes bytes;
    int error = 0;
    // The address of bytes stays with giflib until EGifCloseFile, which still writes the trailer
    // through the callback, so bytes is complete only after the close.
    GifFileType* gif = EGifOpen(&bytes, WriteGifBytes, &error);
    // The null map is what leaves the global table out, so a reader has to look at the frame's own
    // table.
    EXPECT_EQ(EGifPutScreenDesc(gif, 2, 1, 1, 0, nullptr), GIF_OK);
    EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, 2, 1, false, map), GIF_OK);
    // Both pixels use entry 1. The case built on this file expects entry 0 as well, which can come
    // only from the table, not from the pixels.
    GifPixelType line[2] = {1, 1};
    EXPECT_EQ(EGifPutLine(gif, line, 2), GIF_OK);
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    // giflib copied the map for the frame, so the one made here is still this function's to free.
    GifFreeMapObject(map);
    return bytes;
}

// A 4-bit palette TIFF, 5 x 3, whose pixels use entries 3 and 9 only.
Bytes PaletteTiff(const std::function<std::uint16_t(int i, int channel)>& entry,
                  bool withColormap = true) {
    std::FILE* scratch = std::tmpfile();
    // TIFFClose closes the descriptor it was given. Handing it a duplicate keeps scratch open, so
    // that the finished file can be read back below.
    TIFF* tif = TIFFFdOpen(::dup(fileno(scratch)), "scratch.tif", "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 5);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 4);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 3);
    // One array per channel, as TIFFTAG_COLORMAP takes them. libtiff reads 2^BitsPerSample values
    // from each, hence 16 entries, and hence the depth has to be set before the colormap.
    std::vector<std::uint16_t> maps[3];
    for (int channel = 0; channel < 3; ++channel)
        for (int i = 0; i < 16; ++i)
            maps[channel].push_back(entry(i, channel));
    if (withColormap)
        TIFFSetField(tif, TIFFTAG_COLORMAP, maps[0].data(), maps[1].data(), maps[2].data());
    for (std::uint32_t y = 0; y < 3; ++y) {
        std::uint8_t row[3] = {0x39, 0x39, 0x30}; // 3 9 3 9 3, then padding
        EXPECT_GE(TIFFWriteScanline(tif, row, y, 0), 0);
    }
    // The directory with the tags is written on closing, so the file's size may be measured only
    // after this.
    TIFFClose(tif);
    // The duplicate descriptor shares its file position with scratch, and libtiff has moved it.
    // Seek explicitly before measuring and again before reading.
    std::fseek(scratch, 0, SEEK_END);
    Bytes bytes(static_cast<std::size_t>(std::ftell(scratch)));
    std::rewind(scratch);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), scratch), bytes.size());
    std::fclose(scratch);
    return bytes;
}

// 16-bit entries whose low bytes are 255: a reading that rounded, rather than taking
// the high byte as the decoder does, would be one off.
std::uint16_t WideEntry(int i, int channel) {
    // Entry 3 has red 48, stored as 48 * 256 + 255 = 12543. Its high byte is 48, while 12543 / 257
    // rounds to 49. For i from 0 to 15 each high value stays within 0 to 255, so the sum fits 16
    // bits.
    const int high[3] = {i * 16, 255 - i * 16, (i * 37) % 256};
    return static_cast<std::uint16_t>(high[channel] * 256 + 255);
}

// Each value fits in eight bits: red runs from 0 to 15, green from 200 down to 185, blue from 0 to
// 255. Taking the high byte would turn the whole table black, so the case using it expects the
// values unshifted.
std::uint16_t NarrowEntry(int i, int channel) {
    return static_cast<std::uint16_t>(channel == 0 ? i : channel == 1 ? 200 - i : 17 * i);
}

// The 16 entries expected of a PaletteTiff made with the same entry function. The shift is 8 where
// the high byte counts and 0 where the values are already 8-bit. Entries the pixels do not use are
// listed too.
std::vector<Rgb> TiffColours(std::uint16_t (*entry)(int, int), int shift) {
    std::vector<Rgb> colours;
    for (int i = 0; i < 16; ++i)
        colours.push_back({entry(i, 0) >> shift, entry(i, 1) >> shift, entry(i, 2) >> shift});
    return colours;
}

// A one-row PNG framed by our own writer from its row's bytes, with the PLTE given.
Bytes FramedPng(std::uint8_t colourType, std::uint32_t width, Bytes row, Bytes plte) {
    // Each PNG row starts with its filter type. The row is a copy, so the caller passes pixel
    // bytes alone, width times the bytes per pixel of the colour type.
    row.insert(row.begin(), 0); // no filter
    // compressBound gives the worst-case size, which compress needs as room. It then sets size to
    // the bytes really written, and the resize drops the unused tail, which would otherwise end up
    // in the image data.
    Bytes stream(compressBound(row.size()));
    uLongf size = stream.size();
    EXPECT_EQ(compress(stream.data(), &size, row.data(), row.size()), Z_OK);
    stream.resize(size);
    // The palette bytes are passed on as given, with no check here on their count, so that a case
    // can ask for a malformed PLTE.
    return FramePng(PngHeader{width, 1, 8, colourType}, plte, {}, stream);
}

// The file is a function rather than its bytes, so it is built inside the running test and an
// EXPECT failing in a builder is reported against that case. The colours are compared in order and
// with their repeats.
struct ColoursCase {
    const char* name;
    std::function<Bytes()> file;
    std::vector<Rgb> colours;
};

class PictureColoursOf : public testing::TestWithParam<ColoursCase> {};

TEST_P(PictureColoursOf, GivesThePaletteOrTheColoursFirstMet) {
    const ColoursCase& c = GetParam();
    EXPECT_EQ(PictureColours(c.file(), test::kMaxImage), c.colours);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PictureColoursOf,
    testing::Values(
        // The palette whole, in its order, though the pixels use two of its entries.
        ColoursCase{"PngPalette",
                    [] {
                        // The pixels start blue, red, so a list in the order met would be blue,
                        // red. Only the palette itself gives white first and green between them.
                        const Bitmap picture = test::MakePicture(
                            3, 2, [](int x, int y) { return (x + y) % 2 ? kRed : kBlue; });
                        return EncodePngIndexed(picture, std::vector{kWhite, kBlue, kGreen, kRed});
                    },
                    {kWhite, kBlue, kGreen, kRed}},
        ColoursCase{"GifGlobalTable",
                    [] {
                        // The pixels name entry 3, then entry 1; collecting from pixels would give
                        // two colours in that order instead of the whole table.
                        return test::MakeGif(2, 1, 0, {test::GifFrame{0, 0, 2, 1, {3, 1}}});
                    },
                    {std::begin(test::kGifColours), std::end(test::kGifColours)}},
        ColoursCase{
            "GifFirstFrameTable", [] { return LocalTableGif(kPlum, kSand); }, {kPlum, kSand}},
        // Padded to eight: the trailing repeats of earlier colours go, as does the entry
        // the first frame shows as transparent; a repeat before the end stays.
        ColoursCase{"GifPaddingAndTransparentLeftOut",
                    [] {
                        // Worked through: the last two blacks repeat entry 3 and go. Blue, entry
                        // 5, has no earlier twin, so the trimming ends there and the second red,
                        // entry 4, stays. White, entry 2, goes as the transparent one.
                        test::GifFrame frame{0, 0, 2, 1, {0, 1}};
                        frame.transparent = 2;
                        return test::MakeGif(
                            2, 1, 0, {frame},
                            {kRed, kGreen, kWhite, kBlack, kRed, kBlue, kBlack, kBlack});
                    },
                    {kRed, kGreen, kBlack, kRed, kBlue}},
        ColoursCase{"GifBlackPaddingKeepsTheFirstBlack",
                    [] {
                        // Trimming from the end drops entries 3 and 2, since a black stands before
                        // each. Entry 1 has none before it and stays.
                        return test::MakeGif(2, 1, 0, {test::GifFrame{0, 0, 2, 1, {0, 1}}},
                                             {kRed, kBlack, kBlack, kBlack});
                    },
                    {kRed, kBlack}},
        // Three entries as biClrUsed says, not the 256 the depth allows.
        ColoursCase{"Bmp8BitClrUsed",
                    [] {
                        // The pixels use entries 2 and 0, so going by them would give plum, sand
                        // and lose teal.
                        return BmpBuilder()
                            .Size(3, 1)
                            .BitCount(8)
                            .ClrUsed(3)
                            .Palette({kSand, kTeal, kPlum})
                            .Row({2, 2, 0})
                            .Build();
                    },
                    {kSand, kTeal, kPlum}},
        ColoursCase{"Bmp1BitWholeTable",
                    [] {
                        // The three pixels are all 0 bits, entry 0. Sand is expected only because
                        // the table is taken whole.
                        return BmpBuilder()
                            .Size(3, 1)
                            .BitCount(1)
                            .Palette({kTeal, kSand})
                            .Row({0x00})
                            .Build();
                    },
                    {kTeal, kSand}},
        // Bottom-up rows: the top row is met first, though it is stored last.
        ColoursCase{"Bmp24BitFromTheTop",
                    [] {
                        // Pixels are stored as blue, green, red, so 0, 0, 255 is red. Reading in
                        // stored order would give red, teal, sand; from the top it is teal, sand,
                        // then red, with the second teal already known.
                        return BmpBuilder()
                            .Size(2, 2)
                            .Row({0, 0, 255, 128, 128, 0})     // bottom: red, teal
                            .Row({128, 128, 0, 128, 178, 194}) // top: teal, sand
                            .Build();
                    },
                    {kTeal, kSand, kRed}},
        ColoursCase{"TiffWideColormap", [] { return PaletteTiff(WideEntry); },
                    TiffColours(WideEntry, 8)},
        ColoursCase{"TiffNarrowColormap", [] { return PaletteTiff(NarrowEntry); },
                    TiffColours(NarrowEntry, 0)},
        ColoursCase{"TrueColourPng",
                    [] {
                        return RgbPng(3, 2, [](int x, int y) {
                            // Going by rows gives blue, red, teal, sand; going by columns would
                            // give blue, teal, red, sand.
                            const Rgb rows[2][3] = {{kBlue, kRed, kBlue}, {kTeal, kRed, kSand}};
                            return rows[y][x];
                        });
                    },
                    {kBlue, kRed, kTeal, kSand}},
        // Seen once opaque enough to show, even after a transparent pixel of that colour.
        ColoursCase{"TransparentPixelsUnseen",
                    [] {
                        // Four pixels: blue at alpha 0, red at 255, blue at 1, and (1, 2, 3) at 0.
                        // Blue counts from its third place, after red, since alpha 1 is enough;
                        // (1, 2, 3) is not listed.
                        const Bytes image = {0, 0, 255, 0, 255, 0, 0, 255,
                                             0, 0, 255, 1, 1,   2, 3, 0};
                        return test::MakePng(4, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, image);
                    },
                    {kRed, kBlue}},
        // A true-colour file's PLTE only suggests colours to a display of few.
        ColoursCase{"TrueColourPngWithSuggestedPalette",
                    [] {
                        // The pixels are teal and blue, the PLTE a single white entry. White in
                        // the result would mean the PLTE had been taken for the palette.
                        return FramedPng(SPNG_COLOR_TYPE_TRUECOLOR, 2, {0, 128, 128, 0, 0, 255},
                                         {255, 255, 255});
                    },
                    {kTeal, kBlue}},
        ColoursCase{"WebpHasNoPalette",
                    [] {
                        // The pixels are sand, plum, sand. The colours are compared exactly, so
                        // the case depends on EncodeWebp keeping them without loss.
                        return EncodeWebp(test::MakePicture(
                            3, 1, [](int x, int) { return x == 1 ? kPlum : kSand; }));
                    },
                    {kSand, kPlum}},
        ColoursCase{"AtTheLimit", [] { return ManyColoursPng(65536); }, ManyColours(65536)}),
    [](const testing::TestParamInfo<ColoursCase>& info) { return std::string(info.param.name); });

// Ties the two readers together: the palette PictureColours returns has to agree with the pixels
// DecodeTiff paints from the same file, whichever way 16-bit entries are narrowed.
TEST(PictureColours, TiffColormapIsReadAsTheDecoderPaintsIt) {
    const Bytes file = PaletteTiff(WideEntry);
    const std::vector<Rgb> palette = PictureColours(file, test::kMaxImage);
    ASSERT_EQ(palette.size(), 16u);
    const std::vector<Rgb> pixels = test::PixelsOf(DecodeTiff(file, test::kMaxImage).picture);
    ASSERT_EQ(pixels.size(), 15u);
    // i % 5 is the column, and odd columns use entry 9. Parity of i alone would fail from the
    // second row: pixel 5 is in column 0 and uses entry 3.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        EXPECT_EQ(pixels[i], palette[i % 5 % 2 ? 9 : 3]) << "pixel " << i;
}

struct RefusalCase {
    const char* name;
    std::function<Bytes()> file;
    std::string messageStart;
};

class PictureColoursRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(PictureColoursRefusal, SaysWhy) {
    const RefusalCase& c = GetParam();
    const std::string message = RefusalOf([&] { PictureColours(c.file(), test::kMaxImage); });
    // rfind with position 0 can match only at the start, so this is a prefix test: the message may
    // go on after messageStart.
    EXPECT_EQ(message.rfind(c.messageStart, 0), 0u) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Files, PictureColoursRefusal,
    testing::Values(
        RefusalCase{"OneColourTooMany", [] { return ManyColoursPng(65537); },
                    Msg::TooManyPictureColours(65536)},
        RefusalCase{"PlteNotOfWholeEntries",
                    [] {
                        // Four bytes make one entry and a third of another. The rest of the file
                        // is in order, one pixel of index 0, so the PLTE length is what has to be
                        // refused.
                        return FramedPng(SPNG_COLOR_TYPE_INDEXED, 1, {0}, {1, 2, 3, 4});
                    },
                    Msg::BadPicture("PNG")},
        RefusalCase{"GifCutInItsTable",
                    [] {
                        Bytes gif = test::MakeGif(2, 1, 0, {test::GifFrame{0, 0, 2, 1, {3, 1}}});
                        // The header takes 6 bytes and the screen descriptor 7, which leaves 3
                        // bytes of the table: one entry.
                        gif.resize(16); // header, screen and part of the table
                        return gif;
                    },
                    Msg::BadPicture("GIF")},
        RefusalCase{
            "BmpClrUsedAbove256",
            [] { return BmpBuilder().BitCount(8).ClrUsed(257).Palette({kRed}).Row({0}).Build(); },
            Msg::BadBitmap()},
        RefusalCase{"TiffPaletteWithoutColormap", [] { return PaletteTiff(NarrowEntry, false); },
                    Msg::BadPicture("TIFF")},
        RefusalCase{"NoSignature",
                    [] {
                        return Bytes{'h', 'e', 'l', 'l', 'o'};
                    },
                    Msg::UnknownPictureContent()},
        RefusalCase{"Empty", [] { return Bytes{}; }, Msg::EmptyPicture()}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The picture the decoder makes is held to the cap it is given.
TEST(PictureColours, KeepsTheDecodersSizeCheck) {
    // The picture has 4096 distinct colours, well under the colour limit, so the refusal can come
    // only from the cap of 1000.
    const Bytes file = RgbPng(64, 64, [](int x, int y) { return Rgb{x, y, 0}; });
    EXPECT_EQ(RefusalOf([&] {
                  PictureColours(file, 1000);
              }).rfind(Msg::PictureTooLarge("PNG", 64, 64), 0),
              0u);
}

using Rows = std::vector<TableRow>;

// The limit is for text files: picture cases pass 1 byte to prove it is not applied to them. The
// rows are the data rows expected afterwards, as cell text.
struct KeptCase {
    const char* name;
    const char* fileName;
    std::function<Bytes()> file;
    std::uint64_t maxBytes;
    Rows rows;
};

Bytes TextBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

class KeptColoursFile : public testing::TestWithParam<KeptCase> {};

TEST_P(KeptColoursFile, ReplacesTheRows) {
    const KeptCase& c = GetParam();
    test::TempDir dir;
    const std::string path = dir.File(c.fileName);
    test::WriteBytes(path, c.file());
    // Three filled rows to begin with, so that a case bringing fewer colours would show any old
    // row left behind. Row 0 is the header and has to come through unchanged.
    SpecifiedColorTable table = MakeTable({{"9", "9", "9"}, {"8", "8", "8"}, {"7", "7", "7"}});
    table.SetCell(0, 0, "header");
    ReadKeptColours(table, path, c.maxBytes);
    EXPECT_EQ(DataRows(table), c.rows);
    EXPECT_EQ(table.Cell(0, 0), "header");
}

constexpr std::uint64_t kTextLimit = 1 << 20;

INSTANTIATE_TEST_SUITE_P(
    Files, KeptColoursFile,
    testing::Values(
        // Told by its content, whatever its name; the text limit is not a picture's.
        KeptCase{"PngNamedTxt", "keep.txt",
                 [] {
                     // The pixels are plum, then teal, while the rows expected follow the palette:
                     // teal, red, plum. The unused red is kept as well.
                     const Bitmap picture =
                         test::MakePicture(2, 1, [](int x, int) { return x ? kTeal : kPlum; });
                     return EncodePngIndexed(picture, std::vector{kTeal, kRed, kPlum});
                 },
                 1, Rows{{"0", "128", "128"}, {"255", "0", "0"}, {"142", "69", "133"}}},
        KeptCase{"BmpBySignature", "keep",
                 [] {
                     return BmpBuilder()
                         .Size(2, 1)
                         .BitCount(8)
                         .ClrUsed(2)
                         .Palette({kSand, kBlue})
                         .Row({1, 0})
                         .Build();
                 },
                 1, Rows{{"194", "178", "128"}, {"0", "0", "255"}}},
        KeptCase{
            "GifGlobalTable", "keep.gif",
            [] {
                return test::MakeGif(2, 1, 0, {test::GifFrame{0, 0, 2, 1, {0, 0}}});
            },
            kTextLimit,
            Rows{{"255", "0", "0"}, {"0", "255", "0"}, {"0", "0", "255"}, {"255", "255", "255"}}},
        KeptCase{
            "TransparentPictureKeepsNothing", "clear.png",
            [] {
                // The one pixel is fully transparent, so there is no colour to keep. That is not a
                // refusal: the old rows still go, and one empty row takes their place.
                return test::MakePng(1, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, Bytes{5, 5, 5, 0});
            },
            kTextLimit, Rows{{"", "", ""}}},
        // A picture's name with no picture inside is a text table.
        KeptCase{"ColourFileNamedPng", "keep.png", [] { return TextBytes("1,2,3\r\n4,5,6\r\n"); },
                 kTextLimit, Rows{{"1", "2", "3"}, {"4", "5", "6"}}},
        KeptCase{"GimpPalette", "keep.gpl",
                 [] {
                     // The heading lines give no rows, the padding before the numbers is dropped,
                     // and so is the colour's name, whether a tab or a space precedes it.
                     return TextBytes(
                         "GIMP Palette\nName: Masks\n#\n 10  20  30\tsky\n255 0 0 road\n");
                 },
                 kTextLimit, Rows{{"10", "20", "30"}, {"255", "0", "0"}}}),
    [](const testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

// The message start is a function because some messages name the path, which is known only once
// the test has made its directory.
struct KeptRefusal {
    const char* name;
    std::function<Bytes()> file;
    std::uint64_t maxBytes;
    std::function<std::string(const std::string& path)> messageStart;
};

class KeptColoursRefusal : public testing::TestWithParam<KeptRefusal> {};

TEST_P(KeptColoursRefusal, LeavesTheTableAsItWas) {
    const KeptRefusal& c = GetParam();
    test::TempDir dir;
    const std::string path = dir.File("keep.png");
    // A null file leaves the path unwritten, which is how the missing-file case is made.
    if (c.file)
        test::WriteBytes(path, c.file());
    // The half-filled row with letters in it would show a table that was cleared, tidied or
    // rewritten before the failure, even if its row count were the same.
    const SpecifiedColorTable before = MakeTable({{"9", "9", "9"}, {"a", "", "c"}});
    SpecifiedColorTable table = before;
    const std::string message = RefusalOf([&] { ReadKeptColours(table, path, c.maxBytes); });
    EXPECT_EQ(message.rfind(c.messageStart(path), 0), 0u) << message;
    EXPECT_EQ(table, before);
}

// Failures at different stages: opening the file, the text limit (14 bytes against 8), decoding,
// and the colour count, which is known only after a picture has been read.
INSTANTIATE_TEST_SUITE_P(
    Files, KeptColoursRefusal,
    testing::Values(
        KeptRefusal{"TooManyColours", [] { return ManyColoursPng(65537); }, kTextLimit,
                    [](const std::string&) { return Msg::TooManyPictureColours(65536); }},
        KeptRefusal{"CutPicture",
                    [] {
                        Bytes png = ManyColoursPng(300);
                        // The closing IEND chunk takes 12 bytes, so cutting 20 also takes 8 from
                        // the chunk before it, its checksum included.
                        png.resize(png.size() - 20);
                        return png;
                    },
                    kTextLimit, [](const std::string&) { return Msg::BadPicture("PNG"); }},
        KeptRefusal{"CutBmp",
                    [] {
                        Bytes bmp = BmpBuilder()
                                        .Size(2, 1)
                                        .BitCount(8)
                                        .ClrUsed(2)
                                        .Palette({kSand, kBlue})
                                        .Row({1, 0})
                                        .Build();
                        // After headers of 14 and 40 bytes, 5 bytes leave one 4-byte entry and the
                        // first byte of the second. The refusal expected is the one for a failed
                        // read, not the one for a bad bitmap.
                        bmp.resize(14 + 40 + 5); // inside the colour table
                        return bmp;
                    },
                    kTextLimit, [](const std::string&) { return Msg::StreamRead(); }},
        KeptRefusal{"TextAboveItsLimit", [] { return TextBytes("1,2,3\r\n4,5,6\r\n"); }, 8,
                    [](const std::string& path) { return Msg::ColourFileTooLarge(path, 0); }},
        KeptRefusal{
            "Missing", nullptr, kTextLimit,
            [](const std::string& path) { return Msg::FileOpen(path, Msg::SystemText(ENOENT)); }}),
    [](const testing::TestParamInfo<KeptRefusal>& info) { return std::string(info.param.name); });

} // namespace
} // namespace rindel
