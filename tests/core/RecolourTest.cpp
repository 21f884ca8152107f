/*
 * Checks the fills that paint the listed or the unlisted pixels of a picture against a slow
 * reference that converts table cells one by one as its search reaches them. Hand-written cases
 * fix the painted pixels and the failure text; larger and random pictures then run on several
 * kernels and thread counts and must match the reference in both. The helpers build pictures whose
 * padding holds a known byte, so a write past a row's last pixel shows. The last tests compare
 * filling from a source into a result with a copy followed by a fill.
 */
#include "core/Recolour.h"

#include "core/ColourSet.h"
#include "core/ColourText.h"
#include "core/CompiledTable.h"
#include "core/Error.h"
#include "core/FillKernel.h"
#include "core/Messages.h"
#include "support/Fixtures.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace rindel {

namespace {

using Row = test::TableRow;
using test::MakeTable;
using test::PixelsOf;
enum class Op { Unlisted, Listed };

// No fill colour in these tests has a component of 0xA5, so a fill that runs on into the padding
// changes a byte and PaddingIntact sees it.
constexpr std::uint8_t kPadding = 0xA5;
constexpr Rgb kMagenta{255, 0, 255};

// Pixels given from the top row down, left to right; every padding byte holds kPadding.
Bitmap MakePicture(int width, int height, const std::vector<Rgb>& pixels,
                   RowOrder order = RowOrder::BottomUp) {
    Bitmap picture = Bitmap::CreateBlack(width, height, order, HeaderForm::Info, BmpSource{});
    // The whole block is set first and the pixels are written over it, which leaves the value in
    // the padding alone and needs no knowledge of the row order.
    std::memset(picture.ImageData(), kPadding, picture.ImageBytes());
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.PixelRow(y);
        for (int x = 0; x < width; ++x) {
            // The list must hold width * height colours. In a picture 3 wide, the pixel at x = 2
            // of the second row is entry 1 * 3 + 2 = 5.
            const Rgb& c = pixels[static_cast<std::size_t>(y * width + x)];
            row[3 * x] = static_cast<std::uint8_t>(c.Blue);
            row[3 * x + 1] = static_cast<std::uint8_t>(c.Green);
            row[3 * x + 2] = static_cast<std::uint8_t>(c.Red);
        }
    }
    return picture;
}

// Looks at the bytes from the end of the pixels to the stride. A row of 3 pixels uses bytes 0 to
// 8, and bytes 9 to 11 must still hold kPadding. A width that is a multiple of 4 has no padding,
// so the check then passes without reading anything.
bool PaddingIntact(const Bitmap& picture) {
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* row = picture.PixelRow(y);
        for (std::size_t i = 3 * static_cast<std::size_t>(picture.Width()); i < picture.Stride();
             ++i)
            if (row[i] != kPadding)
                return false;
    }
    return true;
}

void RunFill(Op op, Bitmap& picture, const SpecifiedColorTable& table, Rgb fill) {
    if (op == Op::Unlisted)
        FillUnlisted(picture, table, fill);
    else
        FillListed(picture, table, fill);
}

// The message of the failure the fill raised, or nullopt when it finished.
std::optional<std::string> RunCatching(Op op, Bitmap& picture, const SpecifiedColorTable& table,
                                       Rgb fill) {
    // Only Error is turned into a message. Any other exception leaves the helper and fails the
    // test that called it.
    try {
        RunFill(op, picture, table, fill);
    } catch (const Error& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

// The per-pixel test taken literally: every cell converted when the search reaches it.
bool LiterallyListed(const SpecifiedColorTable& table, int r, int g, int b) {
    // The search starts at row 1 and converts a cell only when the cells before it in the row
    // matched. Against the row 10, zz, 30 a pixel with red 0 moves on without touching zz, while a
    // pixel with red 10 converts it and raises the failure. This order decides which bad cell is
    // named, so it must not be changed into converting a whole row first.
    for (int row = 1; row < table.RowCount(); ++row) {
        if (TextToInt(table.Cell(0, row)) != r)
            continue;
        if (TextToInt(table.Cell(1, row)) != g)
            continue;
        if (TextToInt(table.Cell(2, row)) == b)
            return true;
    }
    return false;
}

void LiteralFill(Op op, Bitmap& picture, const SpecifiedColorTable& table, Rgb fill) {
    for (int y = 0; y < picture.Height(); ++y) {
        std::uint8_t* p = picture.PixelRow(y);
        for (int x = 0; x < picture.Width(); ++x, p += 3) {
            // Comparing the answer with op covers both fills: Listed paints where the search says
            // true, Unlisted where it says false. The search ends before any byte is written, so a
            // pixel whose search fails keeps its colour. Alpha is not looked at here, so this
            // reference fits only pictures without transparent pixels.
            if (LiterallyListed(table, p[2], p[1], p[0]) == (op == Op::Listed)) {
                p[0] = static_cast<std::uint8_t>(fill.Blue);
                p[1] = static_cast<std::uint8_t>(fill.Green);
                p[2] = static_cast<std::uint8_t>(fill.Red);
            }
        }
    }
}

// A 3 x 2 picture (three padding bytes per row), top row first.
const Rgb kA{0, 0, 0};
const Rgb kB{10, 20, 30};
const Rgb kC{255, 255, 255};
const Rgb kD{7, 7, 7};
const Rgb kE{10, 20, 99};
const Rgb kF{1, 0, 0};
// The colours are chosen to part at different cells of a table row: kB and kE share red and green
// and differ in blue, while kA and kF differ only in red. A bad blue cell behind 10 and 20 is
// therefore reached by kB and kE and by no other pixel.
const std::vector<Rgb> kSmall = {kA, kB, kC, kD, kE, kF};
const Rgb kM = kMagenta;

// A table, a fill colour and the six colours that kSmall must hold afterwards, top row first.
struct FillCase {
    const char* name;
    Op op;
    std::vector<Row> rows;
    Rgb fill;
    std::vector<Rgb> expected;
};

void PrintTo(const FillCase& c, std::ostream* os) {
    *os << c.name;
}

class Fills : public ::testing::TestWithParam<FillCase> {};

TEST_P(Fills, PaintTheRightPixels) {
    const FillCase& c = GetParam();
    // Pixels are given and read back by their place from the top, so both storage orders must give
    // the same list.
    for (RowOrder order : {RowOrder::BottomUp, RowOrder::TopDown}) {
        Bitmap picture = MakePicture(3, 2, kSmall, order);
        RunFill(c.op, picture, MakeTable(c.rows), c.fill);
        EXPECT_EQ(PixelsOf(picture), c.expected);
        EXPECT_TRUE(PaddingIntact(picture));
    }
}

// Cells count by value and not by text: $A, x14 and 0X1e are 10, 20 and 30 and match kB. A number
// outside 0 to 255, such as 0x100 for 256, converts without a failure and simply equals no
// component. Where the fill is itself the listed colour, Unlisted turns the whole picture into kB
// and Listed changes nothing.
const FillCase kFillCases[] = {
    {"BlackOnlyKeepsBlack", Op::Unlisted, {{"0", "0", "0"}}, kMagenta, {kA, kM, kM, kM, kM, kM}},
    {"BlackOnlyMarksBlack", Op::Listed, {{"0", "0", "0"}}, kMagenta, {kM, kB, kC, kD, kE, kF}},
    {"FillEqualToListedKeepsIt", Op::Unlisted, {{"10", "20", "30"}}, kB, {kB, kB, kB, kB, kB, kB}},
    {"FillEqualToListedPaintsSame", Op::Listed, {{"10", "20", "30"}}, kB, {kA, kB, kC, kD, kE, kF}},
    {"DuplicatesActAsOne",
     Op::Unlisted,
     {{"7", "7", "7"}, {"0", "0", "0"}, {"7", "7", "7"}, {"0", "0", "0"}},
     kMagenta,
     {kA, kM, kM, kD, kM, kM}},
    {"LeadingZerosMatch", Op::Listed, {{"007", "007", "007"}}, kMagenta, {kA, kB, kC, kM, kE, kF}},
    {"HexAndSpacedFormsMatch",
     Op::Listed,
     {{" 7", "+7", "$7"}, {"$A", "x14", "0X1e"}, {"0xFF", "$ff", "255"}},
     kMagenta,
     {kA, kM, kM, kM, kE, kF}},
    {"OutOfRangeMatchesNothing",
     Op::Listed,
     {{"256", "0", "0"},
      {"-1", "0", "0"},
      {"0", "0", "256"},
      {"$FFFFFFFF", "0", "0"},
      {"0x100", "255", "255"}},
     kMagenta,
     {kA, kB, kC, kD, kE, kF}},
    {"OutOfRangeKeepsNothing",
     Op::Unlisted,
     {{"256", "0", "0"}, {"-1", "0", "0"}, {"10", "20", "-30"}},
     kMagenta,
     {kM, kM, kM, kM, kM, kM}},
    // -$FFFFFFFF wraps to 1.
    {"NegatedHexWraps", Op::Listed, {{"-$FFFFFFFF", "0", "0"}}, kMagenta, {kA, kB, kC, kD, kE, kM}},
    // The search leaves a row at its first differing cell, so the bad cells are never reached.
    {"BadCellsBehindADifferentCell",
     Op::Unlisted,
     {{"256", "bad", "bad"}, {"10", "21", "bad"}, {"255", "255", "255"}},
     kMagenta,
     {kM, kM, kC, kM, kM, kM}},
    {"BadRowBehindMatches",
     Op::Listed,
     {{"10", "20", "30"}, {"10", "20", "99"}, {"10", "20", "bad"}},
     kMagenta,
     {kA, kM, kC, kD, kM, kF}},
};

INSTANTIATE_TEST_SUITE_P(Recolour, Fills, ::testing::ValuesIn(kFillCases),
                         [](const auto& info) { return std::string(info.param.name); });

// badCell is the text of the cell that must be named in the message, exactly as it stands in the
// table, spaces included.
struct FailureCase {
    const char* name;
    Op op;
    std::vector<Row> rows;
    std::string badCell;
    std::vector<Rgb> expected; // the picture when the failure ends the fill
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class Failures : public ::testing::TestWithParam<FailureCase> {};

// The walk takes PixelRow(0) first and each row left to right, so the pixels
// painted before the failure are the same whatever order the file stored its rows in.
TEST_P(Failures, StopAtTheFirstBadCellReached) {
    const FailureCase& c = GetParam();
    for (RowOrder order : {RowOrder::BottomUp, RowOrder::TopDown}) {
        Bitmap picture = MakePicture(3, 2, kSmall, order);
        // A fill that finishes gives nullopt, which never equals a message, so a missing failure
        // is reported here as well as a wrong one.
        EXPECT_EQ(RunCatching(c.op, picture, MakeTable(c.rows), kMagenta),
                  Msg::NotInteger(c.badCell));
        EXPECT_EQ(PixelsOf(picture), c.expected);
        EXPECT_TRUE(PaddingIntact(picture));
    }
}

// The expected pixels show how far the walk came. In BadBlueAfterAMatchingRow kA is painted, kB
// matches the first row and is kept, kC and kD are painted, and kE gets past 10 and 20 in both
// rows to reach q; kE and kF keep their colours. In LaterRowNamedWhenEarlierTrapIsMissed the first
// pixel has red 0, passes 255 and 7 and converts the empty red cell, so nothing is painted and x
// is never named.
const FailureCase kFailureCases[] = {
    {"BlankTableFailsAtOnce", Op::Listed, {{"", "", ""}}, "", {kA, kB, kC, kD, kE, kF}},
    {"BadGreenForOneRed", Op::Unlisted, {{"10", "zz", "30"}}, "zz", {kM, kB, kC, kD, kE, kF}},
    {"BadBlueForOnePair", Op::Unlisted, {{"10", "20", "3 0"}}, "3 0", {kM, kB, kC, kD, kE, kF}},
    {"BadBlueAfterAMatchingRow",
     Op::Unlisted,
     {{"10", "20", "30"}, {"10", "20", "q"}},
     "q",
     {kM, kB, kM, kM, kE, kF}},
    {"BadRedAfterAMatchingRow",
     Op::Listed,
     {{"0", "0", "0"}, {"7 ", "0", "0"}},
     "7 ",
     {kM, kB, kC, kD, kE, kF}},
    {"EarlierBadGreenBeforeLaterBadRed",
     Op::Listed,
     {{"0", "0", "0"}, {"10", "one", "30"}, {"ten", "20", "30"}},
     "one",
     {kM, kB, kC, kD, kE, kF}},
    {"FirstOfTwoBadBluesIsNamed",
     Op::Listed,
     {{"10", "20", "first"}, {"10", "20", "second"}},
     "first",
     {kA, kB, kC, kD, kE, kF}},
    {"FirstOfTwoBadGreensIsNamed",
     Op::Listed,
     {{"0", "0", "0"}, {"10", "first", "30"}, {"10", "second", "30"}},
     "first",
     {kM, kB, kC, kD, kE, kF}},
    {"LaterRowNamedWhenEarlierTrapIsMissed",
     Op::Unlisted,
     {{"255", "255", "255"}, {"7", "x", "7"}, {"", "", ""}},
     "",
     {kA, kB, kC, kD, kE, kF}},
};

INSTANTIATE_TEST_SUITE_P(Recolour, Failures, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Recolour, RowOneMatchingEveryPixelHidesABadRow) {
    // $0A is 10, so the first row matches kB and the search returns before it converts x. Any
    // pixel that got past the first row would fail at once.
    const SpecifiedColorTable table = MakeTable({{"$0A", "20", "30"}, {"x", "y", "z"}});
    const std::vector<Rgb> uniform(6, kB);

    Bitmap listed = MakePicture(3, 2, uniform);
    FillListed(listed, table, kMagenta);
    EXPECT_EQ(PixelsOf(listed), std::vector<Rgb>(6, kMagenta));

    Bitmap unlisted = MakePicture(3, 2, uniform);
    FillUnlisted(unlisted, table, kMagenta);
    EXPECT_EQ(PixelsOf(unlisted), uniform);
}

// A transparent pixel reaches no bad cell: only the pixels that are seen convert.
TEST(Recolour, ATransparentPixelReachesNoTrap) {
    const SpecifiedColorTable table = MakeTable({{"0", "0", "255"}, {"abc", "0", "0"}});
    Bitmap picture = MakePicture(2, 1, {{0, 0, 255}, {7, 8, 9}});
    picture.AddAlpha();
    picture.AlphaRow(0)[1] = 0;
    // The first pixel matches the first row. The second would pass red 0 and convert abc, but its
    // alpha of 0 keeps it out of the search.
    FillUnlisted(picture, table, kMagenta);
    EXPECT_EQ(PixelsOf(picture), (std::vector<Rgb>{{0, 0, 255}, {7, 8, 9}}));

    // An alpha of 1 is enough to be seen, so the same pixel now reaches abc.
    picture.AlphaRow(0)[1] = 1;
    EXPECT_THROW(FillUnlisted(picture, table, kMagenta), Error);
}

TEST(Recolour, FillAllLeavesTransparentPixels) {
    Bitmap picture = MakePicture(3, 1, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
    picture.AddAlpha();
    // The other two pixels must come out painted, so the test also depends on AddAlpha leaving
    // pixels with an alpha other than 0.
    picture.AlphaRow(0)[1] = 0;
    FillAll(picture, kMagenta);
    EXPECT_EQ(PixelsOf(picture), (std::vector<Rgb>{kMagenta, {2, 2, 2}, kMagenta}));
}

TEST(Recolour, EmptyPictureStaysEmptyWithoutConverting) {
    // The first cell is bad, so a fill that converted even one cell would raise a failure and show
    // up as a message.
    const SpecifiedColorTable table = MakeTable({{"bad", "", ""}});
    for (Op op : {Op::Unlisted, Op::Listed}) {
        // Two kinds of empty picture: one never given a size, and one of width 0 whose height of 5
        // must outlast the fill.
        Bitmap fresh;
        Bitmap blank;
        blank.MakeBlank(0, 5);
        EXPECT_EQ(RunCatching(op, fresh, table, kMagenta), std::nullopt);
        EXPECT_EQ(RunCatching(op, blank, table, kMagenta), std::nullopt);
        EXPECT_TRUE(fresh.IsEmpty());
        EXPECT_TRUE(blank.IsEmpty());
        EXPECT_EQ(blank.Width(), 0);
        EXPECT_EQ(blank.Height(), 5);
    }
}

TEST(Recolour, FillingACopyLeavesTheSourceAlone) {
    const Bitmap source = MakePicture(3, 2, kSmall);
    Bitmap copy;
    copy.TakeCopy(source);
    // Painting the copy must not reach the pixels of the source, however the two pictures hold
    // them.
    FillUnlisted(copy, MakeTable({{"0", "0", "0"}}), kMagenta);
    EXPECT_EQ(PixelsOf(source), kSmall);
    EXPECT_EQ(PixelsOf(copy), (std::vector<Rgb>{kA, kM, kM, kM, kM, kM}));
}

TEST(Recolour, FillAllPaintsEveryPixelAndNoPadding) {
    Bitmap picture = MakePicture(3, 2, kSmall);
    FillAll(picture, kMagenta);
    EXPECT_EQ(PixelsOf(picture), std::vector<Rgb>(6, kMagenta));
    EXPECT_TRUE(PaddingIntact(picture));

    Bitmap blank;
    blank.MakeBlank(0, 5);
    FillAll(blank, kMagenta);
    EXPECT_TRUE(blank.IsEmpty());
}

// Large enough for several bands on several threads. Noise in reds below 200, so that
// most pixels are painted; the traps catch reds 200 and 201 only.
struct BandCase {
    const char* name;
    std::vector<Row> rows;
    // Where the traps' colours are put, in walk order (y from the top), and which of
    // them are transparent.
    std::vector<std::pair<int, int>> trapped;
    // Runs parallel to trapped: entry i says whether the pixel at trapped[i] gets an alpha of 0.
    std::vector<bool> transparent;
    std::optional<std::string> badCell; // the failure the literal order reaches
};

void PrintTo(const BandCase& c, std::ostream* os) {
    *os << c.name;
}

class Bands : public ::testing::TestWithParam<BandCase> {};

// Whatever the threads, the error and every pixel match the literal per-pixel order:
// before the first trapped pixel all painted, from it on nothing.
TEST_P(Bands, MatchTheLiteralOrderOnEveryThreadCount) {
    const BandCase& c = GetParam();
    // The picture has 843,303 pixels, and its rows of 2,103 bytes end in one padding byte.
    constexpr int kWidth = 701;
    constexpr int kHeight = 1203;
    ASSERT_EQ(c.trapped.size(), c.transparent.size());
    std::mt19937 random(5);
    std::vector<Rgb> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    for (Rgb& p : pixels)
        p = {static_cast<int>(random() % 200), static_cast<int>(random() % 2),
             static_cast<int>(random() % 2)};
    // Trapped pixels take red 200 and 201 in turn, starting with 200, and have green and blue 0.
    // The noise stays below 200, so a table row with one of these reds is entered by those pixels
    // alone.
    for (std::size_t i = 0; i < c.trapped.size(); ++i)
        pixels[static_cast<std::size_t>(c.trapped[i].first * kWidth + c.trapped[i].second)] = {
            200 + static_cast<int>(i % 2), 0, 0};
    const SpecifiedColorTable table = MakeTable(c.rows);
    const CompiledTable compiled(table);
    for (const RowOrder order : {RowOrder::BottomUp, RowOrder::TopDown}) {
        Bitmap original = MakePicture(kWidth, kHeight, pixels, order);
        original.AddAlpha();
        for (std::size_t i = 0; i < c.trapped.size(); ++i)
            if (c.transparent[i])
                original.AlphaRow(c.trapped[i].first)[c.trapped[i].second] = 0;
        for (const Op op : {Op::Unlisted, Op::Listed}) {
            Bitmap literal = original;
            std::optional<std::string> literalError;
            try {
                // The reference runs on one thread from the top row down. It tests alpha before
                // the search, so a transparent pixel converts no cell, and the first exception
                // ends both loops with the later pixels unpainted.
                for (int y = 0; y < kHeight; ++y) {
                    std::uint8_t* p = literal.PixelRow(y);
                    for (int x = 0; x < kWidth; ++x, p += 3)
                        if (std::as_const(literal).AlphaRow(y)[x] != 0 &&
                            LiterallyListed(table, p[2], p[1], p[0]) == (op == Op::Listed)) {
                            p[0] = static_cast<std::uint8_t>(kMagenta.Blue);
                            p[1] = static_cast<std::uint8_t>(kMagenta.Green);
                            p[2] = static_cast<std::uint8_t>(kMagenta.Red);
                        }
                }
            } catch (const Error& e) {
                literalError = e.what();
            }
            // Checks the case itself before the fills: if the reference did not reach the cell
            // named in the table of cases, agreeing with it would prove little.
            ASSERT_EQ(literalError,
                      c.badCell ? std::optional(Msg::NotInteger(*c.badCell)) : std::nullopt);
            // The last one is far more than any machine has, and four times it wraps around.
            for (const std::size_t threads : {std::size_t{1}, std::size_t{2}, std::size_t{7},
                                              std::size_t{0}, SIZE_MAX / 4 + 1}) {
                // Each thread count starts from the unpainted picture, since a failed fill leaves
                // some pixels painted.
                Bitmap picture = original;
                std::optional<std::string> error;
                try {
                    if (op == Op::Unlisted)
                        FillUnlisted(picture, compiled, kMagenta, threads);
                    else
                        FillListed(picture, compiled, kMagenta, threads);
                } catch (const Error& e) {
                    error = e.what();
                }
                EXPECT_EQ(error, literalError) << "threads " << threads;
                // Compares the whole image block, padding included, after a failure as well as
                // after a finished fill. Pixels painted below the failing one by another thread
                // would show here.
                EXPECT_EQ(
                    0, std::memcmp(picture.ImageData(), literal.ImageData(), picture.ImageBytes()))
                    << "threads " << threads;
            }
        }
    }
}

// In FirstOfSeveralTrapsInLaterBands the first trap is the last pixel of row 1000, with red 200,
// and the second is the very next pixel in walk order, with red 201. The message must name bad and
// not late, although late stands in an earlier table row. In TransparentTrapsAreNotReached the
// first two traps have alpha 0, so the failure comes from the third, at row 900, whose red 200
// leads to an empty green cell.
const BandCase kBandCases[] = {
    {"NoTrapReached", {{"0", "0", "0"}, {"5", "1", "1"}, {"250", "x", ""}}, {}, {}, std::nullopt},
    {"TrapFarDown", {{"0", "0", "0"}, {"200", "x", "0"}}, {{1100, 350}}, {false}, "x"},
    {"FirstOfSeveralTrapsInLaterBands",
     {{"0", "0", "0"}, {"201", "0", "late"}, {"200", "bad", "0"}},
     {{1000, 700}, {1001, 0}, {1202, 0}, {1202, 700}},
     {false, false, false, false},
     "bad"},
    {"TransparentTrapsAreNotReached",
     {{"200", "", ""}, {"201", "", "x"}},
     {{300, 5}, {600, 6}, {900, 7}, {1150, 8}},
     {true, true, false, false},
     ""},
    {"TrapInTheFirstRow", {{"1", "1", "1"}, {"", "", ""}}, {}, {}, ""},
};

INSTANTIATE_TEST_SUITE_P(Recolour, Bands, ::testing::ValuesIn(kBandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Texts for the values the pictures use, in many forms, out-of-range values and a
// few texts that do not convert.
const std::vector<std::string> kGoodTexts = {
    "0",         "-0",         "000",        "$0",         "7",          "007", " 7",  "+7",
    "$7",        "x7",         "0x07",       "10",         "$A",         "x0a", "0XA", "255",
    "$FF",       "0xff",       "  255",      "1",          "-1",         "256", "-7",  "0x100",
    "$FFFFFFFF", "-$FFFFFFFF", "-$FFFFFFF9", "2147483647", "-2147483648"};
// Leading spaces convert but a trailing space or a leading tab does not, so 7 with a space before
// it is among the good texts and 7 with a space after it is here.
const std::vector<std::string> kBadTexts = {"", " ", "abc", "7 ", "-", "$", "1 0", "\t7", "12.0"};
// Few values make matches frequent. Some also catch a comparison that keeps only the low byte of a
// cell: the low byte of -7 is 249, that of -1 is 255 and that of 256 is 0, and none of those cells
// may match.
const int kValues[] = {0, 1, 7, 10, 255, 249};

struct KernelCase {
    const char* name;
    FillKernel kernel;
};

void PrintTo(const KernelCase& c, std::ostream* os) {
    *os << c.name;
}

class Kernels : public ::testing::TestWithParam<KernelCase> {
protected:
    // Skipping in SetUp keeps the test body from running, so a kernel that the processor lacks is
    // reported as skipped and its code is never called.
    void SetUp() override {
        if (!FillKernelAvailable(GetParam().kernel))
            GTEST_SKIP() << "the processor lacks this kernel";
    }
    void RunKernel(Op op, Bitmap& picture, const SpecifiedColorTable& table, Rgb fill) const {
        FillWithKernel(picture, table, fill, op == Op::Listed, GetParam().kernel);
    }
};

// Widths from 1 to 20 cover rows shorter than one eight-pixel step, whole steps
// and every length of remainder.
TEST_P(Kernels, AgreeWithTheLiteralTestOnRandomPicturesAndTables) {
    std::mt19937 random(20240611);
    // Gives a number from 0 to n - 1. n must not be 0, since the remainder would then divide by
    // zero.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    int failures = 0;
    int painted = 0;
    for (int round = 0; round < 4000; ++round) {
        const int width = 1 + static_cast<int>(pick(20));
        const int height = 1 + static_cast<int>(pick(4));
        std::vector<Rgb> pixels;
        for (int i = 0; i < width * height; ++i)
            pixels.push_back({kValues[pick(6)], kValues[pick(6)], kValues[pick(6)]});
        // Rows are often copied from the picture so that matches are common; some
        // tables are long enough to leave the kernels for few colours.
        std::vector<Row> rows(1 + pick(pick(4) == 0 ? 40 : 6));
        // A table has 1 to 6 rows in about three rounds of four and 1 to 40 in the others. Each
        // row picks one pixel to copy from, and about a third of the rows ignore it and take texts
        // from the lists instead.
        for (Row& row : rows) {
            const Rgb& from = pixels[pick(pixels.size())];
            const int parts[] = {from.Red, from.Green, from.Blue};
            const bool copied = pick(3) != 0;
            for (std::size_t col = 0; col < 3; ++col) {
                // Bad cells are rarer in longer tables: one in 200 and not one in 25. A table of
                // 40 rows has 120 cells, which would hold about five bad ones at the higher rate
                // and holds fewer than one on average at the lower, so long tables can still
                // finish a fill.
                if (pick(rows.size() > 6 ? 200 : 25) == 0)
                    row[col] = kBadTexts[pick(kBadTexts.size())];
                else if (copied && pick(8) != 0)
                    row[col] = pick(2) ? IntToText(parts[col]) : "00" + IntToText(parts[col]);
                else
                    row[col] = kGoodTexts[pick(kGoodTexts.size())];
            }
        }
        const SpecifiedColorTable table = MakeTable(rows);
        const Rgb fill{kValues[pick(6)], kValues[pick(6)], kValues[pick(6)]};
        const RowOrder order = pick(2) ? RowOrder::BottomUp : RowOrder::TopDown;
        const Op op = pick(2) ? Op::Listed : Op::Unlisted;

        // Both pictures are built from the same list, so any difference afterwards comes from the
        // fills.
        Bitmap fast = MakePicture(width, height, pixels, order);
        Bitmap literal = MakePicture(width, height, pixels, order);
        std::optional<std::string> fastError;
        try {
            RunKernel(op, fast, table, fill);
        } catch (const Error& e) {
            fastError = e.what();
        }
        std::optional<std::string> literalError;
        try {
            LiteralFill(op, literal, table, fill);
        } catch (const Error& e) {
            literalError = e.what();
        }
        // The errors are compared first, then the bytes. A kernel that names the right cell but
        // stops at another pixel still fails on the second check.
        ASSERT_EQ(fastError, literalError) << "round " << round;
        ASSERT_EQ(0, std::memcmp(fast.ImageData(), literal.ImageData(), fast.ImageBytes()))
            << "round " << round;
        failures += literalError.has_value();
        // Counts the rounds in which at least one pixel changed. A fill colour equal to the pixels
        // it covers does not count.
        painted += PixelsOf(fast) != pixels;
    }
    // The rounds must reach both outcomes for the comparison to mean anything.
    EXPECT_GT(failures, 200);
    EXPECT_GT(painted, 1000);
}

// A table of every colour of a large picture but one, in the picture's own
// order: the listed share is high and the set is past the few-colour kernels.
TEST_P(Kernels, LongTableOnAWidePicture) {
    std::mt19937 random(99);
    const int width = 203;
    const int height = 5;
    std::vector<Rgb> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.push_back({static_cast<int>(random() % 256), static_cast<int>(random() % 4),
                          static_cast<int>(random() % 256)});
    std::vector<Row> rows;
    // Starting at 1 leaves out the first pixel's colour unless it turns up again, which gives
    // 1,014 table rows for 1,015 pixels. Unlisted then has hardly anything to paint and Listed
    // nearly everything.
    for (std::size_t i = 1; i < pixels.size(); ++i)
        rows.push_back(
            {IntToText(pixels[i].Red), IntToText(pixels[i].Green), IntToText(pixels[i].Blue)});
    const SpecifiedColorTable table = MakeTable(rows);
    for (Op op : {Op::Unlisted, Op::Listed}) {
        Bitmap fast = MakePicture(width, height, pixels);
        Bitmap literal = MakePicture(width, height, pixels);
        RunKernel(op, fast, table, kMagenta);
        LiteralFill(op, literal, table, kMagenta);
        EXPECT_EQ(PixelsOf(fast), PixelsOf(literal));
        EXPECT_TRUE(PaddingIntact(fast));
    }
}

// Widths whose rows end in 0 to 3 padding bytes; the last pixel of each row is
// the one whose wide read reaches into the padding or past the image.
TEST_P(Kernels, OddWidthsReachTheLastPixelAndKeepPadding) {
    std::mt19937 random(7);
    // Widths 4 and 8 end without padding, while 1, 2 and 3 end with one, two and three bytes.
    // Widths below 8 never fill an eight-pixel step, and 9 and 33 leave a single pixel after their
    // steps.
    for (int width : {1, 2, 3, 4, 5, 7, 8, 9, 33}) {
        const int height = 3;
        std::vector<Rgb> pixels;
        for (int i = 0; i < width * height; ++i)
            pixels.push_back({static_cast<int>(random() % 256), static_cast<int>(random() % 256),
                              static_cast<int>(random() % 256)});
        // Listing exactly the colours of the last column makes Listed paint the last pixel of each
        // row and Unlisted keep it, so a wrong answer there shows in either fill.
        std::vector<Row> lastColumn;
        for (int y = 0; y < height; ++y) {
            const Rgb& c = pixels[static_cast<std::size_t>(y * width + width - 1)];
            lastColumn.push_back({IntToText(c.Red), IntToText(c.Green), IntToText(c.Blue)});
        }
        std::vector<Rgb> listedExpected;
        std::vector<Rgb> unlistedExpected;
        for (const Rgb& c : pixels) {
            const Row text{IntToText(c.Red), IntToText(c.Green), IntToText(c.Blue)};
            // The expected colours come from a search and not from the position, because a random
            // colour in another column may equal one in the last. Comparing texts is enough, since
            // both sides come from IntToText.
            const bool listed =
                std::find(lastColumn.begin(), lastColumn.end(), text) != lastColumn.end();
            listedExpected.push_back(listed ? kMagenta : c);
            unlistedExpected.push_back(listed ? c : kMagenta);
        }
        const SpecifiedColorTable table = MakeTable(lastColumn);

        Bitmap listed = MakePicture(width, height, pixels);
        RunKernel(Op::Listed, listed, table, kMagenta);
        EXPECT_EQ(PixelsOf(listed), listedExpected) << "width " << width;
        EXPECT_TRUE(PaddingIntact(listed)) << "width " << width;

        Bitmap unlisted = MakePicture(width, height, pixels);
        RunKernel(Op::Unlisted, unlisted, table, kMagenta);
        EXPECT_EQ(PixelsOf(unlisted), unlistedExpected) << "width " << width;
        EXPECT_TRUE(PaddingIntact(unlisted)) << "width " << width;
    }
}

// Two listed colours that share a slot of the set's hash table, an unlisted one that
// falls into that slot too and one that falls into a third listed colour's own slot:
// each is still told apart, inside the eight-pixel steps and after them.
TEST_P(Kernels, ColoursSharingAHashSlotAreToldApart) {
    const ColourKey shared = KeyOf(10, 20, 30);
    const ColourKey single = KeyOf(200, 100, 50);
    // The probe holds three colours because the table built below lists three. Adding or removing
    // a colour in one place only could give the two sets different slots and leave the test
    // without its collisions.
    ColourSet probe;
    probe.Add(shared);
    probe.Add(single);
    probe.Add(KeyOf(0, 0, 0)); // the table's size and so its slots are those of three colours
    std::vector<ColourKey> sharers;
    ColourKey intruder = 0;
    // Tries keys upwards until it has two that share the slot of shared and one that shares the
    // slot of single. Key 0 is left out because an intruder of 0 means that none was found yet.
    for (ColourKey key = 1; sharers.size() < 2 || !intruder; ++key) {
        if (key == shared || key == single)
            continue;
        if (probe.SlotOf(key) == probe.SlotOf(shared) && sharers.size() < 2)
            sharers.push_back(key);
        else if (probe.SlotOf(key) == probe.SlotOf(single) && !intruder)
            intruder = key;
    }
    // Takes a key apart with red in the high byte: 660510 gives 10, 20 and 30.
    const auto rgb = [](ColourKey key) {
        return Rgb{static_cast<int>(key >> 16), static_cast<int>(key >> 8 & 0xFF),
                   static_cast<int>(key & 0xFF)};
    };
    const auto row = [&](ColourKey key) {
        const Rgb c = rgb(key);
        return Row{IntToText(c.Red), IntToText(c.Green), IntToText(c.Blue)};
    };
    // sharers[1] and intruder stay out of the table. Each falls into a slot that a listed colour
    // uses, so only a comparison of the full key can turn it down.
    const SpecifiedColorTable table = MakeTable({row(shared), row(sharers[0]), row(single)});
    const ColourKey cycle[] = {shared, sharers[0], sharers[1], intruder, single, KeyOf(0, 0, 0)};
    // 29 pixels are three steps of eight and five more, so colours are looked up both inside the
    // steps and after them.
    const int width = 29;
    std::vector<Rgb> pixels;
    // Stepping by 5 modulo 6 runs through the six colours backwards, and i / 7 shifts the pattern
    // after every seven pixels, so a colour does not keep to one place within a step. Pixels 0 to
    // 7 take entries 0, 5, 4, 3, 2, 1, 0 and 0.
    for (int i = 0; i < 2 * width; ++i)
        pixels.push_back(rgb(cycle[(i * 5 + i / 7) % 6]));
    for (const Op op : {Op::Unlisted, Op::Listed}) {
        Bitmap fast = MakePicture(width, 2, pixels);
        Bitmap literal = MakePicture(width, 2, pixels);
        RunKernel(op, fast, table, kMagenta);
        LiteralFill(op, literal, table, kMagenta);
        EXPECT_EQ(PixelsOf(fast), PixelsOf(literal));
        EXPECT_TRUE(PaddingIntact(fast));
    }
}

// Fully transparent pixels are not seen: colour and alpha stay as they were, in both
// fills and on every kernel. Partly transparent ones are filled and keep their alpha.
// Widths past one eight-pixel step put transparent pixels inside and after a step.
TEST_P(Kernels, TransparentPixelsAreLeftAsTheyAre) {
    const Rgb kept{0, 0, 255};
    const Rgb other{7, 8, 9};
    const SpecifiedColorTable table = MakeTable({{"0", "0", "255"}});
    for (const int width : {1, 5, 8, 11, 19}) {
        std::vector<Rgb> pixels;
        std::vector<std::uint8_t> alpha;
        // Colour repeats every 2 pixels and alpha every 3, so six pixels in a row cover both
        // colours with each of the alphas 0, 255 and 128. At width 1 the only pixel is transparent
        // and neither fill may change it.
        for (int x = 0; x < width; ++x) {
            pixels.push_back(x % 2 ? kept : other);
            alpha.push_back(x % 3 == 0 ? 0 : x % 3 == 1 ? 255 : 128);
        }
        for (const Op op : {Op::Unlisted, Op::Listed}) {
            Bitmap picture = MakePicture(width, 1, pixels);
            picture.AddAlpha();
            std::copy(alpha.begin(), alpha.end(), picture.AlphaRow(0));
            RunKernel(op, picture, table, kMagenta);
            std::vector<Rgb> expected;
            for (int x = 0; x < width; ++x) {
                const bool listed = pixels[static_cast<std::size_t>(x)] == kept;
                // Alpha decides first: 0 keeps the pixel in both fills, while 128 counts the same
                // as 255.
                const bool painted =
                    alpha[static_cast<std::size_t>(x)] != 0 && listed == (op == Op::Listed);
                expected.push_back(painted ? kMagenta : pixels[static_cast<std::size_t>(x)]);
            }
            EXPECT_EQ(PixelsOf(picture), expected) << "width " << width;
            EXPECT_TRUE(std::equal(alpha.begin(), alpha.end(), std::as_const(picture).AlphaRow(0)))
                << "width " << width;
            EXPECT_TRUE(PaddingIntact(picture)) << "width " << width;
        }
    }
}

// A set made of ranges of colours, as the near colours make theirs, past each of the
// sizes where the fills look colours up another way (the hashed bits, the hash table,
// the set alone): every colour inside a range is listed, the ones beside it are not.
TEST(Recolour, SetsOfRangesAreFilledByTheirColours) {
    // Both ends belong to the range, and the keys between them are consecutive numbers, so a range
    // runs on from blue 255 to the next green.
    struct Range {
        ColourKey first, last;
    };
    // The sizes follow from the keys: from 0, 0, 250 to 0, 17, 20 is 17 * 256 + 20 - 250 + 1 =
    // 4,123 colours, and 16 whole runs of blue plus one single colour make 4,097.
    const std::vector<std::vector<Range>> sets = {
        {{KeyOf(1, 2, 3), KeyOf(1, 2, 30)}},                                     // 28: hashed bits
        {{KeyOf(9, 9, 0), KeyOf(9, 9, 60)}, {KeyOf(9, 10, 5), KeyOf(9, 10, 9)}}, // 66: table
        {{KeyOf(0, 0, 250), KeyOf(0, 17, 20)}},                                  // 4,123: past it
        {{KeyOf(7, 0, 0), KeyOf(7, 15, 255)}, {KeyOf(200, 1, 1), KeyOf(200, 1, 1)}}, // 4,097
    };
    for (const std::vector<Range>& ranges : sets) {
        ColourSet set;
        for (const Range& range : ranges)
            set.AddRange(range.first, range.last);
        // Each range's ends and the colours just outside them, repeated so that they fall
        // inside and after the eight-pixel steps.
        std::vector<Rgb> pixels;
        std::vector<Rgb> expected;
        // Three rounds of seven colours give 21 pixels for one range and 42 for two, which leaves
        // five and two pixels after the eight-pixel steps. No range starts at key 0, so first - 1
        // does not wrap around.
        for (int round = 0; round < 3; ++round)
            for (const Range& range : ranges)
                for (const ColourKey key :
                     {range.first - 1, range.first, range.first + 1, (range.first + range.last) / 2,
                      range.last - 1, range.last, range.last + 1}) {
                    const Rgb c{static_cast<int>(key >> 16), static_cast<int>(key >> 8 & 0xFF),
                                static_cast<int>(key & 0xFF)};
                    pixels.push_back(c);
                    // Every colour is tested against all the ranges and not taken from its place
                    // in the list, because in the range of a single colour first + 1 and last - 1
                    // already lie outside.
                    const bool listed =
                        std::any_of(ranges.begin(), ranges.end(), [&](const Range& r) {
                            return key >= r.first && key <= r.last;
                        });
                    expected.push_back(listed ? c : kMagenta);
                }
        const int width = static_cast<int>(pixels.size());
        Bitmap picture = MakePicture(width, 1, pixels);
        // The picture's single row is filled with false for the listed choice, so the colours
        // outside the set are painted and those in it stay, as expected holds them.
        FillRowsBySet(picture, set, kMagenta, false, 0, 1);
        EXPECT_EQ(PixelsOf(picture), expected) << set.Count() << " colours";
        EXPECT_TRUE(PaddingIntact(picture));
    }
}

// These names become part of the test names. Each kernel gets the whole group of Kernels tests,
// and one that cannot run on this processor is skipped in SetUp.
const KernelCase kKernelCases[] = {
    {"Auto", FillKernel::Auto},
    {"ScalarFiltered", FillKernel::ScalarFiltered},
    {"ScalarDirect", FillKernel::ScalarDirect},
    {"Avx2Few", FillKernel::Avx2Few},
    {"Avx2Hashed", FillKernel::Avx2Hashed},
    {"Avx2Slots", FillKernel::Avx2Slots},
    {"Avx2Filtered", FillKernel::Avx2Filtered},
    {"Avx2Direct", FillKernel::Avx2Direct},
};

INSTANTIATE_TEST_SUITE_P(Recolour, Kernels, ::testing::ValuesIn(kKernelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The fill from a source into a kept result is the copy then the fill, whatever the
// result held and however it was shared, and never writes into a picture still held.
TEST(Recolour, FillUnlistedFromIsACopyThenTheFill) {
    std::mt19937 random(5);
    // Over the threaded size, so that bands run; few colours, so that some are kept.
    std::vector<Rgb> noise(700 * 400);
    // Red is 0, 85, 170 or 255 and blue is 0 or 255, which makes eight colours. The first table
    // used on them keeps two, and the longer one keeps six.
    for (Rgb& pixel : noise)
        pixel = {static_cast<int>(random() % 4) * 85, 0, static_cast<int>(random() % 2) * 255};
    Bitmap withAlpha = MakePicture(3, 2, kSmall, RowOrder::TopDown);
    withAlpha.AddAlpha();
    // The transparent pixel is the last one, kF, which the table does not list. It must come out
    // with the source's colour and not with the fill.
    withAlpha.AlphaRow(1)[2] = 0;
    const struct {
        const char* name;
        Bitmap source;
        std::vector<Row> table;
    } sources[] = {
        {"small, bottom-up", MakePicture(3, 2, kSmall), {{"0", "0", "0"}, {"40", "50", "60"}}},
        {"small, top-down, a transparent pixel", withAlpha, {{"0", "0", "0"}}},
        {"large, in bands", MakePicture(700, 400, noise), {{"85", "0", "255"}, {"0", "0", "0"}}},
        {"large, many kept",
         MakePicture(700, 400, noise),
         {{"0", "0", "0"},
          {"85", "0", "0"},
          {"170", "0", "0"},
          {"255", "0", "0"},
          {"0", "0", "255"},
          {"85", "0", "255"}}},
    };
    // What the result holds before the fill: nothing, pixels of the right size of its own, the
    // same with a second picture made from it, pixels of another size, or a copy of the source.
    enum class Start { Empty, SameSizeOwn, SameSizeHeld, OtherSize, SourceItself };
    for (const auto& s : sources) {
        const CompiledTable table(MakeTable(s.table));
        // The reference result is made in two steps, a copy of the pixels and then the fill in
        // place, and serves all five starts.
        Bitmap expected;
        expected.CopyPixelsFrom(s.source);
        FillUnlisted(expected, table, kMagenta);
        const std::vector<Rgb> sourcePixels = PixelsOf(s.source);
        for (Start start : {Start::Empty, Start::SameSizeOwn, Start::SameSizeHeld, Start::OtherSize,
                            Start::SourceItself}) {
            SCOPED_TRACE(std::string(s.name) + ", start " +
                         std::to_string(static_cast<int>(start)));
            Bitmap result;
            if (start == Start::SameSizeOwn || start == Start::SameSizeHeld)
                result = MakePicture(
                    s.source.Width(), s.source.Height(),
                    std::vector<Rgb>(static_cast<std::size_t>(s.source.Width() * s.source.Height()),
                                     kF));
            else if (start == Start::OtherSize)
                result = MakePicture(2, 2, {kA, kB, kC, kD});
            else if (start == Start::SourceItself)
                result = s.source;
            // A copy of the result from before the fill. Its colours are noted so that a write
            // into pixels the two might share can be detected afterwards.
            const Bitmap held = start == Start::SameSizeHeld ? result : Bitmap();
            const std::vector<Rgb> heldPixels =
                held.IsEmpty() ? std::vector<Rgb>() : PixelsOf(held);
            // The address is taken before the fill, through the const overload, to tell later
            // whether the result kept its memory.
            const std::uint8_t* own = std::as_const(result).ImageData();
            FillUnlistedFrom(s.source, result, table, kMagenta);
            ASSERT_EQ(result.Width(), s.source.Width());
            ASSERT_EQ(result.Height(), s.source.Height());
            EXPECT_EQ(result.Order(), s.source.Order());
            ASSERT_EQ(result.HasAlpha(), s.source.HasAlpha());
            EXPECT_EQ(std::memcmp(std::as_const(result).ImageData(),
                                  std::as_const(expected).ImageData(), expected.ImageBytes()),
                      0);
            // Only a result of the right size that no other picture was copied from has to keep
            // its memory. The held one, the one of another size and the copy of the source must
            // end up at a different address; an empty start has nothing to compare.
            if (start == Start::SameSizeOwn) {
                EXPECT_EQ(std::as_const(result).ImageData(), own);
            } else if (start != Start::Empty) {
                EXPECT_NE(std::as_const(result).ImageData(), own);
            }
            if (s.source.HasAlpha()) {
                // The only source with alpha is the 3 x 2 picture, hence six bytes. The fill must
                // carry them over unchanged, the 0 of the last pixel included.
                EXPECT_EQ(std::memcmp(std::as_const(result).AlphaRow(0),
                                      std::as_const(s.source).AlphaRow(0), 6),
                          0);
            }
            // The source and any picture that shared the result's old pixels are untouched.
            EXPECT_EQ(PixelsOf(s.source), sourcePixels);
            if (start == Start::SameSizeHeld) {
                EXPECT_EQ(PixelsOf(held), heldPixels);
            }
        }
    }
    const Bitmap source = MakePicture(3, 2, kSmall);
    Bitmap result;
    FillUnlistedFrom(source, result, CompiledTable(MakeTable({{"0", "0", "0"}})), kMagenta);
    EXPECT_EQ(PixelsOf(source), kSmall);
}

// A table with cells that do not convert fails as the fill of a copy does, at the same
// pixel, and leaves the same pixels painted.
TEST(Recolour, FillUnlistedFromFailsAsTheFillOfACopy) {
    const Bitmap source = MakePicture(3, 2, kSmall);
    // Traced on kSmall: kA is painted, kB matches the first row, kC and kD are painted, and kE
    // passes 10 and 20 in the second row and reaches q.
    const CompiledTable table(MakeTable({{"10", "20", "30"}, {"10", "20", "q"}}));
    Bitmap expected = source;
    EXPECT_THROW(FillUnlisted(expected, table, kMagenta), Error);
    // The result starts out as kF throughout, so a pixel that was not copied from the source
    // before the failure shows at kE, which must hold its source colour.
    Bitmap result = MakePicture(3, 2, std::vector<Rgb>(6, kF));
    try {
        FillUnlistedFrom(source, result, table, kMagenta);
        ADD_FAILURE() << "no failure";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), Msg::NotInteger("q"));
    }
    EXPECT_EQ(PixelsOf(result), PixelsOf(expected));
    EXPECT_EQ(PixelsOf(source), kSmall);
}

} // namespace
} // namespace rindel
