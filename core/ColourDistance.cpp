#include "core/ColourDistance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace rindel {
namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

// A component has only 256 values, so the companding is done once for each.
const std::array<double, 256>& LinearComponents() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> linear{};
        for (int value = 0; value < 256; ++value) {
            const double c = value / 255.0;
            linear[value] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return linear;
    }();
    return table;
}

double LabF(double t) {
    constexpr double delta = 6.0 / 29.0;
    return t > delta * delta * delta ? std::cbrt(t) : t / (3.0 * delta * delta) + 4.0 / 29.0;
}

// In degrees, 0 to 360; a colour without chroma has no hue and takes 0.
double HueAngle(double b, double aPrime) {
    if (b == 0.0 && aPrime == 0.0)
        return 0.0;
    const double h = std::atan2(b, aPrime) / kDegree;
    return h < 0.0 ? h + 360.0 : h;
}

} // namespace

Lab ToLab(Rgb colour) {
    const auto& linear = LinearComponents();
    const double r = linear[colour.Red];
    const double g = linear[colour.Green];
    const double b = linear[colour.Blue];
    const double x = 0.4124 * r + 0.3576 * g + 0.1805 * b;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = 0.0193 * r + 0.1192 * g + 0.9505 * b;
    const double fx = LabF(x / 0.95047);
    const double fy = LabF(y / 1.0);
    const double fz = LabF(z / 1.08883);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

double Ciede2000(const Lab& first, const Lab& second) {
    constexpr double pow25To7 = 6103515625.0; // 25^7
    const double cBar = (std::hypot(first.a, first.b) + std::hypot(second.a, second.b)) / 2.0;
    const double cBar7 = std::pow(cBar, 7.0);
    const double g = 0.5 * (1.0 - std::sqrt(cBar7 / (cBar7 + pow25To7)));

    const double a1 = (1.0 + g) * first.a;
    const double a2 = (1.0 + g) * second.a;
    const double c1 = std::hypot(a1, first.b);
    const double c2 = std::hypot(a2, second.b);
    const double h1 = HueAngle(first.b, a1);
    const double h2 = HueAngle(second.b, a2);
    const bool achromatic = c1 * c2 == 0.0;

    // The hue difference and mean take the shorter way round the circle; with
    // no hue on one side the difference is 0 and the mean is the other hue.
    double dh = 0.0;
    if (!achromatic) {
        dh = h2 - h1;
        if (dh > 180.0)
            dh -= 360.0;
        else if (dh < -180.0)
            dh += 360.0;
    }
    double hBar = h1 + h2;
    if (!achromatic) {
        if (std::abs(h1 - h2) <= 180.0)
            hBar /= 2.0;
        else if (hBar < 360.0)
            hBar = (hBar + 360.0) / 2.0;
        else
            hBar = (hBar - 360.0) / 2.0;
    }

    const double dL = second.L - first.L;
    const double dC = c2 - c1;
    const double dH = 2.0 * std::sqrt(c1 * c2) * std::sin(dh / 2.0 * kDegree);

    const double lBar = (first.L + second.L) / 2.0;
    const double cPrimeBar = (c1 + c2) / 2.0;
    const double t = 1.0 - 0.17 * std::cos((hBar - 30.0) * kDegree) +
                     0.24 * std::cos(2.0 * hBar * kDegree) +
                     0.32 * std::cos((3.0 * hBar + 6.0) * kDegree) -
                     0.20 * std::cos((4.0 * hBar - 63.0) * kDegree);
    const double dTheta = 30.0 * std::exp(-std::pow((hBar - 275.0) / 25.0, 2.0));
    const double cPrimeBar7 = std::pow(cPrimeBar, 7.0);
    const double rC = 2.0 * std::sqrt(cPrimeBar7 / (cPrimeBar7 + pow25To7));
    const double lShift = (lBar - 50.0) * (lBar - 50.0);
    const double sL = 1.0 + 0.015 * lShift / std::sqrt(20.0 + lShift);
    const double sC = 1.0 + 0.045 * cPrimeBar;
    const double sH = 1.0 + 0.015 * cPrimeBar * t;
    const double rT = -std::sin(2.0 * dTheta * kDegree) * rC;

    const double lTerm = dL / sL;
    const double cTerm = dC / sC;
    const double hTerm = dH / sH;
    return std::sqrt(lTerm * lTerm + cTerm * cTerm + hTerm * hTerm + rT * cTerm * hTerm);
}

double ColourDistance(Rgb first, Rgb second, ColourMetric metric) {
    const int dRed = first.Red - second.Red;
    const int dGreen = first.Green - second.Green;
    const int dBlue = first.Blue - second.Blue;
    switch (metric) {
    case ColourMetric::Channel:
        return std::max({std::abs(dRed), std::abs(dGreen), std::abs(dBlue)});
    case ColourMetric::Rgb:
        return std::sqrt(double(dRed * dRed + dGreen * dGreen + dBlue * dBlue));
    case ColourMetric::Ciede2000:
        return Ciede2000(ToLab(first), ToLab(second));
    }
    return 0.0;
}

} // namespace rindel
