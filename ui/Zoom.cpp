/*
 * Works out the numbers behind the on-screen zoom: the size to show, the ratio that decides a
 * refusal, and the whole step between pixels.
 */
#include "ui/Zoom.h"

#include "core/Messages.h"

#include <cmath>
#include <limits>

namespace rindel {

namespace {

// NaN fails this comparison too, so it gives the largest value and never reaches the cast.
std::int32_t Trunc(double value) {
    // Beyond the range of a picture side the product stands for "too large".
    if (!(value < static_cast<double>(std::numeric_limits<std::int32_t>::max())))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::trunc(value));
}

} // namespace

ZoomedSize ZoomSize(std::int32_t width, std::int32_t height, double factor) {
    return {Trunc(width * factor), Trunc(height * factor)};
}

double ZoomRatio(std::int32_t shownWidth, std::int32_t ownWidth) {
    return ownWidth == 0 ? 0.0 : static_cast<double>(shownWidth) / ownWidth;
}

std::optional<std::string> EnlargeRefusal(double ratio) {
    if (ratio >= kMaxZoom)
        return Msg::CannotEnlarge();
    return std::nullopt;
}

// Exactly 1 is refused, and so is the 0 that ZoomRatio gives for a picture without width.
std::optional<std::string> ReduceRefusal(double ratio) {
    if (!(ratio > 1.0))
        return Msg::CannotReduce();
    return std::nullopt;
}

std::int32_t ZoomStep(std::int32_t shownWidth, std::int32_t ownWidth) {
    return ownWidth == 0 ? 1 : shownWidth / ownWidth;
}

} // namespace rindel
