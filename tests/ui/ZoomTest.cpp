/*
 * Checks the zoom arithmetic on plain numbers, with no window: the size a factor gives, when
 * enlarging or reducing is refused, and which picture pixel lies under a shown one.
 */
#include "ui/Zoom.h"

#include "core/Messages.h"

#include <gtest/gtest.h>

namespace rindel {
namespace {

// The fraction is dropped, not rounded: 3 x 5 at 0.5 is 1.5 x 2.5 and gives 1 x 2.
TEST(Zoom, SizesAreTruncatedProducts) {
    const struct {
        int width, height;
        double factor;
        ZoomedSize size;
    } cases[] = {
        {100, 60, 2.0, {200, 120}}, {800, 480, 0.5, {400, 240}}, {101, 33, 2.0, {202, 66}},
        {202, 66, 0.5, {101, 33}},  {1, 1, 8.0, {8, 8}},         {3, 5, 0.5, {1, 2}},
        {7, 7, 1.0, {7, 7}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZoomSize(c.width, c.height, c.factor), c.size)
            << c.width << "x" << c.height << " * " << c.factor;
}

// The present ratio decides, not the one the command would lead to: 7.99 may still be enlarged.
// Past a limit only the way back is open, so 16.0 can be reduced and 0.5 enlarged.
TEST(Zoom, TheCommandsStopAtEightAndAtOne) {
    const struct {
        double ratio;
        bool enlarge, reduce;
    } cases[] = {{1.0, true, false}, {2.0, true, true},   {4.0, true, true}, {7.99, true, true},
                 {8.0, false, true}, {16.0, false, true}, {0.5, true, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(EnlargeRefusal(c.ratio),
                  c.enlarge ? std::nullopt : std::optional(Msg::CannotEnlarge()))
            << c.ratio;
        EXPECT_EQ(ReduceRefusal(c.ratio),
                  c.reduce ? std::nullopt : std::optional(Msg::CannotReduce()))
            << c.ratio;
    }
}

TEST(Zoom, ShownPixelsMapToPicturePixels) {
    EXPECT_EQ(ZoomStep(200, 100), 2);
    EXPECT_EQ(PicturePixel(5, ZoomStep(200, 100)), 2);
    EXPECT_EQ(PicturePixel(7, ZoomStep(200, 100)), 3);
    EXPECT_EQ(PicturePixel(63, ZoomStep(800, 100)), 7);
    EXPECT_EQ(ZoomRatio(800, 100), 8.0);
    // An original size of 0 gives the ratio 0.0 instead of a division by zero.
    EXPECT_EQ(ZoomRatio(5, 0), 0.0);
}

} // namespace
} // namespace rindel
