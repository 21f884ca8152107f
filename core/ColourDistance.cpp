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

constexpr double kLabDelta = 6.0 / 29.0;

double LabF(double t) {
    constexpr double delta = kLabDelta;
    return t > delta * delta * delta ? std::cbrt(t) : t / (3.0 * delta * delta) + 4.0 / 29.0;
}

double LabFInverse(double f) {
    constexpr double delta = kLabDelta;
    return f > delta ? f * f * f : 3.0 * delta * delta * (f - 4.0 / 29.0);
}

// The D65 white and the sRGB matrix from linear RGB to XYZ, both ways.
constexpr double kWhiteX = 0.95047;
constexpr double kWhiteZ = 1.08883;
using Matrix = std::array<std::array<double, 3>, 3>;
constexpr Matrix kRgbToXyz{{
    {0.4124, 0.3576, 0.1805},
    {0.2126, 0.7152, 0.0722},
    {0.0193, 0.1192, 0.9505},
}};

// The exact inverse of kRgbToXyz, so that a colour taken to L*a*b* and back is itself.
Matrix Inverse(const Matrix& m) {
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double determinant = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    return {{
        {c00 / determinant, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / determinant,
         (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / determinant},
        {c01 / determinant, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / determinant,
         (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / determinant},
        {c02 / determinant, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / determinant,
         (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / determinant},
    }};
}

// IEC 61966-2-1 companding of a linear component, clamped to the cube and rounded.
int CompandedComponent(double linear) {
    const double c =
        linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
}

constexpr double kPow25To7 = 6103515625.0; // 25^7

// A product, not std::pow: a remap asks for millions of them.
double Pow7(double x) {
    const double x2 = x * x;
    return x2 * x2 * x2 * x;
}

// The a' axes of a pair, stretched by their mean chroma, and the chromas C' on them.
struct PrimedPair {
    double a1, a2, c1, c2;
};

PrimedPair Primed(const Lab& first, const Lab& second) {
    const double cBar = (std::sqrt(first.a * first.a + first.b * first.b) +
                         std::sqrt(second.a * second.a + second.b * second.b)) /
                        2.0;
    const double cBar7 = Pow7(cBar);
    const double g = 0.5 * (1.0 - std::sqrt(cBar7 / (cBar7 + kPow25To7)));
    const double a1 = (1.0 + g) * first.a;
    const double a2 = (1.0 + g) * second.a;
    return {a1, a2, std::sqrt(a1 * a1 + first.b * first.b),
            std::sqrt(a2 * a2 + second.b * second.b)};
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
    const Matrix& m = kRgbToXyz;
    const double x = m[0][0] * r + m[0][1] * g + m[0][2] * b;
    const double y = m[1][0] * r + m[1][1] * g + m[1][2] * b;
    const double z = m[2][0] * r + m[2][1] * g + m[2][2] * b;
    const double fx = LabF(x / kWhiteX);
    const double fy = LabF(y / 1.0);
    const double fz = LabF(z / kWhiteZ);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

Rgb FromLab(const Lab& colour) {
    static const Matrix toRgb = Inverse(kRgbToXyz);
    const double fy = (colour.L + 16.0) / 116.0;
    const double x = kWhiteX * LabFInverse(fy + colour.a / 500.0);
    const double y = LabFInverse(fy);
    const double z = kWhiteZ * LabFInverse(fy - colour.b / 200.0);
    const auto component = [&](int i) {
        return CompandedComponent(toRgb[i][0] * x + toRgb[i][1] * y + toRgb[i][2] * z);
    };
    return {component(0), component(1), component(2)};
}

// Each remap asks this for millions of pairs, so the four cosines of the hue weighting
// come from one sine and cosine.
double Ciede2000(const Lab& first, const Lab& second) {
    const auto [a1, a2, c1, c2] = Primed(first, second);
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
    // T = 1 - 0.17 cos(h - 30) + 0.24 cos 2h + 0.32 cos(3h + 6) - 0.20 cos(4h - 63).
    const double cos1 = std::cos(hBar * kDegree);
    const double sin1 = std::sin(hBar * kDegree);
    const double cos2 = cos1 * cos1 - sin1 * sin1;
    const double sin2 = 2.0 * sin1 * cos1;
    const double cos3 = cos2 * cos1 - sin2 * sin1;
    const double sin3 = sin2 * cos1 + cos2 * sin1;
    const double cos4 = cos2 * cos2 - sin2 * sin2;
    const double sin4 = 2.0 * sin2 * cos2;
    static const double cos30 = std::cos(30.0 * kDegree), sin30 = std::sin(30.0 * kDegree);
    static const double cos6 = std::cos(6.0 * kDegree), sin6 = std::sin(6.0 * kDegree);
    static const double cos63 = std::cos(63.0 * kDegree), sin63 = std::sin(63.0 * kDegree);
    const double t = 1.0 - 0.17 * (cos1 * cos30 + sin1 * sin30) + 0.24 * cos2 +
                     0.32 * (cos3 * cos6 - sin3 * sin6) - 0.20 * (cos4 * cos63 + sin4 * sin63);
    const double hueFromBlue = (hBar - 275.0) / 25.0;
    const double dTheta = 30.0 * std::exp(-hueFromBlue * hueFromBlue);
    const double cPrimeBar7 = Pow7(cPrimeBar);
    const double rC = 2.0 * std::sqrt(cPrimeBar7 / (cPrimeBar7 + kPow25To7));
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

double Ciede2000Floor(const Lab& first, const Lab& second) {
    const auto [a1, a2, c1, c2] = Primed(first, second);

    const double lBar = (first.L + second.L) / 2.0;
    const double lShift = (lBar - 50.0) * (lBar - 50.0);
    const double sL = 1.0 + 0.015 * lShift / std::sqrt(20.0 + lShift);
    const double cPrimeBar = (c1 + c2) / 2.0;
    const double sC = 1.0 + 0.045 * cPrimeBar;
    const double lTerm = (second.L - first.L) / sL;
    const double cTerm = std::abs(c2 - c1) / sC;
    // dC'^2 + dH'^2 is the a'b' distance squared, so dH' needs no angle.
    const double da = a2 - a1;
    const double db = second.b - first.b;
    const double dH = std::sqrt(std::max(0.0, da * da + db * db - (c2 - c1) * (c2 - c1)));
    // T lies within 1 -+ 0.93, so S_H within these.
    const double hLow = dH / (1.0 + 0.015 * 1.93 * cPrimeBar);
    const double hHigh = dH / (1.0 + 0.015 * 0.07 * cPrimeBar);
    // R_T is -R_C sin(2 dTheta), dTheta at most 30 degrees: the rotation term takes at
    // most rotation * |cTerm| * hTerm, least where hTerm is nearest its half.
    const double cPrimeBar7 = Pow7(cPrimeBar);
    const double rotation = 2.0 * std::sqrt(cPrimeBar7 / (cPrimeBar7 + kPow25To7)) *
                            0.86602540378443871; // sin 60 degrees, rounded up
    const double h = std::clamp(rotation * cTerm / 2.0, hLow, hHigh);
    const double least = lTerm * lTerm + cTerm * cTerm + h * h - rotation * cTerm * h;
    return std::sqrt(std::max(0.0, least));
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
