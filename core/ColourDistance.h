#pragma once

#include "core/Rgb.h"

namespace rindel {

enum class ColourMetric {
    Channel,   // the largest difference of one component
    Rgb,       // the straight-line distance in the RGB cube
    Ciede2000, // the perceived difference, through CIE L*a*b*
};

// CIE L*a*b* relative to the D65 white.
struct Lab {
    double L, a, b;
};

// From sRGB with the IEC 61966-2-1 companding and matrix.
Lab ToLab(Rgb colour);
// Back to sRGB by the same white, matrix and companding; a colour outside the cube is
// clamped to it, component by component.
Rgb FromLab(const Lab& colour);

// Delta E 2000 with kL = kC = kH = 1.
double Ciede2000(const Lab& first, const Lab& second);

// Never more than Ciede2000(first, second) and cheaper: no angle is taken. A search for
// the nearest colour measures only those whose floor is within reach.
double Ciede2000Floor(const Lab& first, const Lab& second);

double ColourDistance(Rgb first, Rgb second, ColourMetric metric);

} // namespace rindel
