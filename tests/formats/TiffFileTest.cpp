// TIFF files in the layouts libtiff writes (depths, palettes, tiles, planes, alpha of
// both kinds, orientations), each read back to its pixels; pages counted; cut and
// oversized files refused.
#include "formats/Formats.h"

#include "core/Messages.h"
#include "formats/FormatFixtures.h"
#include "support/Fixtures.h"
#include "support/Printers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <vector>

namespace rindel {
namespace {

using test::AlphasOf;
using test::PixelsOf;
using test::RefusalOf;

using test::kMaxImage;

// The pixel a layout shows at (x, y) of the upright picture, in 8 bits a channel.
struct Truth {
    Rgb colour;
    int alpha = 255;
};

enum class Kind { Colour, Grey, Bilevel, Palette, Cmyk };

struct Layout {
    const char* name;
    Kind kind;
    std::uint16_t bits = 8;
    int alphaType = -1; // an EXTRASAMPLE_ value, or none
    std::uint16_t compression = COMPRESSION_NONE;
    bool tiled = false;
    bool separatePlanes = false;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    int height = 23; // of the upright picture
    // Alpha premultiplied on the way (8-bit associated alpha, or libtiff's RGBA reading):
    // colours under partial alpha come back within tolerance, under none as black.
    bool premultiplied = false;
    int tolerance = 0;
    // Alpha 1 among the alphas, where only full precision gets the colours back.
    bool faintAlpha = false;
};

constexpr int kWidth = 19; // of the upright picture

// Made for indices 0 to 15: the last gives 240, 15, 105, still within 8 bits.
Rgb PaletteColour(int index) {
    return Rgb{index * 16, 255 - index * 16, index * 7};
}

std::array<int, 4> InksAt(int x, int y) {
    return {(x * 13) % 256, (y * 11) % 256, (x * y + 5) % 256, ((x + y) * 29) % 256};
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
    case Kind::Cmyk: {
        // Light let through by each ink and by the key, 0 being no ink.
        const std::array<int, 4> inks = InksAt(x, y);
        const int key = inks[3];
        const auto through = [key](int ink) {
            return static_cast<int>(std::lround((255 - ink) * (255 - key) / 255.0));
        };
        truth.colour = Rgb{through(inks[0]), through(inks[1]), through(inks[2])};
        break;
    }
    }
    if (layout.alphaType >= 0) {
        // Without and with the faint alpha.
        constexpr int kAlphas[2][4] = {{0, 128, 255, 255}, {0, 1, 128, 255}};
        truth.alpha = kAlphas[layout.faintAlpha ? 1 : 0][(x + y) % 4];
        if (layout.premultiplied && truth.alpha == 0)
            truth.colour = Rgb{};
    }
    return truth;
}

int ChannelCount(const Layout& layout) {
    return layout.kind == Kind::Colour ? 3 : layout.kind == Kind::Cmyk ? 4 : 1;
}

int SampleCount(const Layout& layout) {
    return ChannelCount(layout) + (layout.alphaType >= 0 ? 1 : 0);
}

bool SwapsSides(const Layout& layout) {
    return layout.orientation >= ORIENTATION_LEFTTOP;
}

int StoredWidth(const Layout& layout) {
    return SwapsSides(layout) ? layout.height : kWidth;
}

int StoredHeight(const Layout& layout) {
    return SwapsSides(layout) ? kWidth : layout.height;
}

std::pair<int, int> ShownAt(const Layout& layout, int x, int y) {
    return test::ShownAt(layout.orientation, StoredWidth(layout), StoredHeight(layout), x, y);
}

// 16-bit samples sit a little off the 8-bit values times 257, each way, so that a
// reader that drops the low byte instead of rounding misses by one.
unsigned Widened(int value, int x, int y) {
    constexpr int kOffsets[] = {-100, 0, 100};
    return static_cast<unsigned>(std::clamp(value * 257 + kOffsets[(x + 2 * y) % 3], 0, 65535));
}

// Sample s of the pixel shown at (x, y) as stored, at the layout's depth.
unsigned StoredSample(const Layout& layout, int x, int y, int s) {
    const Truth truth = TruthAt(layout, x, y);
    const bool wide = layout.bits == 16;
    const unsigned alpha =
        wide ? static_cast<unsigned>(truth.alpha) * 257 : static_cast<unsigned>(truth.alpha);
    if (s == ChannelCount(layout))
        return alpha;
    if (layout.kind == Kind::Palette)
        return static_cast<unsigned>((x + 2 * y) % 16);
    if (layout.kind == Kind::Bilevel)
        return truth.colour.Red ? 0 : 1; // min-is-white
    const int value = layout.kind == Kind::Cmyk ? InksAt(x, y)[static_cast<std::size_t>(s)]
                      : s == 0                  ? truth.colour.Red
                      : s == 1                  ? truth.colour.Green
                                                : truth.colour.Blue;
    const unsigned stored = wide ? Widened(value, x, y) : static_cast<unsigned>(value);
    if (layout.alphaType != EXTRASAMPLE_ASSOCALPHA)
        return stored;
    const unsigned full = wide ? 65535 : 255;
    return (stored * alpha + full / 2) / full;
}

// Stored pixels [x0, x0 + count) of stored row y in the layout's packing; sample -1 for
// all samples interleaved.
std::vector<std::uint8_t> PackRow(const Layout& layout, int y, int sample, int x0, int count) {
    const int samples = sample < 0 ? SampleCount(layout) : 1;
    std::vector<std::uint8_t> bytes((static_cast<std::size_t>(count) * samples * layout.bits + 7) /
                                    8);
    std::size_t bit = 0;
    for (int x = x0; x < x0 + count; ++x)
        for (int s = 0; s < samples; ++s, bit += layout.bits) {
            // Tiles beyond the edge repeat it.
            const auto [shownX, shownY] = ShownAt(layout, std::min(x, StoredWidth(layout) - 1), y);
            const unsigned value = StoredSample(layout, shownX, shownY, sample < 0 ? s : sample);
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

void WritePage(TIFF* tif, const Layout& layout) {
    const int samples = SampleCount(layout);
    const int width = StoredWidth(layout);
    const int height = StoredHeight(layout);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, layout.orientation);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG,
                 layout.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    const std::uint16_t photometric[] = {PHOTOMETRIC_RGB, PHOTOMETRIC_MINISBLACK,
                                         PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_PALETTE,
                                         PHOTOMETRIC_SEPARATED};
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
            for (int ty = 0; ty < height; ty += kTile)
                for (int tx = 0; tx < width; tx += kTile) {
                    std::vector<std::uint8_t> tile;
                    for (int r = ty; r < ty + kTile; ++r) {
                        const std::vector<std::uint8_t> bytes =
                            PackRow(layout, std::min(r, height - 1),
                                    layout.separatePlanes ? plane : -1, tx, kTile);
                        tile.insert(tile.end(), bytes.begin(), bytes.end());
                    }
                    ASSERT_GE(TIFFWriteTile(tif, tile.data(), tx, ty, 0, plane), 0);
                }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 7);
        for (int plane = 0; plane < planes; ++plane)
            for (int row = 0; row < height; ++row) {
                std::vector<std::uint8_t> bytes =
                    PackRow(layout, row, layout.separatePlanes ? plane : -1, 0, width);
                ASSERT_GE(TIFFWriteScanline(tif, bytes.data(), row, plane), 0);
            }
    }
    ASSERT_TRUE(TIFFWriteDirectory(tif));
}

// libtiff writes to a file of its own; the bytes are read back from it.
std::vector<std::uint8_t> MakeTiff(const std::vector<Layout>& pages) {
    // The scratch file goes away when closed. The TIFF gets a duplicate descriptor, so scratch can
    // still be read after TIFFClose.
    std::FILE* scratch = std::tmpfile();
    // TIFFClose closes the descriptor it was given.
    TIFF* tif = TIFFFdOpen(::dup(fileno(scratch)), "scratch.tif", "w");
    for (const Layout& page : pages)
        WritePage(tif, page);
    TIFFClose(tif);
    // The duplicate descriptor shared its file position with scratch, so the position is set anew
    // before measuring and again before reading.
    std::fseek(scratch, 0, SEEK_END);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::ftell(scratch)));
    std::rewind(scratch);
    // EXPECT, as ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), scratch), bytes.size());
    std::fclose(scratch);
    return bytes;
}

void ExpectTruths(const Bitmap& picture, const Layout& layout) {
    ASSERT_EQ(picture.Width(), kWidth);
    ASSERT_EQ(picture.Height(), layout.height);
    EXPECT_EQ(picture.HasAlpha(), layout.alphaType >= 0);
    const std::vector<Rgb> pixels = PixelsOf(picture);
    const std::vector<int> alphas = AlphasOf(picture);
    int misses = 0;
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < kWidth && misses < 10; ++x) {
            const Truth want = TruthAt(layout, x, y);
            const Rgb got = pixels[static_cast<std::size_t>(y * kWidth + x)];
            const int tolerance = want.alpha == 255 ? 0 : layout.tolerance;
            const int gotAlpha = alphas[static_cast<std::size_t>(y * kWidth + x)];
            if (std::abs(got.Red - want.colour.Red) > tolerance ||
                std::abs(got.Green - want.colour.Green) > tolerance ||
                std::abs(got.Blue - want.colour.Blue) > tolerance || gotAlpha != want.alpha) {
                ++misses;
                ADD_FAILURE() << "(" << x << "," << y << ") is " << testing::PrintToString(got)
                              << " alpha " << gotAlpha << ", want "
                              << testing::PrintToString(want.colour) << " alpha " << want.alpha;
            }
        }
}

class TiffLayouts : public testing::TestWithParam<Layout> {};

TEST_P(TiffLayouts, ReadAsTheirPixelsUpright) {
    const Layout& layout = GetParam();
    const DecodedPicture decoded = DecodeTiff(MakeTiff({layout}), kMaxImage);
    EXPECT_EQ(decoded.format, PictureFormat::Tiff);
    EXPECT_EQ(decoded.frames, 1);
    ExpectTruths(decoded.picture, layout);
}

// Written back, a page is upright under orientation 1 and shows as it did.
TEST_P(TiffLayouts, WrittenBackShowTheSame) {
    const Layout& layout = GetParam();
    const Bitmap picture = DecodeTiff(MakeTiff({layout}), kMaxImage).picture;
    const std::vector<std::uint8_t> written = EncodeTiff(picture);
    const Bitmap again = DecodeTiff(written, kMaxImage).picture;
    EXPECT_EQ(PixelsOf(again), PixelsOf(picture));
    EXPECT_EQ(AlphasOf(again), AlphasOf(picture));

    std::FILE* scratch = std::tmpfile();
    ASSERT_EQ(std::fwrite(written.data(), 1, written.size(), scratch), written.size());
    std::rewind(scratch); // flushed, and libtiff reads from the start
    TIFF* tif = TIFFFdOpen(::dup(fileno(scratch)), "written.tif", "r");
    ASSERT_NE(tif, nullptr);
    std::uint16_t orientation = 0;
    EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation));
    EXPECT_EQ(orientation, ORIENTATION_TOPLEFT);
    TIFFClose(tif);
    std::fclose(scratch);
}

INSTANTIATE_TEST_SUITE_P(
    Tiff, TiffLayouts,
    testing::Values(
        Layout{.name = "Grey8", .kind = Kind::Grey},
        // Rounded, not cut to the high byte.
        Layout{.name = "Grey16Lzw", .kind = Kind::Grey, .bits = 16, .compression = COMPRESSION_LZW},
        Layout{.name = "Rgb16", .kind = Kind::Colour, .bits = 16},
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
        // 16 x 16 tiles of 256 bytes, stored as they are.
        Layout{.name = "GreyTiledUncompressed", .kind = Kind::Grey, .tiled = true},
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
               .tiled = true},
        Layout{.name = "RgbaUnassociatedSeparatePlanes",
               .kind = Kind::Colour,
               .alphaType = EXTRASAMPLE_UNASSALPHA,
               .separatePlanes = true},
        Layout{.name = "Rgba16Unassociated",
               .kind = Kind::Colour,
               .bits = 16,
               .alphaType = EXTRASAMPLE_UNASSALPHA,
               .faintAlpha = true},
        // Divided out at 16 bits, the colours come back within one even under alpha 1.
        Layout{.name = "Rgba16AssociatedTiled",
               .kind = Kind::Colour,
               .bits = 16,
               .alphaType = EXTRASAMPLE_ASSOCALPHA,
               .tiled = true,
               .premultiplied = true,
               .tolerance = 1,
               .faintAlpha = true},
        Layout{.name = "Cmyk", .kind = Kind::Cmyk, .compression = COMPRESSION_LZW},
        Layout{.name = "CmykUnassociatedAlpha",
               .kind = Kind::Cmyk,
               .alphaType = EXTRASAMPLE_UNASSALPHA},
        Layout{.name = "CmykAlphaTiledPlanes",
               .kind = Kind::Cmyk,
               .alphaType = EXTRASAMPLE_UNASSALPHA,
               .tiled = true,
               .separatePlanes = true},
        // Bottom row first, tall enough to be read in several bands.
        Layout{.name = "RgbBottomUpInBands",
               .kind = Kind::Colour,
               .compression = COMPRESSION_LZW,
               .orientation = ORIENTATION_BOTLEFT,
               .height = 600},
        Layout{.name = "Orientation2", .kind = Kind::Colour, .orientation = ORIENTATION_TOPRIGHT},
        Layout{.name = "Orientation3", .kind = Kind::Colour, .orientation = ORIENTATION_BOTRIGHT},
        Layout{.name = "Orientation5", .kind = Kind::Colour, .orientation = ORIENTATION_LEFTTOP},
        Layout{.name = "Orientation6Alpha",
               .kind = Kind::Colour,
               .alphaType = EXTRASAMPLE_UNASSALPHA,
               .orientation = ORIENTATION_RIGHTTOP},
        Layout{.name = "Orientation7Tiled",
               .kind = Kind::Grey,
               .tiled = true,
               .orientation = ORIENTATION_RIGHTBOT},
        Layout{.name = "Orientation8", .kind = Kind::Colour, .orientation = ORIENTATION_LEFTBOT},
        // Through libtiff's RGBA reading, placed the same way.
        Layout{.name = "Orientation6Palette",
               .kind = Kind::Palette,
               .orientation = ORIENTATION_RIGHTTOP,
               .height = 300},
        Layout{.name = "Orientation8Bilevel",
               .kind = Kind::Bilevel,
               .bits = 1,
               .orientation = ORIENTATION_LEFTBOT}),
    [](const auto& info) { return info.param.name; });

// L*a*b* samples as stored (L* 0 to 255 for 0 to 100, a* and b* signed) and the sRGB the
// D65 formula gives them, worked out apart from the reader.
struct LabSample {
    int lightness, a, b;
    Rgb srgb;
};

constexpr LabSample kLabSamples[] = {
    {127, 127, 0, {255, 0, 124}},                           // as red as 8 bits hold
    {0, 0, 0, {0, 0, 0}},         {26, 0, 0, {28, 28, 28}}, // dark tones stay apart from black
    {128, 0, 0, {119, 119, 119}}, {255, 0, 0, {255, 255, 255}}, {200, -60, 80, {112, 219, 0}},
    {60, 20, -90, {0, 60, 198}},  {10, 5, -5, {19, 11, 22}},
};

// One row of kLabSamples, 8 or 16 bits a sample (16-bit a* and b* in 1/256 steps).
std::vector<std::uint8_t> LabTiff(int bits) {
    std::FILE* scratch = std::tmpfile();
    TIFF* tif = TIFFFdOpen(::dup(fileno(scratch)), "lab.tif", "w");
    const auto count = static_cast<std::uint32_t>(std::size(kLabSamples));
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, count);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CIELAB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    std::vector<std::uint8_t> row;
    for (const LabSample& lab : kLabSamples) {
        if (bits == 8) {
            row.insert(row.end(),
                       {static_cast<std::uint8_t>(lab.lightness), static_cast<std::uint8_t>(lab.a),
                        static_cast<std::uint8_t>(lab.b)});
        } else {
            const std::uint16_t samples[] = {static_cast<std::uint16_t>(lab.lightness * 257),
                                             static_cast<std::uint16_t>(lab.a * 256),
                                             static_cast<std::uint16_t>(lab.b * 256)};
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples);
            row.insert(row.end(), bytes, bytes + sizeof samples);
        }
    }
    EXPECT_GE(TIFFWriteScanline(tif, row.data(), 0, 0), 0);
    TIFFClose(tif);
    std::fseek(scratch, 0, SEEK_END);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::ftell(scratch)));
    std::rewind(scratch);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), scratch), bytes.size());
    std::fclose(scratch);
    return bytes;
}

TEST(TiffFile, CieLabIsSrgbByTheD65Formula) {
    std::vector<Rgb> want;
    for (const LabSample& lab : kLabSamples)
        want.push_back(lab.srgb);
    for (const int bits : {8, 16})
        EXPECT_EQ(PixelsOf(DecodeTiff(LabTiff(bits), kMaxImage).picture), want) << bits << " bits";
}

// Files other writers made once, each against the pixels it was made from:
//   a 20 x 18 RGBA picture (x * 12, y * 13, 90, alpha x * y * 5) through ImageMagick,
//     convert -colorspace CMYK -define tiff:alpha=unassociated
//     -define tiff:tile-geometry=16x16 -compress lzw, and -depth 16
//     -define tiff:alpha=associated -compress lzw;
//   an 8 x 5 RGB picture (x * 30, y * 50, x * y * 7) written by Pillow, then
//     tiffset -s 274 6: shown 5 wide and 8 high, stored row 0 at the right;
//   the grey picture of the layouts above (19 x 23) through tiffcp -c none -t -w 16 -l 16;
//   kLabSamples in a row, written by Pillow from its LAB mode.
struct WrittenFile {
    const char* name;
    int width, height;
    std::function<Truth(int x, int y)> truthAt;
};

const WrittenFile kWrittenFiles[] = {
    {"imagemagick-cmyk-alpha-tiled.tif", 20, 18,
     [](int x, int y) {
         return Truth{{x * 12, y * 13, 90}, (x * y * 5) % 256};
     }},
    {"imagemagick-rgba16-associated.tif", 20, 18,
     [](int x, int y) {
         return Truth{{x * 12, y * 13, 90}, (x * y * 5) % 256};
     }},
    {"pillow-tiffset-orientation6.tif", 5, 8,
     [](int x, int y) {
         const int storedX = y;
         const int storedY = 4 - x;
         return Truth{{storedX * 30, storedY * 50, storedX * storedY * 7 % 256}};
     }},
    {"tiffcp-uncompressed-tiles.tif", kWidth, 23,
     [](int x, int y) {
         static const Layout grey{.name = "Grey8", .kind = Kind::Grey};
         return TruthAt(grey, x, y);
     }},
    {"pillow-lab8.tif", static_cast<int>(std::size(kLabSamples)), 1,
     [](int x, int) { return Truth{kLabSamples[x].srgb}; }},
};

TEST(TiffFile, FilesOfOtherWritersReadAsTheirPixels) {
    for (const WrittenFile& written : kWrittenFiles) {
        SCOPED_TRACE(written.name);
        const Bitmap picture =
            DecodeTiff(
                test::ReadBytes(
                    (std::filesystem::path(RINDEL_TEST_DATA_DIR) / "tiff" / written.name).string()),
                kMaxImage)
                .picture;
        ASSERT_EQ(picture.Width(), written.width);
        ASSERT_EQ(picture.Height(), written.height);
        const std::vector<Rgb> pixels = PixelsOf(picture);
        const std::vector<int> alphas = AlphasOf(picture);
        for (int y = 0; y < written.height; ++y)
            for (int x = 0; x < written.width; ++x) {
                const Truth want = written.truthAt(x, y);
                const auto at = static_cast<std::size_t>(y * written.width + x);
                EXPECT_EQ(alphas[at], want.alpha) << x << "," << y;
                // Colours under no alpha are not kept by associated alpha.
                if (want.alpha > 0) {
                    EXPECT_EQ(pixels[at], want.colour) << x << "," << y;
                }
            }
    }
}

TEST(TiffFile, PagesAreCountedAndTheFirstIsRead) {
    const Layout first{.name = "First", .kind = Kind::Colour};
    // Of another kind and height than the first, so that reading the wrong page shows.
    const Layout second{.name = "Second", .kind = Kind::Grey, .height = 5};
    const DecodedPicture decoded = DecodeTiff(MakeTiff({first, second}), kMaxImage);
    EXPECT_EQ(decoded.frames, 2);
    ASSERT_EQ(decoded.picture.Height(), first.height);
    // Index 61 is pixel (4, 3), whose colour is 52, 33, 17.
    EXPECT_EQ(PixelsOf(decoded.picture)[kWidth * 3 + 4], TruthAt(first, 4, 3).colour);
}

// The alphas run from 0 to 200, so no pixel is opaque and alpha matters throughout.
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
    // Bytes 4 to 7 of the header give the directory's offset. A two-byte count comes first there,
    // then entries of 12 bytes: tag 2, type 2, count 4, value 4.
    const std::size_t ifd = u16(4) | static_cast<std::size_t>(u16(6)) << 16;
    for (int i = 0; i < u16(ifd); ++i) {
        const std::size_t entry = ifd + 2 + 12 * static_cast<std::size_t>(i);
        if (u16(entry) != tag)
            continue;
        // Type 4 (LONG), count 1, then the value, low byte first: 100000 is A0 86 01 00. An entry
        // that held an offset to several values thus becomes a single value.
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
    // Without this a test would go on with a file that was not changed.
    ADD_FAILURE() << "no tag " << tag;
}

TEST(TiffFile, HugeSizeIsRefusedBeforeDecoding) {
    std::vector<std::uint8_t> file = EncodeTiff(SmallPicture());
    // Just the tags change; the file still holds the data of 9 x 6 pixels. The message must name
    // the claimed size.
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
    // 45154 x 65281 is 2947698274, past the 2147483647 that a 32-bit int holds.
    PatchTag(file, TIFFTAG_BITSPERSAMPLE, 45154);
    PatchTag(file, TIFFTAG_SAMPLESPERPIXEL, 65281);
    const std::string message = RefusalOf([&] { DecodeTiff(file, kMaxImage); });
    // libtiff's own text: the refusal came from reading the pixels, after the bits were told.
    EXPECT_NE(message.find("45154-bit samples"), std::string::npos) << message;
}

TEST(TiffFile, WhatLibtiffCannotReadIsRefusedWithItsText) {
    // Named Float, yet written with 8-bit integer samples; the patch then makes the tag say 32
    // bits and leaves the pixel data as it was.
    const Layout floats{.name = "Float", .kind = Kind::Colour};
    std::vector<std::uint8_t> file = MakeTiff({floats});
    PatchTag(file, TIFFTAG_BITSPERSAMPLE, 32);
    const std::string message = RefusalOf([&] { DecodeTiff(file, kMaxImage); });
    // A result of 0 from rfind at position 0 means the message starts with this text. It ends in
    // an opening quote; the words of libtiff that follow are not compared.
    EXPECT_EQ(message.rfind(Msg::UnsupportedPicture("TIFF") + "。エラーメッセージ\"", 0), 0u)
        << message;
}

} // namespace
} // namespace rindel
