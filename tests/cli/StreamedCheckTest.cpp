// check reading a picture in bands tells what reading it whole tells, byte for byte:
// run in this process, with bands of a few rows.
#include "cli/StreamedCheck.h"
#include "cli/Commands.h"
#include "cli/StreamedPaint.h"
#include "formats/FormatFixtures.h"
#include "formats/Formats.h"
#include "support/BmpBuilder.h"
#include "support/Fixtures.h"
#include "support/PngBytes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rindel {
namespace {

using test::BmpBuilder;
using test::TempDir;

// Above the 1024 pixels under which nothing streams.
constexpr int kWidth = 37;
// 37 * 29 = 1073 pixels, just over that limit. Bands of 4 rows also leave a last band of a single
// row, as 29 = 7 * 4 + 1.
constexpr int kHeight = 29;

// Two kept colours, colours near them and many far ones, several with equal counts, so
// that the order of the most frequent and their ties matter.
Rgb ColourAt(int x, int y) {
    // At (0, 5) the sum is 15, and 15 % 11 = 4, so the pixel is far; its blue is 55 % 24 * 10 =
    // 70. Blue takes at most 24 values, so far colours repeat and their counts can tie.
    if ((x * 7 + y * 3) % 11 == 4)
        return {90, 200, (x * 5 + y * 11) % 24 * 10}; // far
    Rgb c = x < 18 ? Rgb{200, 30, 30} : Rgb{30, 30, 200};
    // 9 off in one channel lies between the two tolerances tested: stray at 0, within reach of the
    // kept colour at 12.
    if ((x + y) % 5 == 0)
        c.Green += 9; // near
    return c;
}

// Fully clear or fully opaque, nothing between: (5, 1) gives 7 % 7 = 0 and is clear, (1, 0) is
// opaque.
std::uint8_t AlphaAt(int x, int y) {
    return static_cast<std::uint8_t>((x + 2 * y) % 7 == 0 ? 0 : 255);
}

std::vector<std::uint8_t> Bmp(bool topDown, bool alpha) {
    BmpBuilder builder = alpha ? BmpBuilder().HeaderSize(56).BitCount(32).Compression(3).Masks(
                                     {0xFF0000, 0xFF00, 0xFF, 0xFF000000})
                               : BmpBuilder();
    // A negative height marks a BMP whose rows are stored from the top down.
    builder.Size(kWidth, topDown ? -kHeight : kHeight);
    for (int i = 0; i < kHeight; ++i) {
        // Row i of the file is picture row 28 - i when stored bottom-up, so both orders hold the
        // same picture and differ only in how it is read.
        const int y = topDown ? i : kHeight - 1 - i;
        std::vector<std::uint8_t> row;
        for (int x = 0; x < kWidth; ++x) {
            const Rgb c = ColourAt(x, y);
            // Blue, green, red, then alpha is the byte order that the masks above describe for a
            // little-endian 32-bit pixel.
            row.insert(row.end(),
                       {std::uint8_t(c.Blue), std::uint8_t(c.Green), std::uint8_t(c.Red)});
            if (alpha)
                row.push_back(AlphaAt(x, y));
        }
        builder.Row(row);
    }
    return builder.Build();
}

std::vector<std::uint8_t> Png(bool alpha) {
    const Bitmap picture = alpha ? test::MakeAlphaPicture(kWidth, kHeight, ColourAt, AlphaAt)
                                 : test::MakePicture(kWidth, kHeight, ColourAt);
    return EncodePicture(picture, PictureFormat::Png);
}

// The bytes come from a function so that a fixture is built when its turn comes in the test, not
// while the program's static data is set up.
struct Fixture {
    const char* name;
    std::function<std::vector<std::uint8_t>()> bytes;
};

const Fixture kFixtures[] = {
    {"BMP bottom-up", [] { return Bmp(false, false); }},
    {"BMP top-down", [] { return Bmp(true, false); }},
    {"BMP with alpha", [] { return Bmp(false, true); }},
    {"BMP, rows missing at the end",
     [] {
         std::vector<std::uint8_t> bytes = Bmp(false, false);
         // Five rows and 7 bytes go, so the data ends inside a row. Stored bottom-up, it is the
         // top of the picture that is missing.
         bytes.resize(bytes.size() - 5 * Bitmap::StrideFor(kWidth) - 7);
         return bytes;
     }},
    {"PNG", [] { return Png(false); }},
    {"PNG with alpha", [] { return Png(true); }},
    {"PNG cut in its rows",
     [] {
         std::vector<std::uint8_t> bytes = Png(false);
         bytes.resize(bytes.size() * 2 / 3);
         return bytes;
     }},
    {"PNG with a broken row",
     [] {
         std::vector<std::uint8_t> bytes = Png(false);
         // XOR with a value other than zero is sure to change the byte, whatever the encoder wrote
         // there.
         bytes[bytes.size() / 2] ^= 0x5A;
         return bytes;
     }},
};

struct Outcome {
    int status = -1;
    std::string out, err;
    // Status and both outputs take part, so results match only when every word told is the same.
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "status " << o.status << ", out \"" << o.out << "\", err \"" << o.err << "\"";
}

Outcome Check(const std::string& path, const std::string& tolerance, bool streamed,
              std::int32_t bandRows) {
    // The settings belong to the whole process, so the old ones are kept here and put back below;
    // otherwise one run would decide how the next one reads.
    const cli::StreamSettings old = cli::SetStreamSettings({streamed ? 0 : UINT64_MAX, 0});
    const std::int32_t oldRows = cli::SetCheckBandRows(bandRows);
    cli::CheckOptions options;
    // The two base colours of ColourAt, so only its near and far pixels can be stray.
    options.keeps = {"200,30,30", "30,30,200"};
    options.tolerance = tolerance;
    options.inputs = {path};
    // Capturing starts just before the command and ends right after it, so the outcome holds only
    // what the command prints.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Outcome outcome;
    outcome.status = cli::RunCheck(options);
    outcome.out = testing::internal::GetCapturedStdout();
    outcome.err = testing::internal::GetCapturedStderr();
    cli::SetCheckBandRows(oldRows);
    cli::SetStreamSettings(old);
    return outcome;
}

TEST(StreamedCheck, TellsWhatTheWholePictureTells) {
    for (const Fixture& fixture : kFixtures) {
        TempDir dir;
        const std::string path = dir.File("in");
        test::WriteBytes(path, fixture.bytes());
        for (const char* tolerance : {"0", "12"})
            for (const std::int32_t bandRows : {1, 4, 0}) {
                SCOPED_TRACE(std::string(fixture.name) + ", tolerance " + tolerance +
                             ", bands of " + std::to_string(bandRows));
                // Read whole with the same tolerance and band setting, this is the reference; the
                // two runs differ only in the streaming setting.
                const Outcome whole = Check(path, tolerance, false, bandRows);
                EXPECT_EQ(Check(path, tolerance, true, bandRows), whole);
                // Every fixture has stray colours to tell, or a failure.
                EXPECT_EQ(whole.status, 1);
                // Guards the comparison above, which two silent runs would also satisfy.
                EXPECT_FALSE(whole.out.empty() && whole.err.empty());
            }
    }
}

} // namespace
} // namespace rindel
