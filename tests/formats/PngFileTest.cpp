/*
 * Tests PNG encoding and decoding against independent references: the original pixels, zlib run
 * directly, and libspng driven either by itself or through the row reader. Pictures come from
 * seeded generators, so a failure repeats with the same data. Some tests go through the encoder
 * and back, while others build a file from raw samples or stored rows, or patch bytes of a
 * finished file and recompute the chunk's CRC so that only the intended damage remains. Refusals
 * are compared as text, with the word "decoded" standing for success, so the two decoding paths
 * can be checked for the same outcome as well as the same pixels.
 */
#include "formats/PngFile.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "files/ReadOnlyFile.h"
#include "files/SafeFile.h"
#include "formats/PngChunks.h"
#include "support/PngBytes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <utility>

namespace rindel {
namespace {

// The colour type that a PNG header holds for palette pictures.
constexpr std::uint8_t kIndexed = 3;

// One generated picture and the colour type its encoded form must have. MakeRandomPicture reads
// the size, colours, alpha and smooth; the name and colour type serve the checks alone.
struct RoundTrip {
    const char* name;
    int width, height;
    int colours; // distinct colours drawn from, 0: any
    bool alpha;
    std::uint8_t colourType; // what the file holds
    bool smooth = false;     // gradients with a little noise, so that rows are filtered
};

// Random pixels from a pool of colours, so that the palette path is taken or not.
Bitmap MakeRandomPicture(const RoundTrip& c, std::uint32_t seed) {
    // The seed fixes the whole picture, so two calls with the same case and seed give the same
    // pixels.
    std::mt19937 random(seed);
    // With 0 colours the pool stays empty, which the pixel loop takes as the sign to draw four
    // fresh samples for each pixel.
    std::vector<std::array<std::uint8_t, 4>> pool(c.colours);
    for (auto& colour : pool)
        for (auto& sample : colour)
            sample = static_cast<std::uint8_t>(random());
    // The source is bottom-up while the decoder hands back a top-down picture, so comparing equal
    // row numbers later also proves that neither side flips the image.
    Bitmap picture =
        Bitmap::CreateBlack(c.width, c.height, RowOrder::BottomUp, HeaderForm::Info, BmpSource{});
    if (c.alpha)
        picture.AddAlpha();
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            // The smooth samples wrap at 256 through the casts. At x = 10, y = 9 they are 13 to
            // 15, 14, 25 or 26, and an alpha of 255 - 19 / 4 = 251.
            std::array<std::uint8_t, 4> colour;
            if (c.smooth)
                colour = {static_cast<std::uint8_t>(x + y / 3 + random() % 3),
                          static_cast<std::uint8_t>(x / 2 + y),
                          static_cast<std::uint8_t>(3 * y - x / 5 + random() % 2),
                          static_cast<std::uint8_t>(255 - (x + y) / 4)};
            else if (pool.empty())
                for (auto& sample : colour)
                    sample = static_cast<std::uint8_t>(random());
            else
                colour = pool[random() % pool.size()];
            // A pixel row holds three bytes per pixel and alpha lives in rows of its own, so the
            // fourth sample is stored separately, or dropped when the picture has no alpha.
            std::memcpy(picture.PixelRow(y) + 3 * x, colour.data(), 3);
            if (c.alpha)
                picture.AlphaRow(y)[x] = colour[3];
        }
    }
    return picture;
}

class PngRoundTrip : public testing::TestWithParam<RoundTrip> {};

// Odd sizes exercise the end of every row and the packing of small indices.
TEST_P(PngRoundTrip, KeepsEveryPixelAndAlpha) {
    const RoundTrip& c = GetParam();
    const Bitmap picture = MakeRandomPicture(c, 47);
    // Byte 25 is the IHDR colour type: 8 bytes of signature, 4 of length, 4 of type, 4 of width, 4
    // of height and 1 of bit depth come before it. The size is asserted first so that the read
    // stays inside the file.
    const std::vector<std::uint8_t> file = EncodePng(picture);
    ASSERT_GT(file.size(), 26u);
    EXPECT_EQ(file[25], c.colourType);

    const DecodedPicture back = DecodePng(file, kMaxPixelImageBytes);
    EXPECT_EQ(back.format, PictureFormat::Png);
    ASSERT_EQ(back.picture.Width(), c.width);
    ASSERT_EQ(back.picture.Height(), c.height);
    EXPECT_EQ(back.picture.Order(), RowOrder::TopDown);
    // This must hold before the loop, which asks the decoded picture for alpha rows on the
    // strength of the case's flag.
    ASSERT_EQ(back.picture.HasAlpha(), c.alpha);
    for (int y = 0; y < c.height; ++y) {
        // Only the 3 * width bytes of real pixels are compared; a row may be followed by padding,
        // which is no part of the picture.
        ASSERT_EQ(std::memcmp(back.picture.PixelRow(y), picture.PixelRow(y), 3 * c.width), 0)
            << "row " << y;
        if (c.alpha) {
            ASSERT_EQ(std::memcmp(back.picture.AlphaRow(y), picture.AlphaRow(y), c.width), 0)
                << "alpha row " << y;
        }
    }
}

// The last argument makes each case's name part of the test's name, so names must be unique and
// hold only letters, digits and underscores. The cases with 256 and 257 colours stand on either
// side of the largest palette a PNG can have.
INSTANTIATE_TEST_SUITE_P(
    Pictures, PngRoundTrip,
    testing::Values(
        RoundTrip{"Rgb", 47, 33, 0, false, SPNG_COLOR_TYPE_TRUECOLOR},
        RoundTrip{"Rgba", 47, 33, 0, true, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA},
        RoundTrip{"OnePixel", 1, 1, 0, false, SPNG_COLOR_TYPE_TRUECOLOR},
        RoundTrip{"OneColumn", 1, 29, 0, true, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA},
        RoundTrip{"OneRow", 31, 1, 0, false, SPNG_COLOR_TYPE_TRUECOLOR},
        RoundTrip{"TwoColours", 13, 7, 2, false, kIndexed},
        RoundTrip{"ThreeColours", 13, 7, 3, false, kIndexed},
        RoundTrip{"SixteenColoursWithAlpha", 61, 9, 16, true, kIndexed},
        RoundTrip{"AllPaletteEntries", 64, 64, 256, true, kIndexed},
        // One colour too many for a palette.
        RoundTrip{"Colours257", 64, 64, 257, false, SPNG_COLOR_TYPE_TRUECOLOR},
        // Large enough to be deflated in several bands; odd, so that no band
        // ends where a power of two would.
        RoundTrip{"BandsRgb", 1023, 777, 0, false, SPNG_COLOR_TYPE_TRUECOLOR},
        RoundTrip{"BandsRgba", 1023, 777, 0, true, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA},
        RoundTrip{"BandsSmoothRgb", 1023, 777, 0, false, SPNG_COLOR_TYPE_TRUECOLOR, true},
        RoundTrip{"BandsSmoothRgba", 1023, 777, 0, true, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, true},
        RoundTrip{"BandsPalette", 2047, 1531, 200, false, kIndexed},
        RoundTrip{"BandsPaletteFourBits", 4095, 1531, 16, true, kIndexed}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

// PNG stores its integers with the high byte first. Each byte is widened before the shift, since a
// byte of 128 or more shifted by 24 as a plain int would run into the sign bit.
std::uint32_t Be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Every chunk's CRC checked and the IDAT data inflated as one zlib stream, which
// checks its Adler-32: the length of the filtered rows, or a text saying what is wrong.
std::string InflateIdat(const std::vector<std::uint8_t>& file, std::size_t& inflated) {
    // IDAT chunks are only slices of one stream and may be cut anywhere, so their data is joined
    // before any of it is inflated.
    std::vector<std::uint8_t> stream;
    // The walk starts after the 8-byte signature. A chunk takes 12 bytes besides its data: length,
    // type and CRC.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = Be32(&file[at]);
        // The length comes from the file, so it is checked before the CRC and the copy below use
        // it to reach into the buffer.
        if (at + 12 + length > file.size())
            return "chunk past the end";
        // A chunk's CRC covers its type and data but not its length field, hence the start at at +
        // 4 and the 4 extra bytes.
        if (crc32(0, &file[at + 4], length + 4) != Be32(&file[at + 8 + length]))
            return "bad CRC";
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
            stream.insert(stream.end(), &file[at + 8], &file[at + 8] + length);
        at += 12 + length;
    }
    // Zeroed fields make zlib use its default allocator.
    z_stream z{};
    inflateInit(&z);
    // Inflating with Z_FINISH in a single call needs room for the whole result. 64 MiB is ample
    // here: the largest picture passed in, 1023 x 777 with alpha, gives 777 * 4093 = 3180261
    // bytes.
    std::vector<std::uint8_t> out(std::size_t{64} << 20);
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int code = inflate(&z, Z_FINISH);
    inflated = z.total_out;
    // Input left over after the stream's end means that the chunks hold more than one zlib stream
    // or stray bytes, which inflate does not report as an error.
    const bool whole = z.avail_in == 0;
    inflateEnd(&z);
    if (code != Z_STREAM_END)
        return std::string("inflate: ") + (z.msg ? z.msg : "stream not ended");
    return whole ? "" : "bytes after the stream";
}

TEST(PngFile, LargePicturesAreOneZlibStreamThatLibspngDecodes) {
    const RoundTrip cases[] = {
        {"rgb", 1023, 777, 0, false, SPNG_COLOR_TYPE_TRUECOLOR, true},
        {"rgba", 1023, 777, 0, true, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA},
        {"palette", 2047, 1531, 100, false, kIndexed},
    };
    for (const RoundTrip& c : cases) {
        const std::vector<std::uint8_t> file = EncodePng(MakeRandomPicture(c, 5));
        std::size_t inflated = 0;
        EXPECT_EQ(InflateIdat(file, inflated), "") << c.name;
        // 100 colours need more than 4 bits, so an index takes a whole byte. Each row adds one
        // filter byte: the RGB case must inflate to 777 * (1023 * 3 + 1) = 2385390 bytes.
        const std::size_t bytesPerPixel = c.colourType == kIndexed ? 1 : c.alpha ? 4 : 3;
        EXPECT_EQ(inflated, std::size_t(c.height) * (c.width * bytesPerPixel + 1)) << c.name;

        // libspng by itself, every check on, to the end of the file.
        spng_ctx* ctx = spng_ctx_new(0);
        ASSERT_NE(ctx, nullptr);
        // The context reads from this buffer without copying it, so the file must stay alive and
        // unchanged until the context is freed.
        spng_set_png_buffer(ctx, file.data(), file.size());
        std::size_t size = 0;
        ASSERT_EQ(spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size), SPNG_OK) << c.name;
        std::vector<std::uint8_t> image(size);
        EXPECT_EQ(spng_decode_image(ctx, image.data(), size, SPNG_FMT_RGBA8, 0), SPNG_OK) << c.name;
        // Decoding the image ends with the pixel data; this call goes on through the chunks behind
        // it up to IEND.
        EXPECT_EQ(spng_decode_chunks(ctx), SPNG_OK) << c.name;
        spng_ctx_free(ctx);
    }
}

// Host-order 16-bit samples in PNG's layout.
std::vector<std::uint8_t> Samples16(const std::vector<std::uint16_t>& samples) {
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// Going from 16 bits to 8 divides by 257, as 65535 / 255 = 257. So 128 gives 0.498 and becomes 0,
// 129 gives 0.502 and becomes 1, and 65406 gives 254.498 and becomes 254.
TEST(PngFile, SixteenBitSamplesAreRoundedNotCut) {
    // Each pair: the 16-bit sample and its 8 bits; v >> 8 would differ at 129, 255, 65406.
    const std::pair<std::uint16_t, std::uint8_t> cases[] = {
        {0, 0},       {128, 0},     {129, 1},     {255, 1},     {32767, 127},
        {32896, 128}, {65406, 254}, {65407, 255}, {65535, 255},
    };
    // Alpha carries the complement of the grey sample, so one row checks the rounding in both
    // places. Since 257 is odd no sample falls exactly on a half, and the complement rounds to 255
    // minus the expected value: 129 gives 1, and 65406 gives 254.
    std::vector<std::uint16_t> greyAlpha;
    for (const auto& [sample, expected] : cases) {
        greyAlpha.push_back(sample);
        greyAlpha.push_back(static_cast<std::uint16_t>(65535 - sample));
    }
    const auto file = test::MakePng(std::size(cases), 1, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 16,
                                    Samples16(greyAlpha));
    const DecodedPicture decoded = DecodePng(file, kMaxPixelImageBytes);
    ASSERT_TRUE(decoded.picture.HasAlpha());
    for (std::size_t x = 0; x < std::size(cases); ++x) {
        // Grey is spread over blue, green and red, so the three bytes must agree.
        const std::uint8_t* bgr = decoded.picture.PixelRow(0) + 3 * x;
        const std::uint8_t expected = cases[x].second;
        EXPECT_EQ(bgr[0], expected) << cases[x].first;
        EXPECT_EQ(bgr[1], expected) << cases[x].first;
        EXPECT_EQ(bgr[2], expected) << cases[x].first;
        EXPECT_EQ(decoded.picture.AlphaRow(0)[x], 255 - expected) << cases[x].first;
    }
}

// Blue 3000 and 3001 both round to 12 in 8 bits, so the key must be compared with the 16-bit
// samples; compared after the reduction, both pixels would turn transparent.
TEST(PngFile, ColourKeyBecomesTransparentAndOnlyIt) {
    // 16-bit RGB, key (1000, 2000, 3000): a pixel one off in blue stays opaque.
    const auto file = test::MakePng(2, 1, SPNG_COLOR_TYPE_TRUECOLOR, 16,
                                    Samples16({1000, 2000, 3000, 1000, 2000, 3001}), [] {
                                        // Static, because the lambda returns its address and
                                        // MakePng uses it after the lambda has ended.
                                        static spng_trns key{};
                                        key.red = 1000;
                                        key.green = 2000;
                                        key.blue = 3000;
                                        return &key;
                                    }());
    const DecodedPicture decoded = DecodePng(file, kMaxPixelImageBytes);
    ASSERT_TRUE(decoded.picture.HasAlpha());
    EXPECT_EQ(decoded.picture.AlphaRow(0)[0], 0);
    EXPECT_EQ(decoded.picture.AlphaRow(0)[1], 255);
}

// A grey key beyond the bit depth is masked to it, as the PNG rules ask: 0x00FF at 1 bit
// is white (1), at 2 bits 3, at 4 bits 15. The file is written with the key in range and
// its tRNS field then set as such writers leave it.
TEST(PngFile, GreyKeyIsMaskedToTheBitDepth) {
    for (const int bits : {1, 2, 4}) {
        SCOPED_TRACE(bits);
        const int white = (1 << bits) - 1;
        // Two pixels, white then black, packed from the top bit.
        const std::vector<std::uint8_t> row{static_cast<std::uint8_t>(white << (8 - bits))};
        // Initialised on the first round only, so the grey value has to be assigned again for each
        // depth.
        static spng_trns key{};
        key.gray = static_cast<std::uint16_t>(white);
        std::vector<std::uint8_t> file =
            test::MakePng(2, 1, SPNG_COLOR_TYPE_GRAYSCALE, bits, row, &key);
        const std::array<std::uint8_t, 4> tRNS{'t', 'R', 'N', 'S'};
        const auto at = std::search(file.begin(), file.end(), tRNS.begin(), tRNS.end());
        ASSERT_NE(at, file.end());
        // The search finds the chunk's type; its data starts 4 bytes later with the 16-bit key,
        // high byte first.
        const auto field = static_cast<std::size_t>(at - file.begin()) + 4;
        file[field] = 0x00;
        file[field + 1] = 0xFF;
        // The key was changed behind the CRC's back, and without this the file would be damaged
        // rather than merely out of range.
        test::FixPngCrc(file, field);
        const Bitmap picture = DecodePng(file, kMaxPixelImageBytes).picture;
        ASSERT_TRUE(picture.HasAlpha());
        EXPECT_EQ(picture.AlphaRow(0)[0], 0);   // white
        EXPECT_EQ(picture.AlphaRow(0)[1], 255); // black
        EXPECT_EQ(picture.PixelRow(0)[0], 255);

        // Read a row at a time, the same.
        const test::TempDir dir;
        test::WriteBytes(dir.File("key.png"), file);
        const ReadOnlyFile opened(dir.File("key.png"));
        PngRowReader rows(opened);
        ASSERT_TRUE(rows.HasAlpha());
        // Room for exactly two pixels, at three colour bytes and one alpha byte each.
        std::uint8_t bgr[6];
        std::uint8_t alpha[2];
        rows.ReadRow(bgr, alpha);
        EXPECT_EQ(alpha[0], 0);
        EXPECT_EQ(alpha[1], 255);
    }
}

// A 1 x 1 file whose IHDR claims another size, its CRC made right.
std::vector<std::uint8_t> ClaimingSize(std::uint32_t width, std::uint32_t height) {
    Bitmap pixel = Bitmap::CreateBlack(1, 1, RowOrder::TopDown, HeaderForm::Info, BmpSource{});
    std::vector<std::uint8_t> file = EncodePng(pixel);
    // Width sits at bytes 16 to 19 and height at 20 to 23, high byte first: 100000 is written as
    // 00 01 86 A0.
    for (int i = 0; i < 4; ++i) {
        file[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        file[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    // With a stale CRC the file could be refused for that, and the claimed size would go untested.
    // The offset may point at any byte of the chunk's type or data, as the other calls show.
    test::FixPngCrc(file, 16);
    return file;
}

std::string RefusalOf(std::span<const std::uint8_t> file, std::size_t maxImageBytes) {
    // Only Error counts as a refusal; an exception of another type passes through and fails the
    // test.
    try {
        DecodePng(file, maxImageBytes);
    } catch (const Error& e) {
        return e.what();
    }
    return "decoded";
}

TEST(PngFile, RefusesWhatCannotBeAPicture) {
    const Bitmap picture = MakeRandomPicture({"", 47, 33, 0, false, 0}, 3);
    const std::vector<std::uint8_t> whole = EncodePng(picture);
    // The start that decoding failures share. The library's own reason comes after it, so the
    // messages are compared by their beginning.
    const std::string bad = Msg::BadPicture("PNG");
    // Sizes count as 24-bit rows padded to 4 bytes: 47 * 3 = 141 becomes 144, and 33 rows take
    // 4752 bytes. A limit of 4751 must refuse the picture, while the last check of this test lets
    // it through at exactly 4752.
    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
        std::size_t maxImageBytes;
        std::string messageStart;
    } cases[] = {
        {"empty", {}, kMaxPixelImageBytes, bad},
        {"signature only", {whole.begin(), whole.begin() + 8}, kMaxPixelImageBytes, bad},
        {"cut in its rows",
         {whole.begin(), whole.begin() + whole.size() / 2},
         kMaxPixelImageBytes,
         bad},
        {"past our cap", ClaimingSize(100000, 100000), kMaxPixelImageBytes,
         Msg::PictureTooLarge("PNG", 100000, 100000)},
        // Within the cap, but a few bytes cannot hold 1.2 GB of rows.
        {"more than its bytes hold", ClaimingSize(20000, 20000), kMaxPixelImageBytes, bad},
        // 24-bit rows of 47 pixels take 144 bytes.
        {"one byte over the limit", whole, 144 * 33 - 1, Msg::PictureTooLarge("PNG", 47, 33)},
    };
    for (const auto& c : cases) {
        const std::string message = RefusalOf(c.file, c.maxImageBytes);
        EXPECT_TRUE(message.starts_with(c.messageStart)) << c.name << ": " << message;
        EXPECT_NE(message, bad) << c.name << ": the library's text should follow ours";
    }
    EXPECT_EQ(RefusalOf(whole, 144 * 33), "decoded");
}

// A PNG from rows given as they are stored: each row's filter byte, then its bytes.
std::vector<std::uint8_t> FramedRows(std::uint32_t width, std::uint32_t height,
                                     std::uint8_t colourType, std::span<const std::uint8_t> rows,
                                     std::span<const std::uint8_t> plte = {},
                                     std::span<const std::uint8_t> trns = {}) {
    // compressBound gives the worst case, so the buffer cannot be too small. compress2 then
    // replaces size with the length actually written, and the stream is cut to it.
    uLongf size = compressBound(rows.size());
    std::vector<std::uint8_t> stream(size);
    EXPECT_EQ(compress2(stream.data(), &size, rows.data(), rows.size(), 6), Z_OK);
    stream.resize(size);
    // The rows are not measured against the header, which lets callers frame a row too many or a
    // byte too few. The bit depth is fixed at 8.
    return FramePng({width, height, 8, colourType}, plte, trns, stream);
}

// The file read a row at a time by libspng: its rows, or its refusal.
std::string ReadByRows(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& pixels) {
    const test::TempDir dir;
    test::WriteBytes(dir.File("rows.png"), file);
    // Opening the reader is inside the try as well, since a file may be refused before its first
    // row. After a refusal, pixels still holds the rows read up to then, so it means something
    // only when the result is "decoded".
    try {
        const ReadOnlyFile opened(dir.File("rows.png"));
        PngRowReader rows(opened);
        std::vector<std::uint8_t> bgr(static_cast<std::size_t>(rows.Width()) * 3);
        std::vector<std::uint8_t> alpha(static_cast<std::size_t>(rows.Width()));
        for (std::int32_t y = 0; y < rows.Height(); ++y) {
            rows.ReadRow(bgr.data(), alpha.data());
            // Colours first, then alpha, row after row: PixelsOf uses the same layout, and the two
            // are compared byte for byte.
            pixels.insert(pixels.end(), bgr.begin(), bgr.end());
            if (rows.HasAlpha())
                pixels.insert(pixels.end(), alpha.begin(), alpha.end());
        }
    } catch (const Error& e) {
        return e.what();
    }
    return "decoded";
}

std::vector<std::uint8_t> PixelsOf(const Bitmap& picture) {
    std::vector<std::uint8_t> pixels;
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        // Rows are copied one by one at their pixel width, so padding and row order in memory do
        // not reach the result.
        pixels.insert(pixels.end(), picture.PixelRow(y), picture.PixelRow(y) + picture.Width() * 3);
        if (picture.HasAlpha())
            pixels.insert(pixels.end(), picture.AlphaRow(y), picture.AlphaRow(y) + picture.Width());
    }
    return pixels;
}

// 8-bit rows without interlace are inflated whole and unfiltered by our own code; libspng
// reading them a row at a time is the reference, for pixels and for refusals alike.
TEST(PngFile, RowsInflatedWholeAreWhatLibspngReadsAndRefuses) {
    constexpr std::uint32_t kWidth = 9, kHeight = 10;
    // 200 entries, 600 bytes, leave the indices from 200 to 255 without a colour.
    const std::vector<std::uint8_t> plte = [] {
        std::vector<std::uint8_t> colours;
        for (int i = 0; i < 200; ++i)
            colours.insert(colours.end(),
                           {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)});
        return colours;
    }();
    // A tRNS chunk may be shorter than the palette: these are the alphas of indices 0 to 2, and
    // the other entries are opaque.
    const std::vector<std::uint8_t> trns{0, 40, 128};
    const struct {
        const char* name;
        std::uint8_t colourType;
        std::size_t channels;
        bool palette;
        bool keyed;
    } kinds[] = {
        {"grey", 0, 1, false, false},           {"RGB", 2, 3, false, false},
        {"indexed", 3, 1, true, false},         {"indexed with tRNS", 3, 1, true, true},
        {"grey and alpha", 4, 2, false, false}, {"RGBA", 6, 4, false, false},
    };
    std::mt19937 random(11);
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::size_t rowBytes = kWidth * kind.channels;
        // Every filter on every row position, the first row included.
        std::vector<std::uint8_t> rows;
        // The filter types run from 0 to 4 in turn, so 10 rows hold each of them twice. A row is
        // stored as its filter byte followed by rowBytes bytes, a step of rowBytes + 1.
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            rows.push_back(static_cast<std::uint8_t>(y % 5));
            for (std::size_t i = 0; i < rowBytes; ++i)
                rows.push_back(static_cast<std::uint8_t>(kind.palette ? random() % 200 : random()));
        }
        // Indices are stored unfiltered whatever the filter, to stay in the palette.
        if (kind.palette)
            for (std::uint32_t y = 0; y < kHeight; ++y)
                rows[y * (rowBytes + 1)] = 0;
        const std::span<const std::uint8_t> palette =
            kind.palette ? std::span<const std::uint8_t>(plte) : std::span<const std::uint8_t>();
        const std::span<const std::uint8_t> alpha =
            kind.keyed ? std::span<const std::uint8_t>(trns) : std::span<const std::uint8_t>();
        // Rows are the only thing that varies between the framed files; the palette and alpha
        // spans view vectors that outlive the loop.
        const auto frame = [&](std::span<const std::uint8_t> r) {
            return FramedRows(kWidth, kHeight, kind.colourType, r, palette, alpha);
        };
        const std::vector<std::uint8_t> good = frame(rows);
        std::vector<std::uint8_t> expected;
        // The reference itself has to decode, otherwise the comparisons below would measure
        // against an incomplete set of pixels.
        ASSERT_EQ(ReadByRows(good, expected), "decoded");
        const DecodedPicture decoded = DecodePng(good, kMaxPixelImageBytes);
        EXPECT_EQ(PixelsOf(decoded.picture), expected);
        EXPECT_EQ(decoded.bitsPerPixel, static_cast<int>(kind.channels) * 8);

        // The same rows with a chunk after them: libspng's path, the same pixels.
        std::vector<std::uint8_t> texted = good;
        // Length 2, the type, a keyword of one letter with its terminating zero, and four bytes
        // kept for the CRC: 14 bytes in all.
        const std::vector<std::uint8_t> text{0, 0, 0, 2, 't', 'E', 'X', 't', 'a', 0, 0, 0, 0, 0};
        // IEND is 12 bytes long, so this puts the chunk right before it. The CRC call then points
        // 10 bytes before IEND, at the first byte of the type.
        texted.insert(texted.end() - 12, text.begin(), text.end());
        test::FixPngCrc(texted, texted.size() - 12 - 10);
        EXPECT_EQ(PixelsOf(DecodePng(texted, kMaxPixelImageBytes).picture), expected);

        std::vector<std::uint8_t> badFilter = rows;
        // Filter types end at 4. The byte belongs to the fourth row; for RGB, with 27 bytes a row,
        // it is at 3 * 28 = 84.
        badFilter[3 * (rowBytes + 1)] = 5;
        std::vector<std::uint8_t> extraRow = rows;
        // The extra row is a copy of the first with its filter byte, so it is valid in itself and
        // only the count is wrong.
        extraRow.insert(extraRow.end(), rows.begin(), rows.begin() + rowBytes + 1);
        const std::vector<std::uint8_t> shortRow(rows.begin(), rows.end() - 1);
        // Where the IDAT chunk begins: 8 bytes of signature and 25 of IHDR, then PLTE and tRNS if
        // present, each with 12 bytes around its data. For the indexed kind with tRNS it is 33 +
        // 612 + 15 = 660.
        const std::size_t idat = 33 + (palette.empty() ? 0 : palette.size() + 12) +
                                 (alpha.empty() ? 0 : alpha.size() + 12);
        std::vector<std::uint8_t> badAdler = good;
        // Counting back from the end, IEND takes 12 bytes and the IDAT's CRC 4, so this is the
        // last byte of the Adler-32. The CRC is renewed so that the checksum inside the stream is
        // the only thing wrong.
        badAdler[badAdler.size() - 12 - 5] ^= 1;
        test::FixPngCrc(badAdler, badAdler.size() - 12 - 5);
        std::vector<std::uint8_t> badCrc = good;
        // The last byte of the IDAT's CRC, just before IEND; this time it is left wrong.
        badCrc[badCrc.size() - 13] ^= 1;
        std::vector<std::uint8_t> badStream = good;
        // Past the chunk's length and type and the 2-byte zlib header. With the CRC renewed, only
        // inflating can notice the change.
        badStream[idat + 8 + 2] ^= 0x40; // the first block's header
        test::FixPngCrc(badStream, idat + 8 + 2);
        const std::vector<std::uint8_t> noEnd(good.begin(), good.end() - 12);
        // The 20 bytes are IEND, the IDAT's CRC and the Adler-32 at the end of the stream.
        const std::vector<std::uint8_t> cut(good.begin(), good.end() - 20);
        const struct {
            const char* name;
            std::vector<std::uint8_t> file;
        } odd[] = {
            {"a filter byte that names none", frame(badFilter)},
            {"a row more than the header says", frame(extraRow)},
            {"a byte short", frame(shortRow)},
            {"a wrong Adler-32", badAdler},
            {"a wrong IDAT CRC", badCrc},
            {"a broken deflate block", badStream},
            {"no IEND", noEnd},
            {"cut in its rows", cut},
        };
        // libspng stops at the last row and lets what follows pass unread: the same
        // refusal, or the same picture.
        for (const auto& c : odd) {
            std::vector<std::uint8_t> byRowsPixels;
            const std::string byRows = ReadByRows(c.file, byRowsPixels);
            // Both sides give either "decoded" or the message, so this compares the outcome and
            // the wording at once. Pixels are compared only where the reference succeeded.
            EXPECT_EQ(RefusalOf(c.file, kMaxPixelImageBytes), byRows) << c.name;
            if (byRows == "decoded") {
                EXPECT_EQ(PixelsOf(DecodePng(c.file, kMaxPixelImageBytes).picture), byRowsPixels)
                    << c.name;
            }
        }
    }
}

// A map: blocks of 16 colours, and one pixel in 20 a 17th, scattered over them.
Bitmap MapPicture(int width, int height) {
    std::mt19937 random(7);
    std::vector<Rgb> colours;
    // With 17 colours the indices no longer fit in 4 bits, so they take a byte each.
    for (int i = 0; i < 17; ++i)
        colours.push_back({int(random() % 256), int(random() % 256), int(random() % 256)});
    // Blocks are 50 pixels square, and the extra one each way covers a remainder. At 1000 x 750
    // there are 21 * 16 = 336 of them, and the pixel at x = 120, y = 60 takes block 1 * 21 + 2 =
    // 23.
    std::vector<int> blocks(static_cast<std::size_t>((width / 50 + 1) * (height / 50 + 1)));
    for (int& block : blocks)
        block = static_cast<int>(random() % 16);
    // Drawn for the whole picture in advance: the strays interrupt the long runs inside the
    // blocks, so the rows do not simply repeat.
    std::vector<bool> stray(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < stray.size(); ++i)
        stray[i] = random() % 20 == 0;
    Bitmap picture =
        Bitmap::CreateBlack(width, height, RowOrder::TopDown, HeaderForm::Info, BmpSource{});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb c =
                stray[std::size_t(y) * std::size_t(width) + std::size_t(x)]
                    ? colours[16]
                    : colours[std::size_t(blocks[std::size_t(y / 50 * (width / 50 + 1) + x / 50)])];
            std::uint8_t* bgr = picture.PixelRow(y) + 3 * x;
            bgr[0] = std::uint8_t(c.Blue);
            bgr[1] = std::uint8_t(c.Green);
            bgr[2] = std::uint8_t(c.Red);
        }
    return picture;
}

// What a one-pass writer holds, in memory.
class HeldPieces final : public PngPieceStore {
public:
    void Append(std::span<const std::uint8_t> bytes) override {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    }
    // The range must lie within what has been appended; nothing here checks it.
    void ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes) const override {
        std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.size(),
                    bytes.begin());
    }

private:
    std::vector<std::uint8_t> m_bytes;
};

std::vector<std::uint8_t> WrittenInOnePass(const Bitmap& picture, std::int32_t bandRows) {
    // The stores are declared before the writer, so they are destroyed after it.
    HeldPieces indexed, trueColour;
    PngOnePassWriter writer(picture.Width(), picture.Height(), false, 4, indexed, trueColour);
    PngOnePassWriter::Band work;
    // Bands go through in order from the top, each gathered, settled, deflated and stored before
    // the next, with one work object reused throughout. For 750 rows in bands of 200 the counts
    // are 200, 200, 200 and 150.
    for (std::int32_t first = 0; first < picture.Height(); first += bandRows) {
        const std::int32_t count = std::min(bandRows, picture.Height() - first);
        writer.Gather(picture, first, count, work);
        writer.Settle(work);
        writer.Deflate(picture, first, count, first, work);
        writer.Store(first, count, work);
    }
    const test::TempDir dir;
    FileReplacement file(dir.File("p.png"));
    // Finish comes once, after the last band is stored, and the replacement is committed before
    // the file is read back under its name.
    writer.Finish(file);
    file.Commit();
    return test::ReadBytes(dir.File("p.png"));
}

// A palette's indices repeat far back, where zlib's usual search gives up: they come
// within 5 % of zlib's best, whole or in bands.
TEST(PngFile, APaletteIsDeflatedNearlyAsSmallAsZlibsBest) {
    const Bitmap map = MapPicture(1000, 750);
    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
    } cases[] = {
        {"whole", EncodePng(map)},
        {"in one pass, in bands", WrittenInOnePass(map, 200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t inflated = 0;
        ASSERT_EQ(InflateIdat(c.file, inflated), "");
        // The rows buffer gets its exact size from the first inflation, which also proved the
        // chunk lengths, so this walk can rely on them.
        std::vector<std::uint8_t> stream, rows(inflated);
        for (std::size_t at = 8; at + 12 <= c.file.size(); at += 12 + Be32(&c.file[at]))
            if (std::memcmp(&c.file[at + 4], "IDAT", 4) == 0)
                stream.insert(stream.end(), &c.file[at + 8], &c.file[at + 8] + Be32(&c.file[at]));
        uLongf size = rows.size();
        ASSERT_EQ(uncompress(rows.data(), &size, stream.data(), stream.size()), Z_OK);
        ASSERT_EQ(rows[0], 0); // a palette's, unfiltered
        std::vector<std::uint8_t> best(compressBound(rows.size()));
        uLongf bestSize = best.size();
        // The reference packs the very same filtered rows at zlib's highest level, so the sizes
        // differ only by how well the deflating was done, not by filters or chunk overhead.
        ASSERT_EQ(compress2(best.data(), &bestSize, rows.data(), rows.size(), 9), Z_OK);
        EXPECT_LE(double(stream.size()), 1.05 * double(bestSize));
        EXPECT_EQ(PixelsOf(DecodePng(c.file, kMaxPixelImageBytes).picture), PixelsOf(map));
    }
}

TEST(PngFile, AnEmptyPictureIsNotWritten) {
    try {
        // Reached without an exception, the next line records a failure. The message is compared
        // whole, so here nothing may follow the text.
        EncodePng(Bitmap());
        ADD_FAILURE() << "written";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), Msg::CannotEncode("PNG"));
    }
}

} // namespace
} // namespace rindel
