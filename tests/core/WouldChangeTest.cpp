#include "core/WouldChange.h"

#include "core/Bitmap.h"
#include "core/CompiledTable.h"
#include "core/NearColours.h"
#include "core/Recolour.h"
#include "formats/FormatFixtures.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace rindel {
namespace {

using test::MakeAlphaPicture;
using test::MakePicture;

constexpr Rgb kRed{200, 30, 30}, kBlue{30, 30, 200}, kFill{255, 0, 255};

// Odd sizes, so that rows are padded and the last band is short.
constexpr int kWidth = 7, kHeight = 11;

Bitmap Changed(Bitmap picture, const std::function<void(Bitmap&)>& change) {
    change(picture);
    return picture;
}

TEST(SamePicture, ComparesPixelsAndAlphaNotHowTheyAreHeld) {
    const Bitmap picture = MakeAlphaPicture(
        kWidth, kHeight,
        [](int x, int y) {
            return Rgb{x * 30, y * 20, 90};
        },
        [](int x, int) { return 40 * x; });
    Bitmap unshared;
    unshared.CopyPixelsFrom(picture);
    Bitmap topDown = Bitmap::CreateBlack(kWidth, kHeight, RowOrder::TopDown, HeaderForm::Info, {});
    topDown.AddAlpha();
    for (int y = 0; y < kHeight; ++y) {
        std::memcpy(topDown.PixelRow(y), picture.PixelRow(y), 3 * kWidth);
        std::memcpy(topDown.AlphaRow(y), picture.AlphaRow(y), kWidth);
    }
    const Bitmap opaque = MakePicture(kWidth, kHeight, [](int x, int y) {
        return Rgb{x * 30, y * 20, 90};
    });
    const struct {
        const char* name;
        Bitmap other;
        bool same;
    } cases[] = {
        {"a copy sharing its rows", picture, true},
        {"a copy of its own", unshared, true},
        {"rows stored the other way up", topDown, true},
        {"padding bytes differ",
         Changed(picture, [](Bitmap& p) { p.PixelRow(3)[3 * kWidth] ^= 1; }), true},
        {"the last pixel's blue",
         Changed(picture, [](Bitmap& p) { p.PixelRow(kHeight - 1)[3 * kWidth - 3] ^= 1; }), false},
        {"the first pixel's red", Changed(picture, [](Bitmap& p) { p.PixelRow(0)[2] ^= 0x80; }),
         false},
        {"one alpha byte", Changed(picture, [](Bitmap& p) { p.AlphaRow(5)[6] ^= 1; }), false},
        {"no alpha plane", opaque, false},
        {"another size", MakeAlphaPicture(kWidth, kHeight - 1, [](int, int) { return kRed; }),
         false},
        {"no picture", Bitmap(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SamePicture(picture, c.other), c.same);
        EXPECT_EQ(SamePicture(c.other, picture), c.same);
    }
    EXPECT_TRUE(SamePicture(Bitmap(), Bitmap()));
    // An opaque plane is still a plane: the file written would differ.
    Bitmap planed = opaque;
    planed.AddAlpha(255);
    EXPECT_FALSE(SamePicture(opaque, planed));
}

// Kept colours side by side with blends between them, near ones, and far ones only
// where asked: every fill and snap has something to decide, at every band's edge.
Rgb Scene(int x, int y) {
    if (x == 3)
        return Rgb{115, 30, 115}; // the blend between the two kept colours
    Rgb c = x < 3 ? kRed : kBlue;
    if ((x + y) % 4 == 0)
        c.Green += 6; // near
    return c;
}

struct PaintCase {
    const char* name;
    std::function<void(Bitmap&)> paint;
};

const CompiledTable& Kept() {
    static const CompiledTable table(test::MakeTable({{"200", "30", "30"}, {"30", "30", "200"}}));
    return table;
}

NearOptions Near(double tolerance, Snapping snap) {
    NearOptions options;
    options.Tolerance = tolerance;
    options.Snap = snap;
    return options;
}

const PaintCase kPaints[] = {
    {"exact fill", [](Bitmap& p) { FillFar(p, Kept(), kFill, NearOptions{}); }},
    {"near fill", [](Bitmap& p) { FillFar(p, Kept(), kFill, Near(10, Snapping::Off)); }},
    {"near fill, snapped",
     [](Bitmap& p) { FillFar(p, Kept(), kFill, Near(10, Snapping::Nearest)); }},
    {"wide fill, snapped at edges",
     [](Bitmap& p) { FillFar(p, Kept(), kFill, Near(120, Snapping::Edges)); }},
    {"remap at edges", [](Bitmap& p) { RemapToKept(p, Kept(), Near(0, Snapping::Edges)); }},
    // A paint that reads its neighbours: a band's first row needs the row above it.
    {"each row takes the row above",
     [](Bitmap& p) {
         for (int y = p.Height() - 1; y > 0; --y)
             std::memcpy(p.PixelRow(y), p.PixelRow(y - 1), 3 * static_cast<std::size_t>(p.Width()));
     }},
    // Alpha never changes by a fill; a paint that changes it is changed all the same.
    {"the last alpha byte",
     [](Bitmap& p) {
         if (p.HasAlpha())
             p.AlphaRow(p.Height() - 1)[p.Width() - 1] ^= 1;
     }},
};

struct PictureCase {
    const char* name;
    Bitmap picture;
};

std::vector<PictureCase> Pictures() {
    const auto alphaAt = [](int x, int y) { return (x + y) % 5 == 0 ? 0 : 30 * y; };
    const auto farAt = [](int fx, int fy) {
        return [fx, fy](int x, int y) {
            return x == fx && y == fy ? Rgb{90, 200, 90} : Scene(x, y);
        };
    };
    std::vector<PictureCase> pictures = {
        {"the scene", MakePicture(kWidth, kHeight, Scene)},
        {"the scene with alpha", MakeAlphaPicture(kWidth, kHeight, Scene, alphaAt)},
        {"a far pixel in the first row", MakePicture(kWidth, kHeight, farAt(5, 0))},
        {"a far pixel in the last row",
         MakePicture(kWidth, kHeight, farAt(kWidth - 1, kHeight - 1))},
        {"only kept colours and the fill",
         MakePicture(kWidth, kHeight,
                     [](int x, int y) { return (x * y) % 3 == 0 ? kFill
                                               : x < 3          ? kRed
                                                                : kBlue; })},
        {"one row", MakePicture(kWidth, 1, Scene)},
        {"stripes two rows high",
         MakePicture(kWidth, kHeight, [](int, int y) { return y / 2 % 2 ? kRed : kBlue; })},
    };
    // Each paint's own result: painting it again is a retry.
    for (const PaintCase& paint : kPaints)
        pictures.push_back({paint.name, Changed(MakePicture(kWidth, kHeight, Scene), paint.paint)});
    return pictures;
}

// The look in bands tells what painting the whole picture and comparing tells, for
// every paint, band height and picture; both answers are met.
TEST(WouldChange, AgreesWithPaintingTheWholePicture) {
    int changed = 0, unchanged = 0;
    for (const PictureCase& picture : Pictures()) {
        for (const PaintCase& paint : kPaints) {
            const bool expected =
                !SamePicture(Changed(picture.picture, paint.paint), picture.picture);
            (expected ? changed : unchanged)++;
            for (const std::int32_t rows : {1, 2, 3, 0}) {
                SCOPED_TRACE(std::string(picture.name) + ", " + paint.name + ", bands of " +
                             std::to_string(rows));
                const Bitmap before = picture.picture;
                EXPECT_EQ(WouldChange(picture.picture, paint.paint, rows), expected);
                EXPECT_TRUE(SamePicture(picture.picture, before)) << "the picture was painted";
            }
        }
    }
    EXPECT_GT(changed, 10);
    EXPECT_GT(unchanged, 10);
}

TEST(WouldChange, AFarPixelInTheLastRowIsFoundAndAFilledPictureIsNot) {
    const std::function<void(Bitmap&)> fill = kPaints[0].paint;
    const Bitmap last = MakePicture(kWidth, kHeight, [](int x, int y) {
        return x == kWidth - 1 && y == kHeight - 1 ? Rgb{1, 2, 3} : kRed;
    });
    for (const std::int32_t rows : {1, 4, 0}) {
        EXPECT_TRUE(WouldChange(last, fill, rows)) << rows;
        EXPECT_FALSE(WouldChange(Changed(last, fill), fill, rows)) << rows;
    }
}

// The look stops at the first band that changes: the rest is never painted.
TEST(WouldChange, StopsAtTheFirstBandThatChanges) {
    const Bitmap picture = MakePicture(kWidth, kHeight, [](int, int y) {
        return y == 4 ? Rgb{1, 2, 3} : kRed;
    });
    int bands = 0;
    EXPECT_TRUE(WouldChange(
        picture,
        [&](Bitmap& band) {
            ++bands;
            FillFar(band, Kept(), kFill, NearOptions{});
        },
        2));
    EXPECT_EQ(bands, 3); // rows 0-1, 2-3, 4-5
}

} // namespace
} // namespace rindel
