#pragma once

#include "core/Bitmap.h"
#include "core/Rgb.h"
#include "support/Fixtures.h"

// The pictures and colours the document's tests share.
namespace rindel::ui::fixtures {

inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kGreen{0, 255, 0};
inline constexpr Rgb kFill{1, 2, 3};

// Red on the left, green on the right: 5 x 3, so that rows are padded.
inline Bitmap TwoColours() {
    return rindel::test::MakePicture(5, 3, [](int x, int) { return x < 3 ? kRed : kGreen; });
}

} // namespace rindel::ui::fixtures
