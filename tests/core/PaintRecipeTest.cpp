/*
 * Paints small pictures with the recipes in kCases and checks that three routes agree: the whole
 * picture at once, bands of it seen with their neighbour rows, and a painted copy made in another
 * picture. The parameterised tests share one fixture, blue rows over a row of blended pixels over
 * white, and a table that lists red and blue. The last test paints a single row and spells out the
 * colours that each mode leaves.
 */
#include "core/PaintRecipe.h"

#include "core/ColourText.h"
#include "support/Fixtures.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace rindel {

namespace {

using test::MakePicture;
using test::PixelsOf;

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kWhite{255, 255, 255};
// Near both kept colours at the cases' tolerance, nearer red.
constexpr Rgb kBlend{150, 0, 105};
// Green is neither listed nor present in the fixture, so a painted pixel cannot be mistaken for a
// kept one.
constexpr Rgb kFill{0, 255, 0};

// Blue above a row of the blend, white below: edge snapping makes the blend blue only
// while the blue row above it is seen.
Bitmap Boundary() {
    return MakePicture(6, 8, [](int x, int y) {
        if (y < 4)
            return kBlue;
        if (y == 4)
            return x == 0 ? kRed : kBlend;
        return kWhite;
    });
}

CompiledTable RedAndBlue() {
    return CompiledTable(test::MakeTable({{"255", "0", "0"}, {"0", "0", "255"}}));
}

struct RecipeCase {
    std::string name;
    PaintRecipe recipe;
};

NearOptions Near(double tolerance, Snapping snap) {
    NearOptions near;
    near.Tolerance = tolerance;
    near.Snap = snap;
    return near;
}

const RecipeCase kCases[] = {
    {"UnlistedExact", {PaintMode::Unlisted, kFill, {}}},
    {"UnlistedNearKept", {PaintMode::Unlisted, kFill, Near(250, Snapping::Off)}},
    {"UnlistedSnapped", {PaintMode::Unlisted, kFill, Near(250, Snapping::Nearest)}},
    {"UnlistedEdges", {PaintMode::Unlisted, kFill, Near(250, Snapping::Edges)}},
    {"ListedExact", {PaintMode::Listed, kFill, {}}},
    {"ListedNear", {PaintMode::Listed, kFill, Near(250, Snapping::Off)}},
    {"All", {PaintMode::All, kFill, {}}},
    {"Remap", {PaintMode::Remap, kFill, Near(0, Snapping::Nearest)}},
    {"RemapEdges", {PaintMode::Remap, kFill, Near(0, Snapping::Edges)}},
};

void PrintTo(const RecipeCase& c, std::ostream* os) {
    *os << c.name;
}

class PaintRecipeTest : public ::testing::TestWithParam<RecipeCase> {};

// Rows first..last (inclusive, from the top) of picture as a picture of their own.
Bitmap RowsOf(const Bitmap& picture, int first, int last) {
    return MakePicture(picture.Width(), last - first + 1, [&](int x, int y) {
        // Pixels are stored blue, green, red, so p[2] is the red component. Row 0 of the new
        // picture reads row first of the old one.
        const std::uint8_t* p = picture.PixelRow(first + y) + 3 * x;
        return Rgb{p[2], p[1], p[0]};
    });
}

// The picture painted a band of bandRows at a time, each band seen with context rows
// on either side, as the streaming paints it.
std::vector<Rgb> PaintedInBands(const Bitmap& picture, const CompiledTable& table,
                                const PaintRecipe& recipe, int bandRows, int context) {
    std::vector<Rgb> pixels;
    for (int top = 0; top < picture.Height(); top += bandRows) {
        // With 8 rows, bands of 3 and a context of 1, the second band covers rows 3 to 5 and is
        // cut out as rows 2 to 6. The clamps shorten the context at the picture's edges and the
        // last band at its end.
        const int bottom = std::min(top + bandRows, picture.Height()) - 1;
        const int first = std::max(0, top - context);
        const int last = std::min(picture.Height() - 1, bottom + context);
        Bitmap band = RowsOf(picture, first, last);
        Paint(band, table, recipe);
        const std::vector<Rgb> painted = PixelsOf(band);
        // Only the band's own rows are kept. In that second band top - first is 1, so one context
        // row of 6 pixels is skipped and the next 3 * 6 = 18 are taken.
        const auto from = painted.begin() + (top - first) * picture.Width();
        pixels.insert(pixels.end(), from, from + (bottom - top + 1) * picture.Width());
    }
    return pixels;
}

} // namespace

TEST_P(PaintRecipeTest, BandsSeenWithTheirNeighbourRowsPaintAsTheWholePicture) {
    const PaintRecipe& recipe = GetParam().recipe;
    const CompiledTable table = RedAndBlue();
    Bitmap whole = Boundary();
    Paint(whole, table, recipe);
    for (int bandRows = 1; bandRows <= whole.Height(); ++bandRows) {
        EXPECT_EQ(PaintedInBands(Boundary(), table, recipe, bandRows, recipe.NeighbourRows()),
                  PixelsOf(whole))
            << bandRows << " rows a band";
    }
    // Where it says it needs a row, the fixture shows that it does.
    if (recipe.NeighbourRows() > 0) {
        // Bands of 4 cut the fixture between y = 3 and y = 4, so without context the blend row no
        // longer sees the blue above it.
        EXPECT_NE(PaintedInBands(Boundary(), table, recipe, 4, 0), PixelsOf(whole));
    }
}

TEST_P(PaintRecipeTest, PaintFromMakesThePaintedCopyWhateverTheResultHeld) {
    const PaintRecipe& recipe = GetParam().recipe;
    const CompiledTable table = RedAndBlue();
    const Bitmap source = Boundary();
    Bitmap expected = source;
    Paint(expected, table, recipe);

    Bitmap fresh;
    Bitmap sameSize = MakePicture(6, 8, [](int, int) { return kWhite; });
    Bitmap otherSize = MakePicture(3, 2, [](int, int) { return kRed; });
    for (Bitmap* result : {&fresh, &sameSize, &otherSize}) {
        PaintFrom(source, *result, table, recipe);
        EXPECT_EQ(PixelsOf(*result), PixelsOf(expected));
    }
    EXPECT_EQ(PixelsOf(source), PixelsOf(Boundary())) << "the source is never painted";
}

INSTANTIATE_TEST_SUITE_P(Modes, PaintRecipeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

TEST(PaintRecipe, EachModePaintsWhatItSays) {
    const CompiledTable table = RedAndBlue();
    struct Case {
        PaintMode mode;
        NearOptions near;
        // Colours after, for a row of red, blue, the blend and white.
        std::vector<Rgb> expected;
    };
    // The blend is 105 away from red in two components and 150 away from blue, so snapping turns
    // it red. White differs from either by 255 in two components, which the tolerance of 250
    // leaves out, yet Remap still gives it a listed colour.
    const Case cases[] = {
        {PaintMode::Unlisted, {}, {kRed, kBlue, kFill, kFill}},
        {PaintMode::Unlisted, Near(250, Snapping::Nearest), {kRed, kBlue, kRed, kFill}},
        {PaintMode::Listed, {}, {kFill, kFill, kBlend, kWhite}},
        {PaintMode::Listed, Near(250, Snapping::Off), {kFill, kFill, kFill, kWhite}},
        {PaintMode::All, {}, {kFill, kFill, kFill, kFill}},
        {PaintMode::Remap, {}, {kRed, kBlue, kRed, kRed}},
    };
    const Rgb row[] = {kRed, kBlue, kBlend, kWhite};
    for (const Case& c : cases) {
        Bitmap picture = MakePicture(4, 1, [&](int x, int) { return row[x]; });
        Paint(picture, table, {c.mode, kFill, c.near});
        EXPECT_EQ(PixelsOf(picture), c.expected) << static_cast<int>(c.mode);
    }
}

} // namespace rindel
