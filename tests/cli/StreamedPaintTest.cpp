// Pictures streamed in bands give the very file that reading them whole gives, and
// fail as it fails: run in this process, with bands of a few rows.
#include "cli/StreamedPaint.h"
#include "cli/Commands.h"
#include "core/Messages.h"
#include "files/ReadOnlyFile.h"
#include "formats/BmpWriter.h"
#include "formats/FileNames.h"
#include "formats/FormatFixtures.h"
#include "formats/Formats.h"
#include "formats/PictureFile.h"
#include "support/BmpBuilder.h"
#include "support/Fixtures.h"
#include "support/PngBytes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rindel {
namespace {

namespace fs = std::filesystem;
using test::BmpBuilder;
using test::ReadBytes;
using test::TempDir;

// Above the 1024 pixels under which EncodePng tries both its forms; rows of 111
// bytes, padded.
constexpr int kWidth = 37;
constexpr int kHeight = 29;

// Two kept colours side by side with a blend between them, colours near each, and a
// few far ones: every fill, snap and edge choice has work to do.
Rgb ColourAt(int x, int y) {
    if ((x * 7 + y * 3) % 11 == 4)
        return {90, 200, 90}; // far
    Rgb c = x < 18 ? Rgb{200, 30, 30} : x > 18 ? Rgb{30, 30, 200} : Rgb{115, 30, 115};
    if ((x + y) % 5 == 0)
        c.Green += 9; // near
    return c;
}

std::uint8_t AlphaAt(int x, int y) {
    return static_cast<std::uint8_t>((x + 2 * y) % 7 == 0 ? 0 : 40 * y);
}

// Sixteen colours, for the indexed depths; index i is ColourAt's for some pixels.
std::vector<Rgb> Palette(int entries) {
    std::vector<Rgb> palette;
    for (int i = 0; i < entries; ++i)
        palette.push_back(ColourAt(i % kWidth, i / kWidth));
    return palette;
}

struct Fixture {
    const char* name;
    std::function<std::vector<std::uint8_t>()> bytes;
};

// Stored rows from the file's first, as a file of that order holds them.
BmpBuilder Rows(BmpBuilder builder, bool topDown,
                const std::function<std::vector<std::uint8_t>(int y)>& row) {
    builder.Size(kWidth, topDown ? -kHeight : kHeight);
    for (int i = 0; i < kHeight; ++i)
        builder.Row(row(topDown ? i : kHeight - 1 - i));
    return builder;
}

std::vector<std::uint8_t> Rgb24Row(int y) {
    std::vector<std::uint8_t> row;
    for (int x = 0; x < kWidth; ++x) {
        const Rgb c = ColourAt(x, y);
        row.insert(row.end(), {std::uint8_t(c.Blue), std::uint8_t(c.Green), std::uint8_t(c.Red)});
    }
    return row;
}

std::vector<std::uint8_t> IndexedRow(int y, int bits) {
    std::vector<std::uint8_t> row((kWidth * bits + 7) / 8);
    for (int x = 0; x < kWidth; ++x) {
        const int index = (x * 5 + y * 3) % (1 << std::min(bits, 4));
        row[x * bits / 8] |= std::uint8_t(index << (8 - bits - x * bits % 8));
    }
    return row;
}

std::vector<std::uint8_t> Row565(int y) {
    std::vector<std::uint8_t> row;
    for (int x = 0; x < kWidth; ++x) {
        const Rgb c = ColourAt(x, y);
        const unsigned v = (c.Red >> 3) << 11 | (c.Green >> 2) << 5 | c.Blue >> 3;
        row.insert(row.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    }
    return row;
}

// 32-bit rows with an alpha mask; alpha(x, y) gives each pixel's.
std::function<std::vector<std::uint8_t>(int)> RowBgra(std::function<std::uint8_t(int, int)> alpha) {
    return [alpha](int y) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < kWidth; ++x) {
            const Rgb c = ColourAt(x, y);
            row.insert(row.end(), {std::uint8_t(c.Blue), std::uint8_t(c.Green), std::uint8_t(c.Red),
                                   alpha(x, y)});
        }
        return row;
    };
}

BmpBuilder Bgra() {
    return BmpBuilder().HeaderSize(56).BitCount(32).Compression(3).Masks(
        {0xFF0000, 0xFF00, 0xFF, 0xFF000000});
}

const Fixture kFixtures[] = {
    {"24-bit bottom-up", [] { return Rows(BmpBuilder(), false, Rgb24Row).Build(); }},
    {"24-bit top-down", [] { return Rows(BmpBuilder(), true, Rgb24Row).Build(); }},
    {"24-bit core header",
     [] { return Rows(BmpBuilder().HeaderSize(12), false, Rgb24Row).Build(); }},
    {"24-bit, rows missing at the end",
     [] {
         std::vector<std::uint8_t> bytes = Rows(BmpBuilder(), false, Rgb24Row).Build();
         bytes.resize(bytes.size() - 5 * Bitmap::StrideFor(kWidth) - 7);
         return bytes;
     }},
    {"8-bit",
     [] {
         return Rows(BmpBuilder().BitCount(8).Palette(Palette(16)), false,
                     [](int y) { return IndexedRow(y, 8); })
             .Build();
     }},
    {"4-bit top-down",
     [] {
         return Rows(BmpBuilder().BitCount(4).Palette(Palette(16)), true,
                     [](int y) { return IndexedRow(y, 4); })
             .Build();
     }},
    {"1-bit",
     [] {
         return Rows(BmpBuilder().BitCount(1).Palette(Palette(2)), false,
                     [](int y) { return IndexedRow(y, 1); })
             .Build();
     }},
    {"16-bit 5-6-5",
     [] {
         return Rows(BmpBuilder().BitCount(16).Compression(3).Masks({0xF800, 0x07E0, 0x001F}),
                     false, Row565)
             .Build();
     }},
    {"32-bit with alpha", [] { return Rows(Bgra(), false, RowBgra(AlphaAt)).Build(); }},
    {"32-bit top-down with alpha", [] { return Rows(Bgra(), true, RowBgra(AlphaAt)).Build(); }},
    // Zeros mean no alpha: the file has none, though every band's own rows say nothing.
    {"32-bit, alpha all zero",
     [] { return Rows(Bgra(), false, RowBgra([](int, int) { return 0; })).Build(); }},
    // The first bands read have only zeros, a later one has alpha: all have it.
    {"32-bit, alpha only near the top",
     [] {
         return Rows(Bgra(), false, RowBgra([](int x, int y) { return y < 2 ? 50 * x : 0; }))
             .Build();
     }},
};

// Many colours, for a result of more than a palette holds.
Rgb NoisyAt(int x, int y) {
    Rgb c = ColourAt(x, y);
    c.Blue = (c.Blue + x * 5 + y * 11) % 256;
    return c;
}

std::vector<std::uint8_t> PngOf(const Bitmap& picture) {
    return EncodePicture(picture, PictureFormat::Png);
}

// Samples in PNG's own layout, for the depths our encoder never writes.
std::vector<std::uint8_t> SamplesPng(int colourType, int bitDepth, int channels) {
    std::vector<std::uint8_t> image;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgb c = NoisyAt(x, y);
            const int values[4] = {c.Red, c.Green, c.Blue, AlphaAt(x, y)};
            for (int k = 0; k < channels; ++k) {
                const int v = channels <= 2 && k == 0 ? c.Green : values[channels == 2 ? 3 : k];
                if (bitDepth == 16) {
                    const std::uint16_t wide = static_cast<std::uint16_t>(v * 257 + x % 3);
                    image.insert(image.end(), {std::uint8_t(wide), std::uint8_t(wide >> 8)});
                } else {
                    image.push_back(static_cast<std::uint8_t>(v));
                }
            }
        }
    return test::MakePng(kWidth, kHeight, colourType, bitDepth, image);
}

const Fixture kPngFixtures[] = {
    {"PNG of few colours (a palette)",
     [] { return PngOf(test::MakePicture(kWidth, kHeight, ColourAt)); }},
    {"PNG RGB", [] { return PngOf(test::MakePicture(kWidth, kHeight, NoisyAt)); }},
    {"PNG RGBA", [] { return PngOf(test::MakeAlphaPicture(kWidth, kHeight, NoisyAt, AlphaAt)); }},
    {"PNG RGBA of 16 bits", [] { return SamplesPng(6, 16, 4); }},
    {"PNG grey and alpha", [] { return SamplesPng(4, 8, 2); }},
    {"PNG grey of 16 bits", [] { return SamplesPng(0, 16, 1); }},
};

// While it lives, every picture streams, in bands of bandRows rows, a PNG result holding
// held bytes of its compressed rows in memory; or none does.
class Streaming {
public:
    explicit Streaming(bool on, std::int32_t bandRows = 3, std::uint64_t held = UINT64_MAX)
        : m_old(cli::SetStreamSettings({on ? 0 : UINT64_MAX, bandRows, held})) {}
    ~Streaming() { cli::SetStreamSettings(m_old); }
    Streaming(const Streaming&) = delete;
    Streaming& operator=(const Streaming&) = delete;

private:
    cli::StreamSettings m_old;
};

struct Mode {
    const char* name;
    std::function<int(const std::string& in, const std::string& out)> run;
};

cli::FillOptions Fill(std::vector<std::string> flags, const std::string& in,
                      const std::string& out) {
    cli::FillOptions options;
    options.fill = "255,0,255";
    options.keeps = {"200,30,30", "30,30,200"};
    options.output = out;
    options.inputs = {in};
    for (const std::string& flag : flags) {
        if (flag == "listed")
            options.listed = true;
        else if (flag == "snap")
            options.snap = true;
        else if (flag == "edges")
            options.edges = true;
        else
            options.tolerance = flag;
    }
    return options;
}

int Remap(bool edges, const std::string& in, const std::string& out) {
    cli::PaintOptions options;
    options.keeps = {"200,30,30", "30,30,200", "90,200,90"};
    options.edges = edges;
    options.output = out;
    options.inputs = {in};
    return cli::RunRemap(options);
}

const Mode kModes[] = {
    {"exact fill", [](auto& in, auto& out) { return cli::RunFill(Fill({}, in, out)); }},
    {"listed fill", [](auto& in, auto& out) { return cli::RunFill(Fill({"listed"}, in, out)); }},
    {"near fill", [](auto& in, auto& out) { return cli::RunFill(Fill({"12"}, in, out)); }},
    {"near fill, snapped",
     [](auto& in, auto& out) {
         return cli::RunFill(Fill({"12", "snap"}, in, out));
     }},
    {"near fill, snapped at edges",
     [](auto& in, auto& out) {
         return cli::RunFill(Fill({"120", "snap", "edges"}, in, out));
     }},
    {"remap", [](auto& in, auto& out) { return Remap(false, in, out); }},
    {"remap at edges", [](auto& in, auto& out) { return Remap(true, in, out); }},
    {"convert", [](auto& in, auto& out) { return cli::RunConvert(in, out); }},
};

// What a run left: its status and message, and every file of the folder with its bytes.
struct Outcome {
    int status = -1;
    std::string err;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "status " << o.status << ", \"" << o.err << "\", files";
    for (const auto& [name, bytes] : o.files)
        *os << ' ' << name << " (" << bytes.size() << " bytes)";
}

Outcome Collect(const TempDir& dir, int status, std::string err) {
    Outcome outcome{status, std::move(err), {}};
    for (const std::string& name : dir.Names())
        outcome.files.emplace_back(name, ReadBytes(dir.File(name)));
    return outcome;
}

// Runs once reading whole and once streamed, each in a folder of its own made by
// setup, and gives both outcomes with the folders' names taken out of the messages.
template <typename Run>
std::pair<Outcome, Outcome> WholeAndStreamed(const std::function<void(const TempDir&)>& setup,
                                             Run run, std::int32_t bandRows = 3,
                                             std::uint64_t held = UINT64_MAX) {
    Outcome outcomes[2];
    for (const bool streamed : {false, true}) {
        TempDir dir;
        setup(dir);
        const Streaming streaming(streamed, bandRows, held);
        testing::internal::CaptureStderr();
        const int status = run(dir);
        std::string err = testing::internal::GetCapturedStderr();
        for (std::size_t at; (at = err.find(dir.Path().string())) != std::string::npos;)
            err.replace(at, dir.Path().string().size(), "DIR");
        outcomes[streamed] = Collect(dir, status, std::move(err));
    }
    return {outcomes[0], outcomes[1]};
}

// A PNG result's rows are deflated a band at a time: its pixels, palette and chunks
// before the rows are the whole picture's, the bytes of the rows' stream may differ.
void ExpectSamePng(const std::vector<std::uint8_t>& streamed,
                   const std::vector<std::uint8_t>& whole) {
    const DecodedPicture a = DecodePicture(streamed), b = DecodePicture(whole);
    EXPECT_EQ(test::PixelsOf(a.picture), test::PixelsOf(b.picture));
    EXPECT_EQ(a.picture.HasAlpha(), b.picture.HasAlpha());
    if (a.picture.HasAlpha() && b.picture.HasAlpha()) {
        EXPECT_EQ(test::AlphasOf(a.picture), test::AlphasOf(b.picture));
    }
    EXPECT_EQ(a.bitsPerPixel, b.bitsPerPixel);
    // Signature, IHDR, then PLTE and tRNS when there are: everything before the IDAT.
    const auto idat = [](const std::vector<std::uint8_t>& png) {
        const std::string text(png.begin(), png.end());
        return std::vector<std::uint8_t>(png.begin(), png.begin() + text.find("IDAT") - 4);
    };
    EXPECT_EQ(idat(streamed), idat(whole));
}

TEST(StreamedPaint, GivesTheResultOfTheWholePicturesPath) {
    std::vector<std::pair<const Fixture*, std::string>> inputs;
    for (const Fixture& fixture : kFixtures)
        inputs.emplace_back(&fixture, "in.bmp");
    for (const Fixture& fixture : kPngFixtures)
        inputs.emplace_back(&fixture, "in.png");
    for (const auto& [fixture, inName] : inputs) {
        const std::vector<std::uint8_t> bytes = fixture->bytes();
        for (const char* outName : {"out.bmp", "out.png"}) {
            for (const Mode& mode : kModes) {
                for (const std::int32_t bandRows : {1, 3, 16}) {
                    SCOPED_TRACE(std::string(fixture->name) + " to " + outName + ", " + mode.name +
                                 ", bands of " + std::to_string(bandRows));
                    const auto [whole, streamed] = WholeAndStreamed(
                        [&](const TempDir& dir) { test::WriteBytes(dir.File(inName), bytes); },
                        [&](const TempDir& dir) {
                            return mode.run(dir.File(inName), dir.File(outName));
                        },
                        bandRows);
                    ASSERT_EQ(whole.status, 0) << whole.err;
                    ASSERT_EQ(whole.files.size(), 2u);
                    if (std::string(outName) == "out.bmp") {
                        EXPECT_EQ(streamed, whole);
                        continue;
                    }
                    EXPECT_EQ(streamed.status, whole.status);
                    EXPECT_EQ(streamed.err, whole.err);
                    ASSERT_EQ(streamed.files.size(), 2u);
                    EXPECT_EQ(streamed.files[0], whole.files[0]); // the input
                    ExpectSamePng(streamed.files[1].second, whole.files[1].second);
                }
            }
        }
    }
}

// A PNG result takes a palette or not, and how many bits an index, only by the colours
// of every row: one colour more in the last row changes the form of all the rows
// before. Held in memory or spilled to a temporary file from the first band on, in
// bands of every size, the result is the whole picture's.
TEST(StreamedPaint, APngResultOnTheEdgeOfAPaletteAsTheWholePicturesPath) {
    constexpr int kW = 64, kH = 40;
    // Colour n of a few hundred, each unlike the others.
    const auto colour = [](int n) { return Rgb{n % 256, (n * 7) % 256, n / 256 * 100 + 20}; };
    // Colours 0 to count - 1 spread over the picture, and colour count, a new one, at
    // the last pixel, or those below that are not yet met there.
    const auto upTo = [&](int count, bool oneMoreLast) {
        return [=](int x, int y) {
            if (oneMoreLast && x == kW - 1 && y == kH - 1)
                return colour(count);
            return colour((x * 7 + y * 13) % count);
        };
    };
    // Each colour's own alpha, some of them 0.
    const auto alphaOf = [](int count) {
        return [=](int x, int y) {
            const int n = (x * 7 + y * 13) % count;
            return static_cast<std::uint8_t>(n % 5 == 0 ? 0 : n % 3 * 100 + 55);
        };
    };
    const auto png = [](Bitmap picture) { return [picture] { return PngOf(picture); }; };
    const auto bmp = [](Bitmap picture) {
        return [picture] {
            const TempDir dir;
            SaveBmpFile(picture, dir.File("p.bmp"));
            return ReadBytes(dir.File("p.bmp"));
        };
    };
    const struct {
        const char* name;
        const char* in;
        std::function<std::vector<std::uint8_t>()> bytes;
        int bitsPerPixel; // of the result
    } cases[] = {
        {"256 colours", "p.png", png(test::MakePicture(kW, kH, upTo(256, false))), 8},
        {"a 257th in the last pixel", "p.png", png(test::MakePicture(kW, kH, upTo(256, true))), 24},
        // True colour filters each row against the one above.
        {"rows like the one above, a 257th in the last pixel", "p.png",
         png(test::MakePicture(
             kW, kH,
             [](int x, int y) {
                 return x == kW - 1 && y == kH - 1 ? Rgb{1, 2, 3} : Rgb{x * 4, 100 + y % 4, 50};
             })),
         24},
        {"a 17th in the last pixel", "p.png", png(test::MakePicture(kW, kH, upTo(16, true))), 8},
        {"a 5th in the last pixel", "p.png", png(test::MakePicture(kW, kH, upTo(4, true))), 4},
        {"a 3rd in the last pixel", "p.png", png(test::MakePicture(kW, kH, upTo(2, true))), 2},
        {"alpha, 256 colours, transparent ones among them", "p.png",
         png(test::MakeAlphaPicture(kW, kH, upTo(256, false), alphaOf(256))), 8},
        {"alpha, a 257th in the last pixel", "p.png",
         png(test::MakeAlphaPicture(kW, kH, upTo(256, true), alphaOf(256))), 32},
        {"a bottom-up BMP, a 257th in the last pixel", "p.bmp",
         bmp(test::MakePicture(kW, kH, upTo(256, true))), 24},
        {"a bottom-up BMP, a 17th in the last pixel", "p.bmp",
         bmp(test::MakePicture(kW, kH, upTo(16, true))), 8},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> bytes = c.bytes();
        for (const std::int32_t bandRows : {1, 3, 16, 100}) {
            for (const std::uint64_t held : {UINT64_MAX, std::uint64_t{0}}) {
                SCOPED_TRACE(std::string(c.name) + ", bands of " + std::to_string(bandRows) +
                             (held ? ", in memory" : ", spilled"));
                const auto [whole, streamed] = WholeAndStreamed(
                    [&](const TempDir& dir) { test::WriteBytes(dir.File(c.in), bytes); },
                    [&](const TempDir& dir) {
                        return cli::RunConvert(dir.File(c.in), dir.File("out.png"));
                    },
                    bandRows, held);
                ASSERT_EQ(whole.status, 0) << whole.err;
                ASSERT_EQ(streamed.status, 0) << streamed.err;
                ASSERT_EQ(streamed.files.size(), 2u);
                EXPECT_EQ(DecodePicture(whole.files[0].second).bitsPerPixel, c.bitsPerPixel);
                ExpectSamePng(streamed.files[0].second, whole.files[0].second);
            }
        }
    }
}

// A PNG result's compressed rows that cannot be spilled or written, the disk full: the
// whole picture's message, no result, nothing left beside it.
TEST(StreamedPaint, AFullDiskWhileSpillingLeavesNoResult) {
    const struct {
        const char* name;
        Rgb (*colourAt)(int, int);
    } inputs[] = {{"a palette", ColourAt}, {"true colour", NoisyAt}};
    for (const auto& input : inputs) {
        const std::vector<std::uint8_t> bytes = PngOf(test::MakePicture(300, 200, input.colourAt));
        for (const std::uint64_t held : {UINT64_MAX, std::uint64_t{0}}) {
            SCOPED_TRACE(std::string(input.name) + (held ? ", in memory" : ", spilled"));
            const auto [whole, streamed] = WholeAndStreamed(
                [&](const TempDir& dir) { test::WriteBytes(dir.File("p.png"), bytes); },
                [&](const TempDir& dir) {
                    const test::FileSizeLimit limit(400);
                    return cli::RunConvert(dir.File("p.png"), dir.File("out.png"));
                },
                3, held);
            EXPECT_EQ(whole.status, cli::kExitFailed);
            EXPECT_NE(whole.err, "");
            EXPECT_EQ(streamed, whole);
            ASSERT_EQ(streamed.files.size(), 1u);
            EXPECT_EQ(streamed.files[0].second, bytes);
        }
    }
}

// In place with a backup: the backup holds the file's bytes, the file its result.
TEST(StreamedPaint, InPlaceWithABackupAsTheWholePicturesPath) {
    for (const char* name : {"24-bit bottom-up", "8-bit", "32-bit with alpha"}) {
        SCOPED_TRACE(name);
        const auto fixture =
            std::find_if(std::begin(kFixtures), std::end(kFixtures),
                         [&](const Fixture& f) { return f.name == std::string(name); });
        const std::vector<std::uint8_t> bytes = fixture->bytes();
        const auto [whole, streamed] = WholeAndStreamed(
            [&](const TempDir& dir) {
                test::WriteBytes(dir.File("p.bmp"), bytes);
                fs::create_hard_link(dir.File("p.bmp"), dir.File("other-name.bmp"));
            },
            [](const TempDir& dir) {
                cli::FillOptions options = Fill({"12", "snap", "edges"}, dir.File("p.bmp"), "");
                options.inPlace = true;
                options.backup = true;
                return cli::RunFill(options);
            });
        ASSERT_EQ(whole.status, 0) << whole.err;
        EXPECT_EQ(streamed, whole);
        std::map<std::string, std::vector<std::uint8_t>> files(streamed.files.begin(),
                                                               streamed.files.end());
        ASSERT_EQ(files.size(), 3u);
        EXPECT_EQ(files[BackupName("p.bmp")], bytes);
        EXPECT_NE(files["p.bmp"], bytes);
        EXPECT_EQ(files["other-name.bmp"], files["p.bmp"]);
    }
}

// A BMP cut short in its rows: told as the whole picture's path tells it, and in place
// refused before anything is written, backup and all, unless allowed.
TEST(StreamedPaint, ABmpCutShortIsNotReplacedUnlessAllowed) {
    const std::vector<std::uint8_t> bytes = kFixtures[3].bytes();
    ASSERT_EQ(std::string(kFixtures[3].name), "24-bit, rows missing at the end");
    const struct {
        const char* name;
        bool inPlace;
        bool allowed;
        std::string err;
        std::size_t files;
    } cases[] = {
        {"in place", true, false, "DIR/p.bmp: " + Msg::MissingRowsNotReplaced(6) + "\n", 1},
        {"in place, allowed", true, true, "DIR/p.bmp: " + Msg::MissingRowsFilled(6) + "\n", 2},
        {"to a new file", false, false, "DIR/p.bmp: " + Msg::MissingRowsFilled(6) + "\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [whole, streamed] = WholeAndStreamed(
            [&](const TempDir& dir) { test::WriteBytes(dir.File("p.bmp"), bytes); },
            [&](const TempDir& dir) {
                cli::FillOptions options =
                    Fill({}, dir.File("p.bmp"), c.inPlace ? "" : dir.File("out.bmp"));
                options.inPlace = c.inPlace;
                options.backup = c.inPlace;
                options.allowMissingRows = c.allowed;
                return cli::RunFill(options);
            });
        EXPECT_EQ(whole.status, c.files == 1 ? cli::kExitFailed : cli::kExitOk);
        EXPECT_EQ(whole.err, c.err);
        ASSERT_EQ(whole.files.size(), c.files);
        EXPECT_EQ(streamed, whole);
        const std::map<std::string, std::vector<std::uint8_t>> files(whole.files.begin(),
                                                                     whole.files.end());
        EXPECT_EQ(files.at("p.bmp") == bytes, !(c.inPlace && c.allowed));
    }
}

// A write that fails part-way (a file size limit, as a full disk) and a result that
// cannot be made: the same message, the target untouched, no stray file; a backup
// already taken stays, as it does when the whole picture is read.
TEST(StreamedPaint, AFailurePartWayLeavesNoResultAndTheSameMessage) {
    // 1-bit in, 24-bit out: the result is the larger.
    const std::vector<std::uint8_t> bytes = kFixtures[6].bytes();
    const std::size_t resultBytes = 54 + Bitmap::StrideFor(kWidth) * kHeight;
    ASSERT_LT(bytes.size(), resultBytes / 2);
    const struct {
        const char* name;
        bool inPlace;
        std::string output;
        rlim_t limit;
    } cases[] = {
        {"to a new file, the disk full", false, "out.bmp", resultBytes / 2},
        {"in place with a backup, the disk full", true, "", resultBytes / 2},
        {"to a folder that is not there", false, "missing/out.bmp", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [whole, streamed] = WholeAndStreamed(
            [&](const TempDir& dir) { test::WriteBytes(dir.File("p.bmp"), bytes); },
            [&](const TempDir& dir) {
                cli::FillOptions options =
                    Fill({}, dir.File("p.bmp"), c.output.empty() ? "" : dir.File(c.output));
                options.inPlace = c.inPlace;
                options.backup = c.inPlace;
                std::optional<test::FileSizeLimit> limit;
                if (c.limit)
                    limit.emplace(c.limit);
                return cli::RunFill(options);
            });
        EXPECT_EQ(whole.status, cli::kExitFailed);
        EXPECT_NE(whole.err, "");
        EXPECT_EQ(streamed, whole);
        const auto picture = std::find_if(streamed.files.begin(), streamed.files.end(),
                                          [](const auto& f) { return f.first == "p.bmp"; });
        ASSERT_NE(picture, streamed.files.end());
        EXPECT_EQ(picture->second, bytes);
    }
}

// An animated PNG's rows are its first frame only: it is read whole, refused in place
// with nothing written, and told of when written elsewhere, as the whole picture's path
// does.
TEST(StreamedPaint, AnAnimatedPngIsReadWhole) {
    const std::vector<Rgb> frames = {{200, 30, 30}, {30, 30, 200}, {90, 200, 90}};
    const std::vector<std::uint8_t> bytes = test::MakeAnimatedPng(kWidth, kHeight, frames);
    for (const bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "in place" : "to a new file");
        const auto [whole, streamed] = WholeAndStreamed(
            [&](const TempDir& dir) { test::WriteBytes(dir.File("p.png"), bytes); },
            [&](const TempDir& dir) {
                cli::FillOptions options =
                    Fill({}, dir.File("p.png"), inPlace ? "" : dir.File("out.png"));
                options.inPlace = inPlace;
                options.backup = inPlace;
                return cli::RunFill(options);
            });
        EXPECT_EQ(whole.status, inPlace ? cli::kExitFailed : cli::kExitOk);
        EXPECT_EQ(whole.err,
                  "DIR/p.png: " +
                      (inPlace ? Msg::CannotOverwriteFrames(3) : Msg::FirstFrameOnly(3)) + "\n");
        ASSERT_EQ(whole.files.size(), inPlace ? 1u : 2u);
        EXPECT_EQ(whole.files.back(), (std::pair{std::string("p.png"), bytes}));
        EXPECT_EQ(streamed, whole);
    }
}

// --memory holds what a streamed picture takes, not the whole picture: a 6 MB picture
// in 4 MB.
TEST(StreamedPaint, TheMemoryBudgetHoldsTheBandsOnly) {
    const auto [whole, streamed] = WholeAndStreamed(
        [](const TempDir& dir) {
            SaveBmpFile(test::MakePicture(2000, 1000, NoisyAt), dir.File("p.bmp"));
        },
        [](const TempDir& dir) {
            cli::FillOptions options = Fill({}, dir.File("p.bmp"), dir.File("out.bmp"));
            options.memoryMiB = 4;
            return cli::RunFill(options);
        });
    EXPECT_EQ(whole.status, cli::kExitFailed);
    EXPECT_EQ(whole.err, "DIR/p.bmp: " + Msg::OutOfResources() + "\n");
    EXPECT_EQ(streamed.status, cli::kExitOk) << streamed.err;
    EXPECT_EQ(streamed.files.size(), 2u);
}

// A PNG whose rows fail in a later band: cut short, or a checksum wrong at the end of
// its rows. The same message, no result, the target untouched. A fill's result has a
// palette, found by reading the whole input first; a conversion's has too many colours,
// found in the first rows, and the failure is met while the result is written.
TEST(StreamedPaint, APngFailingInALaterBandLeavesNothing) {
    const std::vector<std::uint8_t> good = kPngFixtures[1].bytes();
    std::vector<std::uint8_t> badCrc = good;
    const std::string text(good.begin(), good.end());
    badCrc[text.find("IEND") - 5] ^= 0x40; // the IDAT's CRC
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } inputs[] = {
        {"cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() * 3 / 4)},
        {"a wrong checksum", badCrc},
    };
    for (const auto& input : inputs) {
        for (const int way : {0, 1, 2}) {
            const bool inPlace = way == 1, convert = way == 2;
            SCOPED_TRACE(std::string(input.name) + (convert   ? ", converted"
                                                    : inPlace ? ", in place"
                                                              : ", to a new file"));
            const auto [whole, streamed] = WholeAndStreamed(
                [&](const TempDir& dir) { test::WriteBytes(dir.File("p.png"), input.bytes); },
                [&](const TempDir& dir) {
                    if (convert)
                        return cli::RunConvert(dir.File("p.png"), dir.File("out.png"));
                    cli::FillOptions options =
                        Fill({}, dir.File("p.png"), inPlace ? "" : dir.File("out.png"));
                    options.inPlace = inPlace;
                    options.backup = inPlace;
                    return cli::RunFill(options);
                },
                2);
            EXPECT_EQ(whole.status, cli::kExitFailed);
            EXPECT_NE(whole.err, "");
            EXPECT_EQ(streamed, whole);
            ASSERT_EQ(streamed.files.size(), 1u);
            EXPECT_EQ(streamed.files[0].second, input.bytes);
        }
    }
}

// Grey around (128, 128, 128), no two rows alike: hundreds of colours, every one within
// 40 of it, so that a PNG result takes no palette and is seen through twice.
Rgb GreysAt(int x, int y) {
    if (x == 5 && y == 5)
        return {0, 255, 0}; // far, for the first run to fill
    return {108 + (x * 7 + y) % 41, 108 + (x + y * 5) % 41, 108 + (x * 3 + y * 11) % 41};
}

// In place, run again over its own result, every way the bands can go: nothing is
// written, the backup of the first run stays, as the whole picture's path leaves them,
// and each says so. No band is left out of the look: one pixel to change in the last
// row is written.
TEST(StreamedPaint, AnInPlaceResultThatChangesNothingIsNotWritten) {
    const auto onePixelLast = [](Bitmap picture) {
        std::uint8_t* last = picture.PixelRow(picture.Height() - 1);
        last[3 * (picture.Width() - 1)] ^= 0x55;
        return picture;
    };
    const struct {
        const char* name;
        const char* file;
        std::function<std::vector<std::uint8_t>()> bytes;
        std::vector<std::string> flags; // of the fill; "remap": a remap at edges
        std::vector<std::string> keeps; // none: the fill's own
        bool lastPixelChanged = false;  // the second run's input has one pixel more to paint
    } cases[] = {
        {"24-bit", "p.bmp", kFixtures[0].bytes, {"12", "snap", "edges"}, {}},
        {"32-bit top-down with alpha", "p.bmp", kFixtures[9].bytes, {}, {}},
        {"PNG RGBA", "p.png", kPngFixtures[2].bytes, {"12", "snap"}, {}},
        {"PNG of few colours, remapped", "p.png", kPngFixtures[0].bytes, {"remap"}, {}},
        {"PNG of many colours, near",
         "p.png",
         [] { return PngOf(test::MakePicture(kWidth, kHeight, GreysAt)); },
         {"40"},
         {"128,128,128"}},
        {"24-bit, the last pixel to paint", "p.bmp", kFixtures[0].bytes, {}, {}, true},
        {"PNG RGBA, the last pixel to paint", "p.png", kPngFixtures[2].bytes, {"12"}, {}, true},
        {"PNG of many colours, the last pixel to paint",
         "p.png",
         [] { return PngOf(test::MakePicture(kWidth, kHeight, GreysAt)); },
         {"40"},
         {"128,128,128"},
         true},
    };
    for (const auto& c : cases) {
        for (const std::int32_t bandRows : {1, 3, 100}) {
            SCOPED_TRACE(std::string(c.name) + ", bands of " + std::to_string(bandRows));
            const auto run = [&](const std::string& path) {
                const bool remap = !c.flags.empty() && c.flags[0] == "remap";
                if (remap) {
                    cli::PaintOptions options;
                    options.keeps = {"200,30,30", "30,30,200", "90,200,90"};
                    options.edges = true;
                    options.inPlace = options.backup = true;
                    options.inputs = {path};
                    return cli::RunRemap(options);
                }
                cli::FillOptions options = Fill(c.flags, path, "");
                if (!c.keeps.empty())
                    options.keeps = c.keeps;
                options.inPlace = options.backup = true;
                return cli::RunFill(options);
            };
            std::vector<bool> kept; // the file where it was, neither replaced nor written
            const auto [whole, streamed] = WholeAndStreamed(
                [&](const TempDir& dir) {
                    const std::string path = dir.File(c.file);
                    test::WriteBytes(path, c.bytes());
                    ASSERT_EQ(run(path), 0);
                    if (c.lastPixelChanged) {
                        const DecodedPicture done = DecodePicture(ReadBytes(path));
                        WritePicture(onePixelLast(done.picture), path,
                                     std::string(c.file).ends_with(".png") ? PictureFormat::Png
                                                                           : PictureFormat::Bmp);
                    }
                },
                [&](const TempDir& dir) {
                    const std::string path = dir.File(c.file);
                    const std::optional<FileIdentity> before = IdentityAt(path);
                    const int status = run(path);
                    kept.push_back(IdentityAt(path) == before);
                    return status;
                },
                bandRows);
            ASSERT_EQ(whole.status, 0) << whole.err;
            EXPECT_EQ(streamed.status, 0) << streamed.err;
            EXPECT_EQ(whole.err, c.lastPixelChanged ? ""
                                                    : "DIR/" + std::string(c.file) + ": " +
                                                          Msg::UnchangedNotWritten() + "\n");
            EXPECT_EQ(streamed.err, whole.err);
            EXPECT_EQ(kept, std::vector<bool>(2, !c.lastPixelChanged));
            // The picture, then its backup.
            ASSERT_EQ(whole.files.size(), 2u);
            ASSERT_EQ(streamed.files.size(), 2u);
            EXPECT_EQ(streamed.files[1], whole.files[1]);
            if (std::string(c.file).ends_with(".bmp") || !c.lastPixelChanged)
                EXPECT_EQ(streamed.files[0], whole.files[0]);
            else
                ExpectSamePng(streamed.files[0].second, whole.files[0].second);
        }
    }
}

} // namespace
} // namespace rindel
