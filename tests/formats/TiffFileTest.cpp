// TIFF files in the layouts libtiff writes (depths, palettes, tiles, planes, alpha of
// both kinds, orientations), each read back to its pixels; pages counted; cut and
// oversized files refused.
#include "formats/Formats.h"

#include "core/Messages.h"
#include "formats/FormatFixtures.h"
#include "support/Fixtures.h"
#include "support/Printers.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace rindel {
namespace {

using test::AlphasOf;
using test::PixelsOf;
using test::RefusalOf;

using test::kMaxImage;

// The pixel a layout stores at (x, y) of the picture, in 8 bits a channel.
struct Truth {
    Rgb colour;
    int alpha = 255;
};

enum class Kind { Colour, Grey, Bilevel, Palette };

struct Layout {
    const char* name;
    Kind kind;
    std::uint16_t bits = 8;
    int alphaType = -1; // an EXTRASAMPLE_ value, or none
    std::uint16_t compression = COMPRESSION_NONE;
    bool tiled = false;
    bool separatePlanes = false;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    int height = 23;
    // Alpha premultiplied on the way (associated alpha, or libtiff's RGBA reading of any):
    // colours under partial alpha come back within tolerance, under none as black.
    bool premultiplied = false;
    int tolerance = 0;
};

constexpr int kWidth = 19;

Rgb PaletteColour(int index) {
    return Rgb{index * 16, 255 - index * 16, index * 7};
}

Truth TruthAt(const Layout& layout, int x, int y) {
    Truth truth;
    switch (layout.kind) {
    case Kind::Colour:
        truth.colour = Rgb{(x * 13) % 256, (y * 11) % 256, (x * y + 5) % 256};
        break;
    case Kind::Grey: {
        const int grey = (x * 13 + y * 5) % 256;
        truth.colour = Rgb{grey, grey, grey};
        break;
    }
    case Kind::Bilevel:
        truth.colour = (x + y) % 3 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
        break;
    case Kind::Palette:
        truth.colour = PaletteColour((x + 2 * y) % 16);
        break;
    }
    if (layout.alphaType >= 0) {
        truth.alpha = (x + y) % 4 == 0 ? 0 : (x + y) % 4 == 1 ? 128 : 255;
        if (layout.premultiplied && truth.alpha == 0)
            truth.colour = Rgb{};
    }
    return truth;
}

int ChannelCount(const Layout& layout) {
    return layout.kind == Kind::Colour ? 3 : 1;
}

int SampleCount(const Layout& layout) {
    return ChannelCount(layout) + (layout.alphaType >= 0 ? 1 : 0);
}

// Sample s of the pixel at (x, y) as stored, at the layout's depth.
unsigned StoredSample(const Layout& layout, int x, int y, int s) {
    const Truth truth = TruthAt(layout, x, y);
    int value = 0;
    if (s == ChannelCount(layout)) {
        value = truth.alpha;
    } else if (layout.kind == Kind::Palette) {
        return static_cast<unsigned>((x + 2 * y) % 16);
    } else if (layout.kind == Kind::Bilevel) {
        return truth.colour.Red ? 0 : 1; // min-is-white
    } else {
        value = s == 0 ? truth.colour.Red : s == 1 ? truth.colour.Green : truth.colour.Blue;
        if (layout.alphaType == EXTRASAMPLE_ASSOCALPHA)
            value = (value * truth.alpha + 127) / 255;
    }
    return layout.bits == 16 ? static_cast<unsigned>(value) * 257 : static_cast<unsigned>(value);
}

// Pixels [x0, x0 + count) of picture row y in the layout's packing; sample -1 for all
// samples interleaved.
std::vector<std::uint8_t> PackRow(const Layout& layout, int y, int sample, int x0, int count) {
    const int samples = sample < 0 ? SampleCount(layout) : 1;
    std::vector<std::uint8_t> bytes((static_cast<std::size_t>(count) * samples * layout.bits + 7) /
                                    8);
    std::size_t bit = 0;
    for (int x = x0; x < x0 + count; ++x)
        for (int s = 0; s < samples; ++s, bit += layout.bits) {
            const int x1 = std::min(x, kWidth - 1); // tiles beyond the edge repeat it
            const unsigned value = StoredSample(layout, x1, y, sample < 0 ? s : sample);
            if (layout.bits == 1) {
                bytes[bit / 8] |= static_cast<std::uint8_t>(value << (7 - bit % 8));
            } else if (layout.bits == 8) {
                bytes[bit / 8] = static_cast<std::uint8_t>(value);
            } else {
                const auto wide = static_cast<std::uint16_t>(value);
                std::memcpy(&bytes[bit / 8], &wide, 2); // libtiff takes host order
            }
        }
    return bytes;
}

// The picture row a file row holds.
int PictureRow(const Layout& layout, int fileRow) {
    return layout.orientation == ORIENTATION_BOTLEFT ? layout.height - 1 - fileRow : fileRow;
}

void WritePage(TIFF* tif, const Layout& layout) {
    const int samples = SampleCount(layout);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, layout.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, layout.orientation);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG,
                 layout.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    const std::uint16_t photometric[] = {PHOTOMETRIC_RGB, PHOTOMETRIC_MINISBLACK,
                                         PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_PALETTE};
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric[static_cast<int>(layout.kind)]);
    if (layout.alphaType >= 0) {
        const std::uint16_t extra[] = {static_cast<std::uint16_t>(layout.alphaType)};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (layout.kind == Kind::Palette) {
        std::vector<std::uint16_t> red(256), green(256), blue(256);
        for (int i = 0; i < 16; ++i) {
            red[i] = static_cast<std::uint16_t>(PaletteColour(i).Red * 257);
            green[i] = static_cast<std::uint16_t>(PaletteColour(i).Green * 257);
            blue[i] = static_cast<std::uint16_t>(PaletteColour(i).Blue * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    const int planes = layout.separatePlanes ? samples : 1;
    if (layout.tiled) {
        constexpr int kTile = 16;
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, kTile);
        for (int plane = 0; plane < planes; ++plane)
            for (int ty = 0; ty < layout.height; ty += kTile)
                for (int tx = 0; tx < kWidth; tx += kTile) {
                    std::vector<std::uint8_t> tile;
                    for (int r = ty; r < ty + kTile; ++r) {
                        const int row = PictureRow(layout, std::min(r, layout.height - 1));
                        const std::vector<std::uint8_t> bytes =
                            PackRow(layout, row, layout.separatePlanes ? plane : -1, tx, kTile);
                        tile.insert(tile.end(), bytes.begin(), bytes.end());
                    }
                    ASSERT_GE(TIFFWriteTile(tif, tile.data(), tx, ty, 0, plane), 0);
                }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 7);
        for (int plane = 0; plane < planes; ++plane)
            for (int fileRow = 0; fileRow < layout.height; ++fileRow) {
                std::vector<std::uint8_t> bytes =
                    PackRow(layout, PictureRow(layout, fileRow), layout.separatePlanes ? plane : -1,
                            0, kWidth);
                ASSERT_GE(TIFFWriteScanline(tif, bytes.data(), fileRow, plane), 0);
            }
    }
    ASSERT_TRUE(TIFFWriteDirectory(tif));
}

// libtiff writes to a file of its own; the bytes are read back from it.
std::vector<std::uint8_t> MakeTiff(const std::vector<Layout>& pages) {
    std::FILE* scratch = std::tmpfile();
    // TIFFClose closes the descriptor it was given.
    TIFF* tif = TIFFFdOpen(::dup(fileno(scratch)), "scratch.tif", "w");
    for (const Layout& page : pages)
        WritePage(tif, page);
    TIFFClose(tif);
    std::fseek(scratch, 0, SEEK_END);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::ftell(scratch)));
    std::rewind(scratch);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), scratch), bytes.size());
    std::fclose(scratch);
    return bytes;
}

class TiffLayouts : public testing::TestWithParam<Layout> {};

TEST_P(TiffLayouts, ReadAsTheirPixels) {
    const Layout& layout = GetParam();
    const DecodedPicture decoded = DecodeTiff(MakeTiff({layout}), kMaxImage);
    EXPECT_EQ(decoded.format, PictureFormat::Tiff);
    EXPECT_EQ(decoded.frames, 1);
    ASSERT_EQ(decoded.picture.Width(), kWidth);
    ASSERT_EQ(decoded.picture.Height(), layout.height);
    EXPECT_EQ(decoded.picture.HasAlpha(), layout.alphaType >= 0);
    const std::vector<Rgb> pixels = PixelsOf(decoded.picture);
    const std::vector<int> alphas = AlphasOf(decoded.picture);
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Truth want = TruthAt(layout, x, y);
            const Rgb got = pixels[static_cast<std::size_t>(y * kWidth + x)];
            const int tolerance = want.alpha == 255 ? 0 : layout.tolerance;
            EXPECT_NEAR(got.Red, want.colour.Red, tolerance) << x << "," << y;
            EXPECT_NEAR(got.Green, want.colour.Green, tolerance) << x << "," << y;
            EXPECT_NEAR(got.Blue, want.colour.Blue, tolerance) << x << "," << y;
            EXPECT_EQ(alphas[static_cast<std::size_t>(y * kWidth + x)], want.alpha)
                << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Tiff, TiffLayouts,
    testing::Values(
        Layout{.name = "Grey8", .kind = Kind::Grey},
        Layout{.name = "Grey16Lzw", .kind = Kind::Grey, .bits = 16, .compression = COMPRESSION_LZW},
        Layout{.name = "BilevelMinIsWhitePackBits",
               .kind = Kind::Bilevel,
               .bits = 1,
               .compression = COMPRESSION_PACKBITS},
        Layout{.name = "Palette8Deflate",
               .kind = Kind::Palette,
               .compression = COMPRESSION_ADOBE_DEFLATE},
        Layout{.name = "RgbTiledLzw",
               .kind = Kind::Colour,
               .compression = COMPRESSION_LZW,
               .tiled = true},
        Layout{.name = "RgbSeparatePlanes", .kind = Kind::Colour, .separatePlanes = true},
        // Stored values, colours under clear pixels too.
        Layout{.name = "RgbaUnassociated",
               .kind = Kind::Colour,
               .alphaType = EXTRASAMPLE_UNASSALPHA,
               .compression = COMPRESSION_ADOBE_DEFLATE},
        Layout{.name = "GreyAlpha", .kind = Kind::Grey, .alphaType = EXTRASAMPLE_UNASSALPHA},
        Layout{.name = "RgbaAssociated",
               .kind = Kind::Colour,
               .alphaType = EXTRASAMPLE_ASSOCALPHA,
               .premultiplied = true,
               .tolerance = 2},
        Layout{.name = "RgbaUnassociatedTiled",
               .kind = Kind::Colour,
               .alphaType = EXTRASAMPLE_UNASSALPHA,
               .tiled = true,
               .premultiplied = true,
               .tolerance = 2},
        Layout{.name = "Rgba16Unassociated",
               .kind = Kind::Colour,
               .bits = 16,
               .alphaType = EXTRASAMPLE_UNASSALPHA,
               .premultiplied = true,
               .tolerance = 2},
        // Bottom row first, tall enough to be read in several bands.
        Layout{.name = "RgbBottomUpInBands",
               .kind = Kind::Colour,
               .compression = COMPRESSION_LZW,
               .orientation = ORIENTATION_BOTLEFT,
               .height = 600}),
    [](const auto& info) { return info.param.name; });

TEST(TiffFile, PagesAreCountedAndTheFirstIsRead) {
    const Layout first{.name = "First", .kind = Kind::Colour};
    const Layout second{.name = "Second", .kind = Kind::Grey, .height = 5};
    const DecodedPicture decoded = DecodeTiff(MakeTiff({first, second}), kMaxImage);
    EXPECT_EQ(decoded.frames, 2);
    ASSERT_EQ(decoded.picture.Height(), first.height);
    EXPECT_EQ(PixelsOf(decoded.picture)[kWidth * 3 + 4], TruthAt(first, 4, 3).colour);
}

Bitmap SmallPicture() {
    return test::MakeAlphaPicture(
        9, 6,
        [](int x, int y) {
            return Rgb{x * 20, y * 30, 77};
        },
        [](int x, int) { return 25 * x; });
}

TEST(TiffFile, CutFilesAreRefused) {
    const std::vector<std::uint8_t> file = EncodeTiff(SmallPicture());
    test::ExpectTruncationsRefused(
        file, [](auto bytes) { DecodeTiff(bytes, kMaxImage); }, Msg::BadPicture("TIFF"));
}

// The first directory's entry for tag, made a LONG of the value given.
void PatchTag(std::vector<std::uint8_t>& file, std::uint16_t tag, std::uint32_t value) {
    ASSERT_EQ(file[0], 'I'); // little-endian, as libtiff writes on this machine
    const auto u16 = [&](std::size_t at) { return file[at] | file[at + 1] << 8; };
    const std::size_t ifd = u16(4) | static_cast<std::size_t>(u16(6)) << 16;
    for (int i = 0; i < u16(ifd); ++i) {
        const std::size_t entry = ifd + 2 + 12 * static_cast<std::size_t>(i);
        if (u16(entry) != tag)
            continue;
        const std::uint8_t fields[10] = {4,
                                         0,
                                         1,
                                         0,
                                         0,
                                         0,
                                         static_cast<std::uint8_t>(value),
                                         static_cast<std::uint8_t>(value >> 8),
                                         static_cast<std::uint8_t>(value >> 16),
                                         static_cast<std::uint8_t>(value >> 24)};
        std::memcpy(&file[entry + 2], fields, sizeof fields);
        return;
    }
    ADD_FAILURE() << "no tag " << tag;
}

TEST(TiffFile, HugeSizeIsRefusedBeforeDecoding) {
    std::vector<std::uint8_t> file = EncodeTiff(SmallPicture());
    PatchTag(file, TIFFTAG_IMAGEWIDTH, 100000);
    PatchTag(file, TIFFTAG_IMAGELENGTH, 100000);
    EXPECT_EQ(RefusalOf([&] { DecodeTiff(file, kMaxImage); }),
              Msg::PictureTooLarge("TIFF", 100000, 100000));
}

// The compressions a flat picture shrinks most under, each with the depth it takes.
struct Squeeze {
    const char* name;
    std::uint16_t compression;
    std::uint16_t bits = 8;
};

constexpr Squeeze kSqueezes[] = {
    {"None", COMPRESSION_NONE}, {"PackBits", COMPRESSION_PACKBITS},
    {"Lzw", COMPRESSION_LZW},   {"Deflate", COMPRESSION_ADOBE_DEFLATE},
    {"Jpeg", COMPRESSION_JPEG}, {"Zstd", COMPRESSION_ZSTD},
    {"Lzma", COMPRESSION_LZMA}, {"Fax4", COMPRESSION_CCITTFAX4, 1},
};

constexpr std::uint32_t kClaimedSide = 2048;

// A grey picture of kClaimedSide a side, black, in one strip or one tile, written by
// libtiff at its tightest: the densest file of that compression a writer makes.
std::vector<std::uint8_t> FlatTiff(const Squeeze& squeeze) {
    std::FILE* scratch = std::tmpfile();
    TIFF* tif = TIFFFdOpen(::dup(fileno(scratch)), "flat.tif", "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kClaimedSide);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kClaimedSide);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, squeeze.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, squeeze.compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kClaimedSide);
    if (squeeze.compression == COMPRESSION_ADOBE_DEFLATE)
        TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 9);
    else if (squeeze.compression == COMPRESSION_ZSTD)
        TIFFSetField(tif, TIFFTAG_ZSTD_LEVEL, 19);
    else if (squeeze.compression == COMPRESSION_LZMA)
        TIFFSetField(tif, TIFFTAG_LZMAPRESET, 9);
    std::vector<std::uint8_t> rows(TIFFStripSize(tif), 0);
    EXPECT_GE(TIFFWriteEncodedStrip(tif, 0, rows.data(), static_cast<tmsize_t>(rows.size())), 0);
    TIFFClose(tif);
    std::fseek(scratch, 0, SEEK_END);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::ftell(scratch)));
    std::rewind(scratch);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), scratch), bytes.size());
    std::fclose(scratch);
    return bytes;
}

// The same picture claimed by a little-endian directory whose one strip, or one tile
// as large as the picture, is the 64 bytes after it: all a hostile file needs.
std::vector<std::uint8_t> ClaimingTiff(const Squeeze& squeeze, bool tiled) {
    struct Entry {
        std::uint16_t tag;
        std::uint32_t value;
    };
    constexpr std::uint32_t kDataBytes = 64;
    std::vector<Entry> entries{
        {TIFFTAG_IMAGEWIDTH, kClaimedSide},
        {TIFFTAG_IMAGELENGTH, kClaimedSide},
        {TIFFTAG_BITSPERSAMPLE, squeeze.bits},
        {TIFFTAG_COMPRESSION, squeeze.compression},
        {TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK},
        {static_cast<std::uint16_t>(tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS), 0},
        {TIFFTAG_SAMPLESPERPIXEL, 1}};
    if (tiled)
        entries.insert(entries.end(), {{TIFFTAG_TILEWIDTH, kClaimedSide},
                                       {TIFFTAG_TILELENGTH, kClaimedSide},
                                       {TIFFTAG_TILEBYTECOUNTS, kDataBytes}});
    else
        entries.insert(entries.end(), {{TIFFTAG_ROWSPERSTRIP, kClaimedSide},
                                       {TIFFTAG_STRIPBYTECOUNTS, kDataBytes}});
    std::ranges::sort(entries, {}, &Entry::tag);
    std::vector<std::uint8_t> file{'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file.push_back(static_cast<std::uint8_t>(value >> 8 * i));
    };
    const auto dataAt = static_cast<std::uint32_t>(8 + 2 + 12 * entries.size() + 4);
    put(static_cast<std::uint32_t>(entries.size()), 2);
    for (const Entry& entry : entries) {
        put(entry.tag, 2);
        put(TIFF_LONG, 2);
        put(1, 4);
        const bool offset = entry.tag == TIFFTAG_STRIPOFFSETS || entry.tag == TIFFTAG_TILEOFFSETS;
        put(offset ? dataAt : entry.value, 4);
    }
    put(0, 4); // no next directory
    file.resize(file.size() + kDataBytes, 0);
    return file;
}

class TiffSqueezes : public testing::TestWithParam<Squeeze> {};

TEST_P(TiffSqueezes, FlatPictureIsRead) {
    const DecodedPicture decoded = DecodeTiff(FlatTiff(GetParam()), kMaxImage);
    ASSERT_EQ(decoded.picture.Width(), static_cast<int>(kClaimedSide));
    const std::vector<Rgb> pixels = PixelsOf(decoded.picture);
    EXPECT_EQ(std::ranges::count(pixels, Rgb{0, 0, 0}), std::ssize(pixels));
}

// What the strips or tiles decode to is checked against their bytes in the file by the
// compression's largest ratio before anything is allocated.
TEST_P(TiffSqueezes, PictureLargerThanItsDataCanHoldIsRefused) {
    for (const bool tiled : {false, true})
        EXPECT_EQ(RefusalOf([&] { DecodeTiff(ClaimingTiff(GetParam(), tiled), kMaxImage); }),
                  Msg::PictureDataTooShort("TIFF", kClaimedSide, kClaimedSide))
            << (tiled ? "tiled" : "in a strip");
}

INSTANTIATE_TEST_SUITE_P(Tiff, TiffSqueezes, testing::ValuesIn(kSqueezes),
                         [](const auto& info) { return info.param.name; });

// Bits per sample and samples per pixel as a file gives them, whose product passes
// what an int holds (found by fuzzing): refused or read, never overflowing.
TEST(TiffFile, HugeBitsAndSamplesAreNoOverflow) {
    std::vector<std::uint8_t> file = EncodeTiff(SmallPicture());
    PatchTag(file, TIFFTAG_BITSPERSAMPLE, 45154);
    PatchTag(file, TIFFTAG_SAMPLESPERPIXEL, 65281);
    const std::string message = RefusalOf([&] { DecodeTiff(file, kMaxImage); });
    // libtiff's own text: the refusal came from reading the pixels, after the bits were told.
    EXPECT_NE(message.find("45154-bit samples"), std::string::npos) << message;
}

TEST(TiffFile, WhatLibtiffCannotReadIsRefusedWithItsText) {
    const Layout floats{.name = "Float", .kind = Kind::Colour};
    std::vector<std::uint8_t> file = MakeTiff({floats});
    PatchTag(file, TIFFTAG_BITSPERSAMPLE, 32);
    const std::string message = RefusalOf([&] { DecodeTiff(file, kMaxImage); });
    EXPECT_EQ(message.rfind(Msg::UnsupportedPicture("TIFF") + "。エラーメッセージ\"", 0), 0u)
        << message;
}

} // namespace
} // namespace rindel
