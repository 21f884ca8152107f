#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The arithmetic of the on-screen zoom: sizes, the limits of the two zoom
// commands, and the nearest-neighbour rule that maps shown pixels to picture pixels.
namespace rindel {

struct ZoomedSize {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    friend bool operator==(const ZoomedSize&, const ZoomedSize&) = default;
};

inline constexpr int kMaxZoom = 8;

// Trunc(w x factor) and Trunc(h x factor), the products formed in floating point.
ZoomedSize ZoomSize(std::int32_t width, std::int32_t height, double factor);

// The shown width divided by the picture's own width, as a floating-point quotient;
// 0 when the picture has no width.
double ZoomRatio(std::int32_t shownWidth, std::int32_t ownWidth);

// The message that refuses the command at this ratio, or nothing when it may go on.
std::optional<std::string> EnlargeRefusal(double ratio);
std::optional<std::string> ReduceRefusal(double ratio);

// The whole zoom step of a shown picture: Trunc(shown width / own width).
std::int32_t ZoomStep(std::int32_t shownWidth, std::int32_t ownWidth);

// The picture pixel under a shown pixel: Trunc(shown / step). step is at least 1.
inline std::int32_t PicturePixel(std::int32_t shown, std::int32_t step) {
    return shown / step;
}

} // namespace rindel
