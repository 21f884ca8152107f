/*
 * Checks recolouring by colour distance (FillFar, FillNear, RemapToKept, FindStrayColours) against
 * Literal, which applies the same rule pixel by pixel. Seeded generators make kept colours and a
 * picture, and TableOf turns the colours into the table of text cells the calls take. Calls that
 * paint work on a copy, so that Literal reads the untouched picture under the same options, and
 * FirstDifference gives "" or the first pixel that disagrees. Larger pictures and tables are sized
 * to reach the bands, the grid and the tree. The last tests state single rules with colours
 * written out by hand.
 */
#include "core/NearColours.h"

#include "core/ColourText.h"
#include "core/Error.h"
#include "core/Messages.h"
#include "core/Recolour.h"
#include "support/Fixtures.h"
#include "support/NearLiteral.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace rindel {

namespace {

using test::MakePicture;
using test::PixelsOf;

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
// Close to the middle between red and blue, so a blend of those two can be nearer to it than to
// either.
constexpr Rgb kPurple{128, 0, 128};
constexpr Rgb kFill{0, 255, 0};

// Keeps the order and the repeats of its argument: a tie goes to the earlier row, so a sorted or
// thinned table would change the expected pixels.
SpecifiedColorTable TableOf(const std::vector<Rgb>& colours) {
    std::vector<test::TableRow> rows;
    for (const Rgb& c : colours)
        rows.push_back({IntToText(c.Red), IntToText(c.Green), IntToText(c.Blue)});
    return test::MakeTable(rows);
}

const char* MetricName(ColourMetric metric) {
    switch (metric) {
    case ColourMetric::Channel:
        return "channel";
    case ColourMetric::Rgb:
        return "rgb";
    case ColourMetric::Ciede2000:
        return "ciede2000";
    }
    // Reached only by a value outside the three metrics; the switch has no default.
    return "?";
}

// Empty when the pixels agree, else where they first differ and how.
std::string FirstDifference(const std::vector<Rgb>& got, const std::vector<Rgb>& expected) {
    // The loop below indexes both vectors by the length of got, so unequal lengths have to leave
    // here.
    if (got.size() != expected.size())
        return "sizes differ";
    // The index counts along the rows: in a scene 29 pixels wide, pixel 30 is x = 1, y = 1.
    for (std::size_t i = 0; i < got.size(); ++i)
        if (!(got[i] == expected[i]))
            return "pixel " + std::to_string(i) + ": (" + std::to_string(got[i].Red) + "," +
                   std::to_string(got[i].Green) + "," + std::to_string(got[i].Blue) +
                   ") instead of (" + std::to_string(expected[i].Red) + "," +
                   std::to_string(expected[i].Green) + "," + std::to_string(expected[i].Blue) + ")";
    return "";
}

using test::Literal;

// Kept colours with pixels scattered around them, so that every tolerance has pixels
// on both sides of it, with some far ones and some of the kept colours themselves.
struct Scene {
    // In table order and without repeats, since MakeScene draws again when a colour is already
    // there.
    std::vector<Rgb> kept;
    Bitmap picture;
};

// The same seed gives the same scene within one standard library; the distributions may draw
// differently in another. keptCount must be at least 1, as the pixels are made from the kept
// colours.
Scene MakeScene(unsigned seed, std::size_t keptCount, int spread, bool alpha) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> component(0, 255);
    Scene scene;
    // Counts the colours accepted, not the draws, so a repeat costs one more round and the scene
    // still gets exactly keptCount colours.
    while (scene.kept.size() < keptCount) {
        const Rgb c{component(random), component(random), component(random)};
        if (std::find(scene.kept.begin(), scene.kept.end(), c) == scene.kept.end())
            scene.kept.push_back(c);
    }
    std::uniform_int_distribution<int> offset(-spread, spread);
    std::uniform_int_distribution<int> kind(0, 9);
    // With keptCount 0 the upper bound would wrap round to the largest std::size_t and index an
    // empty vector.
    std::uniform_int_distribution<std::size_t> which(0, keptCount - 1);
    // A scattered component can leave the range: 250 + 12 is 262 and becomes 255. With spread 255
    // about anything from -255 to 510 may come in.
    const auto clamp = [](int v) { return std::clamp(v, 0, 255); };
    std::vector<Rgb> pixels;
    const int width = 29, height = 17;
    for (int i = 0; i < width * height; ++i) {
        const Rgb base = scene.kept[which(random)];
        // Of ten kinds, 0 repeats a kept colour, 1 is a colour from anywhere and the other eight
        // lie within spread of a kept one in each component.
        const int k = kind(random);
        if (k == 0)
            pixels.push_back(base);
        else if (k == 1)
            pixels.push_back({component(random), component(random), component(random)});
        else
            pixels.push_back({clamp(base.Red + offset(random)), clamp(base.Green + offset(random)),
                              clamp(base.Blue + offset(random))});
    }
    // The colours were drawn beforehand, row by row, so the picture does not depend on the order
    // in which MakePicture asks for its pixels.
    scene.picture = MakePicture(width, height, [&](int x, int y) {
        return pixels[static_cast<std::size_t>(y * width + x)];
    });
    if (alpha) {
        // Every value is overwritten below. Alpha is 0 where x and y leave the same remainder by 5
        // (x = 6, y = 1 gives 42 + 3 = 45) and 200 elsewhere, so both fully and partly transparent
        // pixels occur.
        scene.picture.AddAlpha(255);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                scene.picture.AlphaRow(y)[x] =
                    static_cast<std::uint8_t>((x * 7 + y * 3) % 5 == 0 ? 0 : 200);
    }
    return scene;
}

// One scene together with the options it is run under. Cases fills it by position, so the order of
// the fields matters.
struct Case {
    std::size_t kept;
    int spread;
    // In the units of the metric, which is why Cases picks other numbers for Ciede2000.
    double tolerance;
    ColourMetric metric;
    Snapping snap;
    unsigned threads;
    bool alpha;
};

// Names a failing run so that it can be made again, for example "rgb kept 3 T 6.000000" and so on.
// The seed comes separately because each test runs a case with seeds of its own.
std::string Describe(const Case& c, unsigned seed) {
    return std::string(MetricName(c.metric)) + " kept " + std::to_string(c.kept) + " T " +
           std::to_string(c.tolerance) + " snap " + std::to_string(int(c.snap)) + " threads " +
           std::to_string(c.threads) + (c.alpha ? " alpha" : "") + " seed " + std::to_string(seed);
}

// Three metrics by three snappings by five scenes make 45 cases. They are built on the first call
// and kept, so the reference stays valid.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = [] {
        std::vector<Case> all;
        for (ColourMetric metric :
             {ColourMetric::Channel, ColourMetric::Rgb, ColourMetric::Ciede2000})
            for (Snapping snap : {Snapping::Off, Snapping::Nearest, Snapping::Edges}) {
                // Under Rgb, offsets of up to 12 give a distance of at most sqrt(3 * 144), about
                // 20.8. A tolerance of 6 therefore cuts through the scattered pixels, while 40
                // takes them all in and leaves only colours from anywhere to be far.
                const double small = metric == ColourMetric::Ciede2000 ? 2.5 : 6;
                const double large = metric == ColourMetric::Ciede2000 ? 15 : 40;
                all.push_back({3, 12, small, metric, snap, 1, false});
                all.push_back({3, 12, large, metric, snap, 3, true});
                all.push_back({40, 30, large, metric, snap, 4, false});
                all.push_back({300, 8, small, metric, snap, 0, false});
                // Under Rgb even black and white are only about 441.7 apart, so at 500 not one
                // pixel is far from the single kept colour.
                all.push_back({1, 255, 500, metric, snap, 2, false}); // everything near
            }
        return all;
    }();
    return cases;
}

TEST(NearColours, FillFarMatchesTheRuleReadPixelByPixel) {
    for (const Case& c : Cases())
        for (unsigned seed : {1u, 2u}) {
            const Scene scene = MakeScene(seed, c.kept, c.spread, c.alpha);
            const NearOptions options{c.tolerance, c.metric, c.snap, c.threads};
            // FillFar paints in place, so it gets a copy; Literal must still find the unpainted
            // colours.
            Bitmap picture = scene.picture;
            FillFar(picture, TableOf(scene.kept), kFill, options);
            EXPECT_EQ(
                FirstDifference(
                    PixelsOf(picture),
                    Literal(scene.kept, options).Run(scene.picture, Literal::Mode::FillFar, kFill)),
                "")
                << Describe(c, seed);
        }
}

TEST(NearColours, RemapAndFillNearMatchTheRuleReadPixelByPixel) {
    // Seeds 3 and 4 give scenes other than those of the test above.
    for (const Case& c : Cases())
        for (unsigned seed : {3u, 4u}) {
            const Scene scene = MakeScene(seed, c.kept, c.spread, c.alpha);
            const NearOptions options{c.tolerance, c.metric, c.snap, c.threads};
            Bitmap remapped = scene.picture;
            RemapToKept(remapped, TableOf(scene.kept), options);
            // RemapToKept has no fill colour; kFill is passed only because Run has the same
            // parameters for each mode.
            EXPECT_EQ(
                FirstDifference(
                    PixelsOf(remapped),
                    Literal(scene.kept, options).Run(scene.picture, Literal::Mode::Remap, kFill)),
                "")
                << "remap " << Describe(c, seed);
            // The same five scenes come back under every snapping, so FillNear is compared once
            // for each metric and scene, with snapping off.
            if (c.snap != Snapping::Off)
                continue;
            Bitmap marked = scene.picture;
            FillNear(marked, TableOf(scene.kept), kFill, options);
            EXPECT_EQ(FirstDifference(PixelsOf(marked),
                                      Literal(scene.kept, options)
                                          .Run(scene.picture, Literal::Mode::FillNear, kFill)),
                      "")
                << "near " << Describe(c, seed);
        }
}

// Bands of rows go to threads only on pictures of some size; the neighbours of the edge
// snap cross their borders.
TEST(NearColours, BandsOfALargePictureAgreeAcrossTheirBorders) {
    const Scene small = MakeScene(13, 5, 40, false);
    const std::vector<Rgb> source = PixelsOf(small.picture);
    // 640 x 480 is four bands of at least 65,536 pixels; the small scene tiled over it.
    Bitmap picture = MakePicture(640, 480, [&](int x, int y) {
        // Repeats the 29 x 17 scene in both directions: x = 639, y = 479 takes x = 1, y = 3 of it,
        // index 88. Row 240 is row 2 of a tile, so a border there runs through the middle of a
        // scene and not between two.
        return source[static_cast<std::size_t>(
            (y % small.picture.Height()) * small.picture.Width() + x % small.picture.Width())];
    });
    picture.AddAlpha(255);
    // One transparent pixel in an opaque picture. If the 480 rows are split evenly in four, row
    // 240 is the first of the third band, so this pixel is a neighbour seen from the band above.
    picture.AlphaRow(240)[17] = 0;
    for (ColourMetric metric : {ColourMetric::Channel, ColourMetric::Rgb}) {
        // Offsets go up to 40 and the tolerance is 25, so the picture has near and far pixels next
        // to each other for the edge snap to decide on.
        const NearOptions options{25, metric, Snapping::Edges, 4};
        Bitmap snapped = picture, remapped = picture;
        FillFar(snapped, TableOf(small.kept), kFill, options);
        EXPECT_EQ(FirstDifference(
                      PixelsOf(snapped),
                      Literal(small.kept, options).Run(picture, Literal::Mode::FillFar, kFill)),
                  "")
            << MetricName(metric);
        RemapToKept(remapped, TableOf(small.kept), options);
        EXPECT_EQ(
            FirstDifference(PixelsOf(remapped),
                            Literal(small.kept, options).Run(picture, Literal::Mode::Remap, kFill)),
            "")
            << MetricName(metric);
    }
}

// Pictures of many distinct colours are searched through a grid over the colour cube.
TEST(NearColours, APictureOfManyColoursGetsTheSameNearest) {
    std::mt19937 random(9);
    std::uniform_int_distribution<int> component(0, 255);
    // 40,960 draws out of 16.7 million colours are nearly all distinct, which is what brings in
    // the search meant for many colours.
    std::vector<Rgb> pixels(256 * 160);
    for (Rgb& p : pixels)
        p = {component(random), component(random), component(random)};
    std::vector<Rgb> kept;
    // Grey steps make ties on cell corners; the rest are anywhere.
    for (int v = 0; v < 256; v += 64)
        kept.push_back({v, v, v});
    // The four greys are already in the first rows, so they win a tie against the colours drawn
    // here. Repeats are not drawn again.
    while (kept.size() < 16)
        kept.push_back({component(random), component(random), component(random)});
    const Bitmap picture = MakePicture(
        256, 160, [&](int x, int y) { return pixels[static_cast<std::size_t>(y * 256 + x)]; });
    for (ColourMetric metric :
         {ColourMetric::Channel, ColourMetric::Rgb, ColourMetric::Ciede2000}) {
        const NearOptions options{30, metric, Snapping::Nearest, 0};
        Bitmap remapped = picture, snapped = picture;
        RemapToKept(remapped, TableOf(kept), options);
        EXPECT_EQ(FirstDifference(PixelsOf(remapped),
                                  Literal(kept, options).Run(picture, Literal::Mode::Remap, kFill)),
                  "")
            << MetricName(metric);
        FillFar(snapped, TableOf(kept), kFill, options);
        EXPECT_EQ(
            FirstDifference(PixelsOf(snapped),
                            Literal(kept, options).Run(picture, Literal::Mode::FillFar, kFill)),
            "")
            << MetricName(metric);
    }
}

// Tables of many colours are searched through a tree over the colour space from some
// size on; the sizes around that switch, tables on a lattice (many pixels halfway
// between two kept colours, so ties), duplicated rows, and tables whose rows are in no
// order of the space.
struct LargeTable {
    // Points to a string literal, so it outlives the function that made the table.
    const char* name;
    std::vector<Rgb> rows; // as the table has them, duplicates included
};

// One generator serves all the tables in turn, so adding or moving a random one changes the
// contents of those after it.
std::vector<LargeTable> LargeTables() {
    std::vector<LargeTable> tables;
    std::mt19937 random(21);
    std::uniform_int_distribution<int> component(0, 255);
    // The count is of rows: unlike in MakeScene, a colour drawn twice stays in twice.
    const auto randomTable = [&](const char* name, std::size_t count) {
        LargeTable table{name, {}};
        while (table.rows.size() < count)
            table.rows.push_back({component(random), component(random), component(random)});
        return table;
    };
    tables.push_back(randomTable("random 511", 511));
    tables.push_back(randomTable("random 512", 512));
    tables.push_back(randomTable("random 513", 513));
    tables.push_back(randomTable("random 1500", 1500));
    // Steps of 16 (32 in blue): a component halfway between two steps is as far from
    // both in every metric, and the rows are shuffled so that the earlier of two tied
    // rows is not the smaller colour.
    LargeTable lattice{"lattice 2048 shuffled", {}};
    // 16 * 16 * 8 = 2048 rows. The highest steps are 240 in red and green and 224 in blue.
    for (int r = 0; r < 256; r += 16)
        for (int g = 0; g < 256; g += 16)
            for (int b = 0; b < 256; b += 32)
                lattice.rows.push_back({r, g, b});
    std::shuffle(lattice.rows.begin(), lattice.rows.end(), random);
    tables.push_back(lattice);
    // Half of the rows again, so that the table's rows and its kept colours differ.
    LargeTable repeated = randomTable("random 700 with repeats", 700);
    // Each step reads the vector as the steps before left it. The first puts a copy of row 0 at
    // row 1; the second puts a copy of row 3 in front of that row. The result has 1050 rows with
    // at most 700 colours, and copies stand on both sides of their originals.
    for (std::size_t i = 0; i < 350; ++i)
        repeated.rows.insert(repeated.rows.begin() + static_cast<std::ptrdiff_t>(2 * i + 1),
                             repeated.rows[i * 3 % 700]);
    tables.push_back(repeated);
    // Grey steps only: a flat tree along one axis.
    LargeTable grey{"grey and near-grey 768", {}};
    // The cap makes repeats at the top: 254 gives (254, 255, 254) twice and 255 gives white three
    // times, so 768 rows hold 765 colours.
    for (int v = 0; v < 256; ++v)
        for (int d = 0; d < 3; ++d)
            grey.rows.push_back({v, std::min(255, v + d), v});
    tables.push_back(grey);
    return tables;
}

// Some pixels are kept colours, some near them, some halfway between lattice steps and
// some anywhere.
Bitmap PictureFor(const std::vector<Rgb>& rows, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> component(0, 255);
    std::uniform_int_distribution<int> offset(-9, 9);
    // Needs at least one row; the bound would wrap round for an empty table.
    std::uniform_int_distribution<std::size_t> which(0, rows.size() - 1);
    const auto clamp = [](int v) { return std::clamp(v, 0, 255); };
    // Here the draws are made inside the callback, so the picture depends on MakePicture asking
    // for its pixels in a fixed order, unlike in MakeScene.
    return MakePicture(17, 13, [&](int x, int y) {
        const Rgb base = rows[which(random)];
        // The kinds run 0, 1, 2, 3 along the first row and start at 3 in the next, so pixels side
        // by side or one above the other are of different kinds.
        switch ((x + 3 * y) % 4) {
        case 0:
            return base;
        case 1:
            return Rgb{clamp(base.Red + offset(random)), clamp(base.Green + offset(random)),
                       clamp(base.Blue + offset(random))};
        case 2:
            // On the lattice this makes ties. (16, 32, 64) becomes (24, 24, 64), which is 8 from
            // red 16 and 32 and 8 from green 16 and 32, so four kept colours are equally near and
            // the earliest row has to win.
            return Rgb{clamp(base.Red + 8), clamp(base.Green - 8), base.Blue};
        default:
            return Rgb{component(random), component(random), component(random)};
        }
    });
}

// Between them the calls use all three snappings: Edges for the remap, Nearest for FillFar and Off
// for FillNear and the stray report. Literal gets the rows with their repeats, just as the table
// has them.
TEST(NearColours, LargeTablesGiveTheRuleReadPixelByPixel) {
    for (const LargeTable& large : LargeTables())
        for (ColourMetric metric :
             {ColourMetric::Channel, ColourMetric::Rgb, ColourMetric::Ciede2000}) {
            const Bitmap picture = PictureFor(large.rows, 31);
            const SpecifiedColorTable table = TableOf(large.rows);
            const double tolerance = metric == ColourMetric::Ciede2000 ? 2 : 6;
            const std::string where = std::string(large.name) + " " + MetricName(metric);
            const NearOptions edges{tolerance, metric, Snapping::Edges, 2};
            Bitmap remapped = picture;
            RemapToKept(remapped, table, edges);
            EXPECT_EQ(FirstDifference(
                          PixelsOf(remapped),
                          Literal(large.rows, edges).Run(picture, Literal::Mode::Remap, kFill)),
                      "")
                << "remap " << where;
            const NearOptions nearest{tolerance, metric, Snapping::Nearest, 2};
            Bitmap snapped = picture;
            FillFar(snapped, table, kFill, nearest);
            EXPECT_EQ(FirstDifference(
                          PixelsOf(snapped),
                          Literal(large.rows, nearest).Run(picture, Literal::Mode::FillFar, kFill)),
                      "")
                << "snap " << where;
            // Too many kept colours for the set of near ones at this tolerance: these go
            // through the search too.
            const NearOptions options{tolerance, metric, Snapping::Off, 2};
            const Literal literal(large.rows, options);
            Bitmap marked = picture;
            FillNear(marked, table, kFill, options);
            EXPECT_EQ(FirstDifference(PixelsOf(marked),
                                      literal.Run(picture, Literal::Mode::FillNear, kFill)),
                      "")
                << "near " << where;
            // The picture has 17 * 13 = 221 pixels, so a limit of 1000 cuts nothing off and the
            // whole ranking is compared.
            const StrayReport report = FindStrayColours(picture, table, options, 1000);
            const auto strays = literal.Strays(picture);
            std::vector<StrayColour> expected;
            for (const auto& [colour, count] : strays)
                expected.push_back(
                    {{std::get<0>(colour), std::get<1>(colour), std::get<2>(colour)}, count});
            // Colours with equal counts must keep the order in which Strays lists them. An
            // unstable sort could swap them and make the comparison fail by chance.
            std::stable_sort(
                expected.begin(), expected.end(),
                [](const StrayColour& a, const StrayColour& b) { return a.Pixels > b.Pixels; });
            EXPECT_EQ(report.MostFrequent, expected) << "strays " << where;
        }
}

// Pictures of many colours, each once: with up to 4096 kept colours and 32,768 colours
// or more in the picture a grid over the cube is made; larger tables take the tree,
// whose answers are worked out in chunks of neighbouring colours, each answer starting
// from the last one's.
TEST(NearColours, APictureOfManyColoursAgainstALargeTable) {
    struct {
        // 256 x 160 is 40,960 colours against 600 kept, which meets both conditions for the grid;
        // 5000 kept colours are over 4096 and take the tree.
        int kept, width, height;
    } const cases[] = {{600, 256, 160}, {5000, 64, 80}};
    for (const auto& c : cases) {
        std::mt19937 random(12);
        std::uniform_int_distribution<int> component(0, 255);
        std::vector<Rgb> kept;
        // Halving green squeezes the kept colours into 0 to 127 there, the half of the cube where
        // the picture's greens, 40 to 119, lie.
        for (int i = 0; i < c.kept; ++i)
            kept.push_back({component(random), component(random) / 2, component(random)});
        const Bitmap picture = MakePicture(c.width, c.height, [](int x, int y) {
            // No two pixels are alike: red gives x, green gives y within a block of 80 rows and
            // blue tells the blocks apart. x = 5 gives (5, 43, 5) at y = 3 and (5, 43, 133) at y =
            // 83. The largest blue is 128 + 96 = 224.
            return Rgb{x, 40 + y % 80, (y / 80) * 128 + x % 97};
        });
        for (ColourMetric metric : {ColourMetric::Channel, ColourMetric::Rgb}) {
            const NearOptions options{0, metric, Snapping::Off, 0};
            Bitmap remapped = picture;
            RemapToKept(remapped, TableOf(kept), options);
            EXPECT_EQ(
                FirstDifference(PixelsOf(remapped),
                                Literal(kept, options).Run(picture, Literal::Mode::Remap, kFill)),
                "")
                << MetricName(metric) << " kept " << c.kept;
        }
    }
}

// The first calls on a compiled table make its tree; threads that come at once share
// the one made.
TEST(NearColours, ALargeCompiledTableSharedByThreads) {
    std::mt19937 random(14);
    std::vector<Rgb> rows;
    for (int i = 0; i < 2000; ++i)
        rows.push_back({static_cast<int>(random() % 256), static_cast<int>(random() % 256),
                        static_cast<int>(random() % 256)});
    const Bitmap picture = PictureFor(rows, 15);
    for (ColourMetric metric : {ColourMetric::Rgb, ColourMetric::Ciede2000}) {
        // Each call is given one thread, so what runs at once here is the four calls and not parts
        // of one.
        const NearOptions options{0, metric, Snapping::Nearest, 1};
        const std::vector<Rgb> expected =
            Literal(rows, options).Run(picture, Literal::Mode::Remap, kFill);
        // Made anew for each metric and not used before the threads start, so the first calls on
        // it are theirs. A call ahead of them would leave nothing to be made at once.
        const CompiledTable compiled(TableOf(rows));
        // Sized before any thread starts: each thread writes its own element, and the vector must
        // not grow meanwhile.
        std::vector<std::vector<Rgb>> got(4);
        {
            // Leaving the block joins the threads, and got may be read only after that.
            std::vector<std::jthread> threads;
            // t is captured by value because the loop goes on changing it while the threads run;
            // the rest is shared by reference and outlives them.
            for (std::size_t t = 0; t < got.size(); ++t)
                threads.emplace_back([&, t] {
                    Bitmap remapped = picture;
                    RemapToKept(remapped, compiled, options);
                    got[t] = PixelsOf(remapped);
                });
        }
        for (std::size_t t = 0; t < got.size(); ++t)
            EXPECT_EQ(FirstDifference(got[t], expected), "")
                << MetricName(metric) << " thread " << t;
    }
}

TEST(NearColours, StrayColoursAreCountedAndRankedAsThePixelsSay) {
    for (const Case& c : Cases()) {
        if (c.snap != Snapping::Off)
            continue;
        const Scene scene = MakeScene(5, c.kept, c.spread, c.alpha);
        const NearOptions options{c.tolerance, c.metric, Snapping::Off, c.threads};
        // The limit of 4 cuts only MostFrequent; Pixels and Colours still count every stray.
        const StrayReport report = FindStrayColours(scene.picture, TableOf(scene.kept), options, 4);
        const auto strays = Literal(scene.kept, options).Strays(scene.picture);
        std::vector<StrayColour> expected;
        std::uint64_t pixels = 0;
        for (const auto& [colour, count] : strays) {
            expected.push_back(
                {{std::get<0>(colour), std::get<1>(colour), std::get<2>(colour)}, count});
            pixels += count;
        }
        std::stable_sort(
            expected.begin(), expected.end(),
            [](const StrayColour& a, const StrayColour& b) { return a.Pixels > b.Pixels; });
        // Without the minimum, resize would pad a shorter list with made-up entries. With one kept
        // colour at tolerance 500 there are no strays, and the list has to stay empty.
        expected.resize(std::min<std::size_t>(4, expected.size()));
        EXPECT_EQ(report.Pixels, pixels) << Describe(c, 5);
        EXPECT_EQ(report.Colours, strays.size()) << Describe(c, 5);
        EXPECT_EQ(report.MostFrequent, expected) << Describe(c, 5);
    }
}

// Each thread keeps the memory of its distinct colours between calls: what a large
// picture (every word of the set used) or a small one left there must not be seen by
// the next picture.
TEST(NearColours, ACallSeesNoColourOfTheCallBefore) {
    const SpecifiedColorTable table = TableOf({kRed});
    const NearOptions options{10, ColourMetric::Rgb, Snapping::Off, 1};
    std::mt19937 random(8);
    const Bitmap large = MakePicture(700, 500, [&](int, int) {
        return Rgb{static_cast<int>(random() % 256), static_cast<int>(random() % 256),
                   static_cast<int>(random() % 256)};
    });
    const Bitmap small = MakePicture(3, 1, [](int x, int) { return Rgb{x, 1, 2}; });
    const Bitmap other = MakePicture(2, 1, [](int x, int) { return Rgb{9, x, 9}; });
    // The second round also puts the large picture after a small one, not only the small after the
    // large.
    for (int round = 0; round < 2; ++round) {
        // Of 350,000 random pixels a few thousand repeat an earlier colour, which leaves the count
        // well above 300,000.
        EXPECT_GT(FindStrayColours(large, table, options).Colours, 300000u);
        const StrayReport afterLarge = FindStrayColours(small, table, options, 5);
        EXPECT_EQ(afterLarge.Colours, 3u);
        EXPECT_EQ(afterLarge.MostFrequent,
                  (std::vector<StrayColour>{{{0, 1, 2}, 1}, {{1, 1, 2}, 1}, {{2, 1, 2}, 1}}));
        const StrayReport afterSmall = FindStrayColours(other, table, options, 5);
        EXPECT_EQ(afterSmall.MostFrequent,
                  (std::vector<StrayColour>{{{9, 0, 9}, 1}, {{9, 1, 9}, 1}}));
    }
}

TEST(NearColours, ATieGoesToTheEarlierRowAndAKeptColourNeverMoves) {
    // (10, 0, 0) is 10 from both kept colours in every component metric.
    const Bitmap picture = MakePicture(3, 1, [](int x, int) {
        return std::vector<Rgb>{{10, 0, 0}, {0, 0, 0}, {20, 0, 0}}[static_cast<std::size_t>(x)];
    });
    // The same two colours in both orders: the answer for the tied pixel has to follow the table,
    // not the value of the colour.
    struct {
        std::vector<Rgb> kept;
        Rgb tied;
    } const orders[] = {{{{0, 0, 0}, {20, 0, 0}}, {0, 0, 0}},
                        {{{20, 0, 0}, {0, 0, 0}}, {20, 0, 0}}};
    for (ColourMetric metric : {ColourMetric::Channel, ColourMetric::Rgb})
        for (const auto& order : orders) {
            Bitmap snapped = picture;
            // The tolerance equals the distance of the tied pixel. Expecting a kept colour and not
            // kFill shows that a colour exactly at the tolerance counts as near.
            FillFar(snapped, TableOf(order.kept), kFill, {10, metric, Snapping::Nearest, 1});
            EXPECT_EQ(PixelsOf(snapped), (std::vector<Rgb>{order.tied, {0, 0, 0}, {20, 0, 0}}))
                << MetricName(metric);
            Bitmap remapped = picture;
            // Tolerance 0 does not hold a remap back: (10, 0, 0) still goes to a kept colour 10
            // away.
            RemapToKept(remapped, TableOf(order.kept), {0, metric, Snapping::Off, 1});
            EXPECT_EQ(PixelsOf(remapped), PixelsOf(snapped)) << MetricName(metric);
        }
    // Both at distance sqrt(300) from grey 100; the first row lies just as far along the
    // grey axis as its distance allows, the second nearer on it and so met first.
    const Bitmap grey = MakePicture(1, 1, [](int, int) { return Rgb{100, 100, 100}; });
    Bitmap remapped = grey;
    // The squares are 3 * 100 and 196 + 100 + 4, both 300. Along the grey axis the first row lies
    // sqrt(300), about 17.3, away and the second about 15.0. A search going outwards on that axis
    // may therefore not stop at a colour whose distance on it only equals the best so far.
    RemapToKept(remapped, TableOf({{110, 110, 110}, {114, 110, 102}}),
                {0, ColourMetric::Rgb, Snapping::Off, 1});
    EXPECT_EQ(PixelsOf(remapped), (std::vector<Rgb>{{110, 110, 110}}));
}

TEST(NearColours, TheBlendOnARedBlueEdgeSnapsToASideNotToPurple) {
    // Red | blend | blue, and a patch of purple with a near-purple pixel in it.
    const Rgb blend{120, 0, 135};
    const Rgb nearPurple{126, 2, 130};
    const Bitmap picture = MakePicture(7, 3, [&](int x, int y) {
        if (x < 2)
            return kRed;
        if (x == 2)
            return blend;
        if (x < 5)
            return kBlue;
        return x == 6 && y == 1 ? nearPurple : kPurple;
    });
    const SpecifiedColorTable table = TableOf({kRed, kBlue, kPurple});
    // Reads the middle of the three rows, which starts at index 7; only there does a pixel have
    // rows on both sides, and the near-purple one is in it.
    const auto column = [](const Bitmap& p, int x) {
        return PixelsOf(p)[static_cast<std::size_t>(7 + x)];
    };
    for (unsigned threads : {1u, 3u}) {
        Bitmap plain = picture, edges = picture, remapped = picture;
        FillFar(plain, table, kFill, {30, ColourMetric::Rgb, Snapping::Nearest, threads});
        FillFar(edges, table, kFill, {30, ColourMetric::Rgb, Snapping::Edges, threads});
        RemapToKept(remapped, table, {0, ColourMetric::Rgb, Snapping::Edges, threads});
        EXPECT_EQ(column(plain, 2), kPurple);
        // Blue is the nearer of the two sides (170 against 191).
        EXPECT_EQ(column(edges, 2), kBlue);
        EXPECT_EQ(column(remapped, 2), kBlue);
        // Beside purple only, the near-purple pixel joins it, as without edges.
        EXPECT_EQ(column(edges, 6), kPurple);
        EXPECT_EQ(column(plain, 6), kPurple);
    }
}

TEST(NearColours, ToleranceZeroIsTheExactFillWithItsFailures) {
    const Scene scene = MakeScene(7, 5, 3, true);
    // At 0 a near pixel already is a kept colour, so snapping has nothing to move and the metric
    // makes no difference.
    for (Snapping snap : {Snapping::Off, Snapping::Nearest, Snapping::Edges}) {
        Bitmap near = scene.picture, exact = scene.picture;
        FillFar(near, TableOf(scene.kept), kFill, {0, ColourMetric::Ciede2000, snap, 2});
        FillUnlisted(exact, TableOf(scene.kept), kFill);
        EXPECT_EQ(PixelsOf(near), PixelsOf(exact));
        Bitmap marked = scene.picture, listed = scene.picture;
        FillNear(marked, TableOf(scene.kept), kFill, {0, ColourMetric::Rgb, snap, 2});
        FillListed(listed, TableOf(scene.kept), kFill);
        EXPECT_EQ(PixelsOf(marked), PixelsOf(listed));
    }
    // A bad cell that the exact fill never reaches stays unread at 0.
    const Bitmap red = MakePicture(2, 1, [](int, int) { return kRed; });
    // Both pixels match the first row, so nothing requires the second, and reading its "x" would
    // throw and fail the test.
    const SpecifiedColorTable trapped = test::MakeTable({{"255", "0", "0"}, {"x", "0", "0"}});
    Bitmap picture = red;
    FillFar(picture, trapped, kFill, {0, ColourMetric::Rgb, Snapping::Off, 1});
    EXPECT_EQ(PixelsOf(picture), PixelsOf(red));
}

TEST(NearColours, AboveZeroEveryCellIsReadFirst) {
    const Bitmap red = MakePicture(2, 1, [](int, int) { return kRed; });
    const SpecifiedColorTable trapped = test::MakeTable({{"255", "0", "0"}, {"1", "x", "0"}});
    // Runs one call on a fresh copy and gives its message. The text for no failure differs from
    // the expected message, so a call that does not throw is reported as well.
    const auto failure = [&](const auto& run) {
        Bitmap picture = red;
        try {
            run(picture);
        } catch (const Error& e) {
            EXPECT_EQ(PixelsOf(picture), PixelsOf(red)) << "nothing painted before the failure";
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    const NearOptions options{1, ColourMetric::Rgb, Snapping::Off, 1};
    const std::string expected = Msg::NotInteger("x");
    EXPECT_EQ(failure([&](Bitmap& p) { FillFar(p, trapped, kFill, options); }), expected);
    EXPECT_EQ(failure([&](Bitmap& p) { FillNear(p, trapped, kFill, options); }), expected);
    EXPECT_EQ(failure([&](Bitmap& p) { RemapToKept(p, trapped, options); }), expected);
    EXPECT_EQ(failure([&](Bitmap& p) { FindStrayColours(p, trapped, options); }), expected);
}

TEST(NearColours, KeptColoursAreTheUsableRowsInTableOrderEachOnce) {
    // A leading space is accepted, and 300 and -1 are integers outside 0 to 255, so their rows are
    // skipped without an error. The repeated colour keeps its first place.
    const SpecifiedColorTable table = test::MakeTable({{"9", "8", "7"},
                                                       {" 1", "2", "3"},
                                                       {"300", "0", "0"},
                                                       {"9", "8", "7"},
                                                       {"0", "-1", "0"},
                                                       {"0", "0", "0"}});
    EXPECT_EQ(KeptColours(table), (std::vector<Rgb>{{9, 8, 7}, {1, 2, 3}, {0, 0, 0}}));
}

TEST(NearColours, ATableKeepingNothing) {
    const SpecifiedColorTable none = test::MakeTable({{"256", "0", "0"}});
    const Bitmap picture = MakePicture(2, 2, [](int x, int) { return Rgb{x, 1, 2}; });
    Bitmap filled = picture, remapped = picture;
    // With nothing kept every pixel is far and gets filled, while a remap has no colour to go to
    // and leaves the picture as it is.
    FillFar(filled, none, kFill, {50, ColourMetric::Rgb, Snapping::Nearest, 1});
    EXPECT_EQ(PixelsOf(filled), std::vector<Rgb>(4, kFill));
    RemapToKept(remapped, none, {});
    EXPECT_EQ(PixelsOf(remapped), PixelsOf(picture));
    const StrayReport report =
        FindStrayColours(picture, none, {50, ColourMetric::Rgb, Snapping::Off, 1});
    // All four pixels are strays, in the two colours (0, 1, 2) and (1, 1, 2).
    EXPECT_EQ(report.Pixels, 4u);
    EXPECT_EQ(report.Colours, 2u);
}

} // namespace

} // namespace rindel
