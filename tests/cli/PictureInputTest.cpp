/*
 * Writes BMP files to a scratch folder, decodes each one through LoadBmpFile and through
 * PictureInput, and compares the two results as strings. Outcome turns a decoded picture or a
 * thrown Error into one string, so pictures and refusals pass through the same comparison. Rgb24
 * and CutBy make intact and truncated inputs, with sizes on both sides of the change from reading
 * whole to reading in place.
 */
#include "cli/PictureInput.h"

#include "core/Error.h"
#include "files/ReadOnlyFile.h"
#include "formats/BmpReader.h"
#include "support/BmpBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rindel::cli {
namespace {

// Every byte of a picture, its alpha plane included, or the refusal's message.
std::string Outcome(const std::function<Bitmap()>& decode) {
    try {
        const Bitmap picture = decode();
        // The size and the alpha mark come first, so pictures with equal bytes but another shape
        // still differ: a 5 by 3 picture without alpha starts with "5x3:" and goes on with 45
        // colour bytes.
        std::string bytes = std::to_string(picture.Width()) + "x" +
                            std::to_string(picture.Height()) + (picture.HasAlpha() ? "a:" : ":");
        for (std::int32_t y = 0; y < picture.Height(); ++y) {
            // Only width * 3 bytes of a row are taken, which keeps any padding after the pixels
            // out of the comparison.
            bytes.append(reinterpret_cast<const char*>(picture.PixelRow(y)),
                         static_cast<std::size_t>(picture.Width()) * 3);
            if (picture.HasAlpha())
                bytes.append(reinterpret_cast<const char*>(picture.AlphaRow(y)),
                             static_cast<std::size_t>(picture.Width()));
        }
        return bytes;
    } catch (const Error& error) {
        // A picture's string starts with a digit, so this prefix cannot be mistaken for one.
        return std::string("refused: ") + error.what();
    }
}

std::vector<std::uint8_t> Rgb24(std::int32_t width, std::int32_t height) {
    test::BmpBuilder builder;
    builder.Size(width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
        // Wraps at 256: byte 40 of row 0 is 280 - 256 = 24. Each row is shifted by 13 from the one
        // before, so a row read from the wrong place shows.
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(y) * 13);
        builder.Row(row);
    }
    return builder.Build();
}

// The cut must not be larger than the file, or the unsigned size wraps. Cutting 7 bytes from a 5
// by 3 picture, whose rows take 16 bytes, leaves 9 bytes of the last stored row: three pixels of
// five.
std::vector<std::uint8_t> CutBy(std::vector<std::uint8_t> bytes, std::size_t cut) {
    bytes.resize(bytes.size() - cut);
    return bytes;
}

// A small file is read whole when opened and decoded from memory, a larger one where
// it lies: either way the picture, or the refusal, is the one the BMP reader gives
// the file.
TEST(PictureInput, AFileReadWholeGivesWhatTheReaderGivesIt) {
    const std::vector<std::uint8_t> runLength = test::BmpBuilder()
                                                    .Size(4, 3)
                                                    .BitCount(8)
                                                    .Compression(1)
                                                    .Palette({{0, 0, 0}, {255, 0, 0}, {7, 8, 9}})
                                                    .Pixels({4, 1, 0, 0, 2, 2, 2, 0, 0, 1})
                                                    .Build();
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool refused;
    } cases[] = {
        {"odd width, padded rows", Rgb24(5, 3), false},
        {"rows cut short", CutBy(Rgb24(5, 3), 7), false},
        {"run-length codes cut short", CutBy(runLength, 3), false},
        {"alpha",
         test::BmpBuilder().Size(2, 1).BitCount(32).Row({0, 0, 0, 0x80, 9, 8, 7, 0x10}).Build(),
         false},
        {"pixels past the end", test::BmpBuilder().Size(2, 2).OffBits(4000).Row({1, 2, 3}).Build(),
         false},
        {"a depth of 7 bits", test::BmpBuilder().BitCount(7).Row({1, 2, 3}).Build(), true},
        {"too large", test::BmpBuilder().Size(1 << 20, 1 << 20).Build(), true},
        {"the largest read whole", Rgb24(150, 144), false}, // 65,142 bytes
        {"the smallest read where it lies", Rgb24(150, 145), false},
        {"the smallest cut short", CutBy(Rgb24(150, 145), 100), false},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.File("in.bmp");
        test::WriteBytes(path, c.bytes);
        // Both decoders get the same path, so a message that names the file reads the same from
        // both.
        const std::string expected = Outcome([&] { return LoadBmpFile(ReadOnlyFile(path)); });
        // The input is opened inside the callback, so a refusal on opening is caught as an outcome
        // too.
        const std::string got = Outcome([&] { return PictureInput(path).Decode().picture; });
        EXPECT_EQ(got, expected) << c.name;
        // Equal strings alone would also pass if both sides refused a file that should decode.
        EXPECT_EQ(expected.rfind("refused: ", 0) == 0, c.refused) << c.name << ": " << expected;
    }
}

} // namespace
} // namespace rindel::cli
