// rindel-cli's near colours: fill with a tolerance and snapping, remap, check, and
// palette results, run over pictures made here.
#include "cli/CliRun.h"
#include "core/ColourDistance.h"
#include "core/Messages.h"
#include "formats/Formats.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace rindel {
namespace {

using test::CliRun;
using test::ReadBytes;
using test::RunCli;
using test::TempDir;

// The colour that --fill 255,0,255 asks for. No input row below contains it, so where it stands in
// an expected row the pixel was painted and cannot have come through unchanged.
const Rgb kMagenta{255, 0, 255};

// Takes first by value, so the option lists that many cases share are not changed. The order is
// kept and calls can nest: the command's own word has to stay in front, and the file names are
// joined on last.
std::vector<std::string> Joined(std::vector<std::string> first,
                                const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// One row of the colours given, as a PNG.
void WriteRow(const std::string& path, const std::vector<Rgb>& pixels) {
    // With a height of 1, x alone indexes the pixels, so a decoded result can be compared straight
    // with the vector that describes it.
    const Bitmap picture = test::MakePicture(static_cast<int>(pixels.size()), 1,
                                             [&](int x, int) { return pixels[x]; });
    test::WriteBytes(path, EncodePicture(picture, PictureFormat::Png));
}

// Compares by decoded colour and not by file bytes, so a PNG with a palette and one without count
// as equal when their pixels are.
std::vector<Rgb> PixelsIn(const std::string& path) {
    return test::PixelsOf(DecodePicture(ReadBytes(path)).picture);
}

// PNG stores chunk lengths with the highest byte first: 0, 0, 1, 2 gives 258. Each shifted byte is
// widened first, because a byte of 128 or more, promoted to int and shifted by 24, would run into
// the sign bit. The caller must have four bytes at p.
std::uint32_t BigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The colours of a PNG's PLTE chunk, in their order; none when it has no PLTE.
std::vector<Rgb> PaletteOf(const std::vector<std::uint8_t>& png) {
    std::vector<Rgb> palette;
    // The first chunk follows the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the
    // data and a 4-byte CRC, so at least 12 bytes must remain before the length and type are read.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = BigEndian32(&png[at]);
        const std::string type(png.begin() + at + 4, png.begin() + at + 8);
        // A PLTE counts when it lies wholly inside the file and holds whole triples. A length of
        // 12 gives four colours, read from the bytes at + 8 to at + 19.
        if (type == "PLTE" && at + 12 + length <= png.size() && length % 3 == 0) {
            for (std::size_t i = 0; i < length; i += 3)
                palette.push_back({png[at + 8 + i], png[at + 9 + i], png[at + 10 + i]});
            break;
        }
        // Widened before the addition, so that where std::size_t has 64 bits a length near the
        // 32-bit limit cannot wrap round and send the walk backwards. A chunk with 9 bytes of data
        // moves at on by 21.
        at += 12 + std::size_t{length};
    }
    return palette;
}

// Grey 10 kept: 11 is near by every metric at 3, 12 by channel (2) and CIEDE2000, black
// by CIEDE2000 only (the dark greys look alike), 100 by none.
const Rgb kGrey{10, 10, 10}, kGrey11{11, 11, 11}, kGrey12{12, 12, 12}, kBlack{0, 0, 0},
    kGrey100{100, 100, 100};
// Two kept reds 20 apart: 10 lies halfway, 15 nearer the second, 3 nearer the first.
const Rgb kRedA{0, 0, 0}, kRedB{20, 0, 0}, kHalfway{10, 0, 0}, kNearB{15, 0, 0}, kNearA{3, 0, 0},
    kFar{200, 200, 200};
// A red | blend | blue edge; the blend is nearest the kept purple.
const Rgb kRed{255, 0, 0}, kBlend{130, 0, 125}, kBlue{0, 0, 255}, kPurple{128, 0, 128};

// Each case is a set of options, a row of input pixels and the row that must come out, pixel for
// pixel. The distances are asserted first, so that a change in a metric is reported there and not
// as a puzzling wrong colour further down.
TEST(NearColoursCli, FillAndRemapGiveEachPixelTheColourTheOptionsSay) {
    // The fixture tells the metrics apart only if these hold.
    ASSERT_LE(ColourDistance(kGrey, kGrey12, ColourMetric::Ciede2000), 3);
    ASSERT_LE(ColourDistance(kGrey, kBlack, ColourMetric::Ciede2000), 3);
    // The channels differ by 10, well over the tolerance of 3. This is what separates the channel
    // case, where black is filled, from the CIEDE2000 case, where it is kept.
    ASSERT_GT(ColourDistance(kGrey, kBlack, ColourMetric::Channel), 3);
    ASSERT_GT(ColourDistance(kGrey, kGrey100, ColourMetric::Ciede2000), 3);
    // The blend is 2, 0 and 3 away from purple by channel, but 125, 0 and 125 away from red. A
    // plain snap therefore has to choose purple, although no purple pixel is in the picture.
    ASSERT_LT(ColourDistance(kBlend, kPurple, ColourMetric::Rgb),
              ColourDistance(kBlend, kRed, ColourMetric::Rgb));
    // Red is 125 away in two channels and blue 130. With --edges the choice lies between these two
    // neighbours, and this small lead is why red is expected.
    ASSERT_LT(ColourDistance(kBlend, kRed, ColourMetric::Rgb),
              ColourDistance(kBlend, kBlue, ColourMetric::Rgb));

    const std::vector<Rgb> greys = {kGrey, kGrey11, kGrey12, kBlack, kGrey100};
    // At a tolerance of 12 the first three are near a kept red, and the grey of 200 is not. A fill
    // paints that last one, while remap still gives it the nearer kept colour, 20,0,0.
    const std::vector<Rgb> reds = {kHalfway, kNearB, kNearA, kFar};
    const std::vector<Rgb> edge = {kRed, kBlend, kBlue};
    // Names no metric, so the cases that add none also pin the default: their results are the same
    // as with --metric rgb.
    const std::vector<std::string> fill = {"fill", "--fill", "255,0,255"};
    const std::vector<std::string> keepGrey = {"--keep", "10,10,10", "--tolerance", "3"};
    // The order matters for the halfway pixel, which is 10 from both colours: here the tie goes to
    // 0,0,0. One case below gives the same two colours the other way round and expects 20,0,0 for
    // that pixel.
    const std::vector<std::string> keepAB = {"--keep", "0,0,0", "--keep", "20,0,0"};
    // Purple is kept but appears in no pixel of the edge row. That is how a snap that looks at the
    // neighbours can be told from one that takes the nearest kept colour.
    const std::vector<std::string> keepEdge = {"--keep",  "255,0,0", "--keep",
                                               "0,0,255", "--keep",  "128,0,128"};
    const Rgb m = kMagenta;
    const struct {
        std::vector<std::string> args;
        std::vector<Rgb> picture;
        std::vector<Rgb> result;
    } cases[] = {
        {Joined(fill, keepGrey), greys, {kGrey, kGrey11, m, m, m}},
        {Joined(fill, Joined(keepGrey, {"--metric", "rgb"})), greys, {kGrey, kGrey11, m, m, m}},
        {Joined(fill, Joined(keepGrey, {"--metric", "channel"})),
         greys,
         {kGrey, kGrey11, kGrey12, m, m}},
        {Joined(fill, Joined(keepGrey, {"--metric", "ciede2000"})),
         greys,
         {kGrey, kGrey11, kGrey12, kBlack, m}},
        {Joined(fill, {"--keep", "10,10,10", "--tolerance", "2.5"}),
         greys,
         {kGrey, kGrey11, m, m, m}},
        {Joined(fill, {"--keep", "10,10,10"}), greys, {kGrey, m, m, m, m}},
        // Near pixels stay as they are, or take their nearest kept colour: the first
        // kept one on a tie.
        {Joined(fill, Joined(keepAB, {"--tolerance", "12"})), reds, {kHalfway, kNearB, kNearA, m}},
        {Joined(fill, Joined(keepAB, {"--tolerance", "12", "--snap"})),
         reds,
         {kRedA, kRedB, kRedA, m}},
        {Joined(fill, {"--keep", "20,0,0", "--keep", "0,0,0", "--tolerance", "12", "--snap"}),
         reds,
         {kRedB, kRedB, kRedA, m}},
        // Beside a kept colour, --edges takes one of the neighbours' kept colours.
        {Joined(fill, Joined(keepEdge, {"--tolerance", "200", "--snap"})),
         edge,
         {kRed, kPurple, kBlue}},
        {Joined(fill, Joined(keepEdge, {"--tolerance", "200", "--snap", "--edges"})),
         edge,
         {kRed, kRed, kBlue}},
        // remap: every pixel, however far.
        {Joined({"remap"}, keepAB), reds, {kRedA, kRedB, kRedA, kRedB}},
        {Joined({"remap"}, keepEdge), edge, {kRed, kPurple, kBlue}},
        {Joined({"remap", "--edges"}, keepEdge), edge, {kRed, kRed, kBlue}},
        {{"remap", "--keep", "10,10,10", "--keep", "100,100,100"},
         greys,
         {kGrey, kGrey, kGrey, kGrey, kGrey100}},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so an out.png left by an earlier one cannot pass for this
        // result.
        TempDir dir;
        WriteRow(dir.File("in.png"), c.picture);
        const CliRun run =
            RunCli(dir, Joined(c.args, {"-j", "2", "-o", dir.File("out.png"), dir.File("in.png")}));
        const std::string shown = testing::PrintToString(c.args);
        // Stops the test on failure, since without a successful run there may be no out.png for
        // the checks below to decode.
        ASSERT_EQ(run.status, 0) << shown << run.err;
        EXPECT_EQ(run.err, "") << shown;
        EXPECT_EQ(PixelsIn(dir.File("out.png")), c.result) << shown;
        // With -o the input has to come through the run unchanged.
        EXPECT_EQ(PixelsIn(dir.File("in.png")), c.picture) << shown;
    }
}

// A tolerance of 0 is the exact fill, whatever else is asked; so is the metric alone.
TEST(NearColoursCli, ToleranceZeroWritesTheBytesOfTheExactFill) {
    TempDir dir;
    // Grey 11 and the blend are close to other colours but equal to no kept one. If a variant
    // matched even slightly loosely, or snapped, the bytes would differ from the exact fill's.
    WriteRow(dir.File("in.png"), {kGrey, kGrey11, kBlack, kGrey100, kRed, kBlend});
    const std::vector<std::string> fill = {"fill",     "--fill", "255,0,255", "--keep",
                                           "10,10,10", "--keep", "255,0,0"};
    // The reference run uses none of the near options. Its whole output file is compared, so a
    // difference in the header or the padding would show as well as one in a pixel.
    const CliRun exact =
        RunCli(dir, Joined(fill, {"-o", dir.File("exact.bmp"), dir.File("in.png")}));
    ASSERT_EQ(exact.status, 0) << exact.err;
    const auto expected = ReadBytes(dir.File("exact.bmp"));
    // The zero is written in two ways, and the last variant gives a metric with no tolerance at
    // all. The one with --edges carries --snap too, because --edges without it is refused.
    const std::vector<std::string> variants[] = {
        {"--tolerance", "0"},
        {"--tolerance", "0.000", "--snap"},
        {"--tolerance", "0", "--snap", "--edges", "--metric", "channel"},
        {"--metric", "ciede2000"},
    };
    for (const auto& variant : variants) {
        // Otherwise a run that wrote nothing would be compared with the file of the variant before
        // it. On the first pass there is no such file, and remove accepts that.
        std::filesystem::remove(dir.File("near.bmp"));
        const CliRun run = RunCli(
            dir, Joined(Joined(fill, variant), {"-o", dir.File("near.bmp"), dir.File("in.png")}));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadBytes(dir.File("near.bmp")), expected) << testing::PrintToString(variant);
    }
}

// The summary line of a picture with strays: its path, the number of stray pixels and the number
// of different stray colours, parted by tabs. A path followed by 15 and 12 means 15 pixels in 12
// colours.
std::string StrayLine(const std::string& path, int pixels, int colours) {
    return path + "\t" + std::to_string(pixels) + "\t" + std::to_string(colours) + "\n";
}

// One colour below a summary line, set off by a leading tab: 60,0,0 found three times gives a tab,
// "60,0,0", a tab, "3" and a line break.
std::string ColourLine(const Rgb& colour, int pixels) {
    return "\t" + std::to_string(colour.Red) + "," + std::to_string(colour.Green) + "," +
           std::to_string(colour.Blue) + "\t" + std::to_string(pixels) + "\n";
}

// Four inputs go to four workers, and the report must still follow the command line. The large
// picture stands first, so a report written in order of completion would tend to come out wrong.
TEST(NearColoursCli, CheckListsStrayColoursInTheOrderOfTheInputs) {
    TempDir dir;
    // 1000 x 1000 of kept grey, but for its first row: twelve stray reds, 60 three times,
    // 61 twice, 50 to 59 once. Read first, it is the last to be done.
    std::vector<Rgb> strays = {{60, 0, 0}, {60, 0, 0}, {60, 0, 0}, {61, 0, 0}, {61, 0, 0}};
    // Added from 59 down to 50, while the report is expected to run upwards from 50. Colours of
    // equal count must therefore be put in order by value and not by where they were met.
    for (int red = 59; red >= 50; --red)
        strays.push_back({red, 0, 0});
    // The first 15 pixels of the top row are stray and the others are exactly the kept grey, so
    // the counts for this picture are the same with a tolerance and without.
    const Bitmap big = test::MakePicture(1000, 1000, [&](int x, int y) {
        return y == 0 && x < static_cast<int>(strays.size()) ? strays[x] : kGrey;
    });
    test::WriteBytes(dir.File("big.png"), EncodePicture(big, PictureFormat::Png));
    WriteRow(dir.File("clean.png"), {kGrey, kGrey11, kGrey});
    WriteRow(dir.File("one.png"), {kGrey, {200, 0, 0}});
    test::WriteText(dir.File("bad.bmp"), "not a picture at all");
    // Taken once the inputs are written. check must leave the folder as it was, and this list is
    // compared again after the runs below.
    const std::vector<std::string> names = dir.Names();

    const std::vector<std::string> check = {"check", "--keep", "10,10,10", "-j", "4"};
    const CliRun run =
        RunCli(dir, Joined(check, {"--tolerance", "2", dir.File("big.png"), dir.File("clean.png"),
                                   dir.File("bad.bmp"), dir.File("one.png")}));
    // Both causes of status 1 are present here, stray colours and an input that cannot be read.
    // The cases below take them one at a time.
    EXPECT_EQ(run.status, 1);
    // The summary counts all 12 colours, but ten lines follow it: the two commonest, then the
    // eight lowest of those seen once. The reds 58 and 59 are counted and not listed.
    std::string expected = StrayLine(dir.File("big.png"), 15, 12) + ColourLine({60, 0, 0}, 3) +
                           ColourLine({61, 0, 0}, 2);
    for (int red = 50; red < 58; ++red)
        expected += ColourLine({red, 0, 0}, 1);
    // clean.png adds nothing between the two, since a picture without strays has no line. The
    // unreadable bad.bmp stands before this input and must not keep it from being checked.
    expected += StrayLine(dir.File("one.png"), 1, 1) + ColourLine({200, 0, 0}, 1);
    EXPECT_EQ(run.out, expected);
    // Failures go to standard error alone, so the report on standard output can be read by another
    // program.
    EXPECT_EQ(run.err, dir.File("bad.bmp") + ": " + Msg::BadBitmap() + "\n");

    // Status 0 means no strays, 1 strays or an unreadable input, and 2 options that were refused
    // before any picture was checked. The second case also shows that one file may be named twice.
    const struct {
        std::vector<std::string> args; // after check's options
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"--tolerance", "2", dir.File("clean.png")}, 0, "", ""},
        {{"--tolerance", "1.8", dir.File("clean.png"), dir.File("clean.png")}, 0, "", ""},
        // Without the tolerance grey 11 is stray.
        {{dir.File("clean.png")},
         1,
         StrayLine(dir.File("clean.png"), 1, 1) + ColourLine(kGrey11, 1),
         ""},
        {{"--metric", "channel", "--tolerance", "1", dir.File("one.png")},
         1,
         StrayLine(dir.File("one.png"), 1, 1) + ColourLine({200, 0, 0}, 1),
         ""},
        {{"--tolerance", "2", dir.File("clean.png"), dir.File("missing.png")},
         1,
         "",
         dir.File("missing.png") + ": " +
             Msg::FileOpen(dir.File("missing.png"), Msg::SystemText(ENOENT)) + "\n"},
        {{"--tolerance", "x", dir.File("one.png")},
         2,
         "",
         "rindel-cli: " + Msg::BadTolerance("x") + "\n"},
    };
    for (const auto& c : cases) {
        const CliRun again = RunCli(dir, Joined(check, c.args));
        EXPECT_EQ(again.status, c.status) << again.err;
        EXPECT_EQ(again.out, c.out);
        EXPECT_EQ(again.err, c.err);
    }
    EXPECT_EQ(dir.Names(), names); // nothing written

    // Standard output that fills up part-way is told.
    const CliRun full = RunCli(dir, Joined(check, {dir.File("big.png")}), {.fileSizeLimit = 100});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.out, expected.substr(0, 100));
    EXPECT_EQ(full.err, "rindel-cli: " + Msg::StreamWrite() + "\n");
}

TEST(NearColoursCli, IndexedWritesTheKeptColoursInTableOrderAsThePalette) {
    // The third pixel is the one colour that is not kept. A fill paints it, and remap turns it
    // black, so each result uses only colours that the palette holds.
    const std::vector<Rgb> picture = {kBlue, kBlack, {7, 8, 9}, kRed};
    // The palette must follow this order, with the fill colour after it. The last case puts red in
    // front of the list, which names red again: it stays first and gets no second entry.
    const std::vector<std::string> keeps = {"--keep", "0,0,255", "--keep",
                                            "0,0,0",  "--keep",  "255,0,0"};
    const struct {
        std::vector<std::string> args;
        std::vector<Rgb> palette;
        std::vector<Rgb> result;
    } cases[] = {
        {Joined({"fill", "--fill", "255,0,255"}, keeps),
         {kBlue, kBlack, kRed, kMagenta},
         {kBlue, kBlack, kMagenta, kRed}},
        // A fill colour that is kept takes no second entry.
        {Joined({"fill", "--fill", "0,0,0"}, keeps),
         {kBlue, kBlack, kRed},
         {kBlue, kBlack, kBlack, kRed}},
        {Joined({"remap"}, keeps), {kBlue, kBlack, kRed}, {kBlue, kBlack, kBlack, kRed}},
        {Joined({"remap", "--keep", "255,0,0"}, keeps),
         {kRed, kBlue, kBlack},
         {kBlue, kBlack, kBlack, kRed}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteRow(dir.File("in.png"), picture);
        // Kept because the in-place run replaces in.png. These bytes are fed to standard input and
        // are what the backup has to match.
        const auto original = ReadBytes(dir.File("in.png"));
        const std::string shown = testing::PrintToString(c.args);
        // To a file, to standard output, and over the input with its backup.
        const CliRun toFile = RunCli(
            dir, Joined(c.args, {"--indexed", "-o", dir.File("out.png"), dir.File("in.png")}));
        ASSERT_EQ(toFile.status, 0) << shown << toFile.err;
        // The input string is built from a range and not from a pointer, so the zero bytes in a
        // PNG do not end it early.
        const CliRun toStream = RunCli(dir, Joined(c.args, {"--indexed", "-o", "-", "-"}),
                                       {.input = std::string(original.begin(), original.end())});
        ASSERT_EQ(toStream.status, 0) << shown << toStream.err;
        // Has to be the last of the three runs, as it overwrites the input that the first one
        // reads.
        const CliRun inPlace = RunCli(
            dir, Joined(c.args, {"--indexed", "--in-place", "--backup", dir.File("in.png")}));
        ASSERT_EQ(inPlace.status, 0) << shown << inPlace.err;
        for (const auto& bytes :
             {ReadBytes(dir.File("out.png")),
              std::vector<std::uint8_t>(toStream.out.begin(), toStream.out.end()),
              ReadBytes(dir.File("in.png"))}) {
            // The palette is read from the file's own bytes, because decoding gives plain colours
            // and would hide a wrong order of entries.
            EXPECT_EQ(PaletteOf(bytes), c.palette) << shown;
            EXPECT_EQ(test::PixelsOf(DecodePicture(bytes).picture), c.result) << shown;
        }
        // The backup must be the input byte for byte, not the picture encoded again.
        EXPECT_EQ(ReadBytes(dir.File("in_backup.png")), original);
    }
}

// Status 2 marks requests that the options alone rule out, and status 1 those that show themselves
// once an input has been read. Either way both inputs keep their bytes and no file is added.
TEST(NearColoursCli, IndexedResultsThatCannotBeWrittenAreRefused) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / "out");
    WriteRow(dir.File("in.png"), {kGrey, kGrey11, kRed});
    test::WriteBytes(
        dir.File("in.bmp"),
        EncodePicture(test::MakePicture(1, 1, [](int, int) { return kGrey; }), PictureFormat::Bmp));
    std::string many;
    // Gives 257 different colours: 0,0,0 to 255,0,0, then 0,1,0. They have to differ, since a
    // repeated colour takes no entry, and with the kept grey and the fill colour they make 259,
    // more than the 256 a palette can hold.
    for (int i = 0; i < 257; ++i)
        many += std::to_string(i % 256) + "," + std::to_string(i / 256) + ",0\r\n";
    test::WriteText(dir.File("many.txt"), many);
    const std::vector<std::string> fill = {"fill",   "--fill",   "255,0,255",
                                           "--keep", "10,10,10", "--indexed"};
    const std::string png = dir.File("in.png"), bmp = dir.File("in.bmp");
    const struct {
        std::vector<std::string> args; // after fill's options
        int status;
        std::string err;
    } cases[] = {
        {{"-o", dir.File("out/a.bmp"), png}, 2, "rindel-cli: " + Msg::IndexedNeedsPng()},
        {{"--out-dir", dir.File("out"), "--format", "gif", png},
         2,
         "rindel-cli: " + Msg::IndexedNeedsPng()},
        {{"-o", "-", "--format", "bmp", png}, 2, "rindel-cli: " + Msg::IndexedNeedsPng()},
        {{"--keep-file", dir.File("many.txt"), "-o", dir.File("out/a.png"), png},
         2,
         "rindel-cli: " + Msg::TooManyPaletteColours(256)},
        // A result in its input's format is known to be no PNG only once that is read.
        {{"--out-dir", dir.File("out"), bmp}, 1, bmp + ": " + Msg::IndexedNeedsPng()},
        {{"--in-place", "--backup", bmp}, 1, bmp + ": " + Msg::IndexedNeedsPng()},
        // Grey 11 is kept as it is, and is not in the palette.
        {{"--tolerance", "3", "-o", dir.File("out/a.png"), png},
         1,
         png + ": " + Msg::NotInPalette(1)},
    };
    const auto pngBefore = ReadBytes(png), bmpBefore = ReadBytes(bmp);
    // The in-place case asks for a backup, so a backup taken before the refusal would show up as a
    // new name.
    const std::vector<std::string> names = dir.Names();
    for (const auto& c : cases) {
        const CliRun run = RunCli(dir, Joined(fill, c.args));
        EXPECT_EQ(run.status, c.status) << c.err;
        EXPECT_EQ(run.err, c.err + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "out")) << c.err;
        EXPECT_EQ(dir.Names(), names);
        EXPECT_EQ(ReadBytes(png), pngBefore);
        EXPECT_EQ(ReadBytes(bmp), bmpBefore);
    }
}

// Another program's palette or a picture gives the rows; --keep adds to them after.
TEST(NearColoursCli, KeepFilesOfEveryKindComeBeforeKeep) {
    TempDir dir;
    const std::vector<Rgb> picture = {kBlue, kBlack, kRed, kPurple};
    WriteRow(dir.File("in.png"), picture);
    test::WriteText(dir.File("pal.gpl"), "GIMP Palette\nName: t\n0 0 255\tBlue\n0 0 0\tBlack\n");
    // Purple appears twice and gets one entry. A picture used as a keep file gives its colours in
    // the order they are first met, here purple and then blue.
    WriteRow(dir.File("colours.png"), {kPurple, kBlue, kPurple});
    test::WriteText(dir.File("bad.gpl"), "GIMP Palette\n0 0 255\n1 2\n");
    const struct {
        std::string keepFile;
        std::vector<Rgb> palette;
    } cases[] = {
        {dir.File("pal.gpl"), {kBlue, kBlack, kRed}},
        {dir.File("colours.png"), {kPurple, kBlue, kRed}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(dir.File("out.png"));
        const CliRun run =
            RunCli(dir, {"remap", "--keep-file", c.keepFile, "--keep", "255,0,0", "--indexed", "-o",
                         dir.File("out.png"), dir.File("in.png")});
        ASSERT_EQ(run.status, 0) << c.keepFile << run.err;
        EXPECT_EQ(PaletteOf(ReadBytes(dir.File("out.png"))), c.palette) << c.keepFile;
    }
    // Purple and blue come from the keep file, which leaves black and red stray. Each occurs once,
    // and they are listed with the lower value first.
    const CliRun check =
        RunCli(dir, {"check", "--keep-file", dir.File("colours.png"), dir.File("in.png")});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out,
              StrayLine(dir.File("in.png"), 2, 2) + ColourLine(kBlack, 1) + ColourLine(kRed, 1));
    const CliRun bad =
        RunCli(dir, {"check", "--keep-file", dir.File("bad.gpl"), dir.File("in.png")});
    // A keep file that cannot be read counts as a bad option, hence 2. An input picture that
    // cannot be read gives 1.
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "rindel-cli: " +
                           Msg::BadColourTableLine(dir.File("bad.gpl"), 3, "GIMP Palette") + "\n");
}

// Every refusal must come with status 2, one line on standard error and no change in the folder.
// The second half runs spellings close to the refused ones that have to be accepted.
TEST(NearColoursCli, BadNearOptionsAreRefusedBeforeAnythingIsDone) {
    TempDir dir;
    WriteRow(dir.File("in.png"), {kGrey, kRed});
    // The first row is good and the second has a green of 256, one past the range, so the message
    // must name row 2 and the green component.
    test::WriteText(dir.File("bad.txt"), "0,0,0\r\n1,256,0\r\n");
    const std::string in = dir.File("in.png"), out = dir.File("out.png");
    // Nothing but digits, yet larger than the largest double, so the spelling is fine and the
    // value still has to be refused.
    const std::string huge(400, '9');
    const std::vector<std::string> fill = {"fill", "--fill", "1,2,3", "--keep", "0,0,0"};
    const struct {
        std::vector<std::string> args;
        std::string message; // empty: any one-line hint
    } cases[] = {
        {Joined(fill, {"--tolerance", "-1", "-o", out, in}), Msg::BadTolerance("-1")},
        {Joined(fill, {"--tolerance", "abc", "-o", out, in}), Msg::BadTolerance("abc")},
        {Joined(fill, {"--tolerance", "1e999", "-o", out, in}), Msg::BadTolerance("1e999")},
        {Joined(fill, {"--tolerance", "1e2", "-o", out, in}), Msg::BadTolerance("1e2")},
        {Joined(fill, {"--tolerance", "nan", "-o", out, in}), Msg::BadTolerance("nan")},
        {Joined(fill, {"--tolerance", "inf", "-o", out, in}), Msg::BadTolerance("inf")},
        {Joined(fill, {"--tolerance", "0x10", "-o", out, in}), Msg::BadTolerance("0x10")},
        {Joined(fill, {"--tolerance", "+1", "-o", out, in}), Msg::BadTolerance("+1")},
        {Joined(fill, {"--tolerance", "1,5", "-o", out, in}), Msg::BadTolerance("1,5")},
        {Joined(fill, {"--tolerance", " 1", "-o", out, in}), Msg::BadTolerance(" 1")},
        {Joined(fill, {"--tolerance", ".", "-o", out, in}), Msg::BadTolerance(".")},
        {Joined(fill, {"--tolerance", "", "-o", out, in}), Msg::BadTolerance("")},
        {Joined(fill, {"--tolerance", huge, "-o", out, in}), Msg::BadTolerance(huge)},
        {Joined(fill, {"--metric", "RGB", "-o", out, in}), Msg::UnknownMetric("RGB")},
        {Joined(fill, {"--metric", "ciede", "-o", out, in}), Msg::UnknownMetric("ciede")},
        {Joined(fill, {"--metric", "", "-o", out, in}), Msg::UnknownMetric("")},
        {Joined(fill, {"--edges", "--tolerance", "5", "-o", out, in}), Msg::EdgesNeedSnap()},
        {Joined(fill, {"--listed", "--tolerance", "0.5", "-o", out, in}), Msg::ListedIsExact()},
        {Joined(fill, {"--listed", "--snap", "-o", out, in}), Msg::ListedIsExact()},
        {{"remap", "-o", out, in}, Msg::NothingKept()},
        {{"remap", "--keep", "0,0,0", "--metric", "lab", "-o", out, in}, Msg::UnknownMetric("lab")},
        {{"remap", "--keep", "0,0,0", "--tolerance", "1", "-o", out, in}, ""},
        {{"remap", "--keep", "0,0,0", "--snap", "-o", out, in}, ""},
        {{"remap", "--keep-file", dir.File("bad.txt"), "--keep", "5,5,5", "-o", out, in},
         Msg::TableRow(2, Component::Green, Msg::ComponentRange())},
        {{"check", in}, Msg::NothingKept()},
        {{"check", "--keep", "0,0,0", "--tolerance", "-0.5", in}, Msg::BadTolerance("-0.5")},
        {{"check", "--keep", "0,0,0", "--metric", "Channel", in}, Msg::UnknownMetric("Channel")},
        {{"check", "--keep-file", dir.File("bad.txt"), in},
         Msg::TableRow(2, Component::Green, Msg::ComponentRange())},
        {{"check", "--keep", "0,0,0", "-", "-"}, Msg::SameStreamTwice("-")},
        {{"check", "--keep", "0,0,0", "--snap", in}, ""},
        {{"check", "--keep", "0,0,0", "-o", out, in}, ""},
    };
    const auto before = ReadBytes(in);
    const std::vector<std::string> names = dir.Names();
    for (const auto& c : cases) {
        const CliRun run = RunCli(dir, c.args);
        const std::string shown = testing::PrintToString(c.args);
        EXPECT_EQ(run.status, 2) << shown << run.err;
        // One line break means a single message, also in the cases that leave its wording open. A
        // page of usage text would fail here.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << shown << run.err;
        if (!c.message.empty()) {
            EXPECT_EQ(run.err, "rindel-cli: " + c.message + "\n") << shown;
        }
        EXPECT_EQ(run.out, "");
        // The cases that name an output file would add out.png here if a picture were written
        // before the options had been checked.
        EXPECT_EQ(dir.Names(), names);
        EXPECT_EQ(ReadBytes(in), before);
    }

    // Decimals as users write them, a tiny one among them; --listed at 0.
    const std::string tiny = "0." + std::string(400, '0') + "1";
    // The first element spells out its type because the compiler cannot deduce one from a nested
    // braced list; the others are then converted to it.
    for (const std::vector<std::string>& good : {std::vector<std::string>{"--tolerance", "2"},
                                                 {"--tolerance", "0.5"},
                                                 {"--tolerance", ".5"},
                                                 {"--tolerance", "5."},
                                                 {"--tolerance", "007"},
                                                 {"--tolerance", tiny},
                                                 {"--tolerance", "0", "--listed"}}) {
        std::filesystem::remove(out);
        const CliRun run = RunCli(dir, Joined(Joined(fill, good), {"-o", out, in}));
        EXPECT_EQ(run.status, 0) << testing::PrintToString(good) << run.err;
    }
}

} // namespace
} // namespace rindel
