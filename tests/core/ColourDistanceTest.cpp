#include "core/ColourDistance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>

namespace rindel {
namespace {

TEST(ColourDistance, ChannelAndRgbOverTheComponentDifferences) {
    // Differences chosen so that the largest sits in each component in turn, with
    // both signs, and so that the straight-line distance is a whole number.
    const struct {
        Rgb first, second;
        double channel, rgb;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}, 0.0, 0.0},
        {{10, 20, 30}, {13, 24, 30}, 4.0, 5.0},    // 3, 4, 0
        {{100, 50, 200}, {98, 53, 194}, 6.0, 7.0}, // -2, 3, -6
        {{9, 200, 40}, {1, 196, 39}, 8.0, 9.0},    // -8, -4, -1
        {{50, 50, 50}, {52, 59, 44}, 9.0, 11.0},   // 2, 9, -6
        {{255, 0, 0}, {0, 0, 0}, 255.0, 255.0},
        {{0, 0, 0}, {255, 255, 255}, 255.0, 441.67295593006370}, // 255 * sqrt(3)
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(ColourDistance(c.first, c.second, ColourMetric::Channel), c.channel)
            << c.first.Red << "," << c.first.Green << "," << c.first.Blue << " to " << c.second.Red
            << "," << c.second.Green << "," << c.second.Blue;
        EXPECT_DOUBLE_EQ(ColourDistance(c.first, c.second, ColourMetric::Rgb), c.rgb)
            << c.first.Red << "," << c.first.Green << "," << c.first.Blue << " to " << c.second.Red
            << "," << c.second.Green << "," << c.second.Blue;
    }
}

// The pairs published by Sharma, Wu and Dalal (2005) with their CIEDE2000 test
// data; they are built to catch the slips around hue wrap-around, the mean hue
// and the rotation term.
TEST(ColourDistance, Ciede2000MatchesThePublishedPairs) {
    const struct {
        Lab first, second;
        double expected;
    } pairs[] = {
        {{50.0000, 2.6772, -79.7751}, {50.0000, 0.0000, -82.7485}, 2.0425},
        {{50.0000, 3.1571, -77.2803}, {50.0000, 0.0000, -82.7485}, 2.8615},
        {{50.0000, 2.8361, -74.0200}, {50.0000, 0.0000, -82.7485}, 3.4412},
        {{50.0000, -1.3802, -84.2814}, {50.0000, 0.0000, -82.7485}, 1.0000},
        {{50.0000, -1.1848, -84.8006}, {50.0000, 0.0000, -82.7485}, 1.0000},
        {{50.0000, -0.9009, -85.5211}, {50.0000, 0.0000, -82.7485}, 1.0000},
        {{50.0000, 0.0000, 0.0000}, {50.0000, -1.0000, 2.0000}, 2.3669},
        {{50.0000, -1.0000, 2.0000}, {50.0000, 0.0000, 0.0000}, 2.3669},
        {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0009}, 7.1792},
        {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0010}, 7.1792},
        {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0011}, 7.2195},
        {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0012}, 7.2195},
        {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0009, -2.4900}, 4.8045},
        {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0010, -2.4900}, 4.8045},
        {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0011, -2.4900}, 4.7461},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 0.0000, -2.5000}, 4.3065},
        {{50.0000, 2.5000, 0.0000}, {73.0000, 25.0000, -18.0000}, 27.1492},
        {{50.0000, 2.5000, 0.0000}, {61.0000, -5.0000, 29.0000}, 22.8977},
        {{50.0000, 2.5000, 0.0000}, {56.0000, -27.0000, -3.0000}, 31.9030},
        {{50.0000, 2.5000, 0.0000}, {58.0000, 24.0000, 15.0000}, 19.4535},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 3.1736, 0.5854}, 1.0000},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2972, 0.0000}, 1.0000},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 1.8634, 0.5757}, 1.0000},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2592, 0.3350}, 1.0000},
        {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
        {{63.0109, -31.0961, -5.8663}, {62.8187, -29.7946, -4.0864}, 1.2630},
        {{61.2901, 3.7196, -5.3901}, {61.4292, 2.2480, -4.9620}, 1.8731},
        {{35.0831, -44.1164, 3.7933}, {35.0232, -40.0716, 1.5901}, 1.8645},
        {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
        {{36.4612, 47.8580, 18.3852}, {36.2715, 50.5065, 21.2231}, 1.4146},
        {{90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
        {{90.9257, -0.5406, -0.9208}, {88.6381, -0.8985, -0.7239}, 1.5381},
        {{6.7747, -0.2908, -2.4247}, {5.8714, -0.0985, -2.2286}, 0.6377},
        {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
    };
    static_assert(std::size(pairs) == 34);
    int row = 0;
    for (const auto& p : pairs) {
        ++row;
        // Four decimals as published: within half a unit of the last place.
        EXPECT_NEAR(Ciede2000(p.first, p.second), p.expected, 5e-5) << "pair " << row;
        EXPECT_NEAR(Ciede2000(p.second, p.first), p.expected, 5e-5) << "pair " << row << " swapped";
    }
}

TEST(ColourDistance, ToLabGivesTheKnownPrimariesAndGreys) {
    // Black and white fix the ends of L* and need no chroma; the primaries
    // check each column of the matrix. Their published D65 values come from the
    // unrounded matrix, which the four-digit one of IEC 61966-2-1 moves by up to
    // 0.03; a wrong coefficient or white point moves them by far more.
    const struct {
        Rgb colour;
        Lab expected;
        double tolerance;
    } cases[] = {
        {{0, 0, 0}, {0.0, 0.0, 0.0}, 1e-9},           {{255, 255, 255}, {100.0, 0.0, 0.0}, 0.02},
        {{255, 0, 0}, {53.24, 80.09, 67.20}, 0.05},   {{0, 255, 0}, {87.73, -86.18, 83.18}, 0.05},
        {{0, 0, 255}, {32.30, 79.19, -107.86}, 0.05},
    };
    for (const auto& c : cases) {
        const Lab lab = ToLab(c.colour);
        const auto where = ::testing::Message()
                           << c.colour.Red << "," << c.colour.Green << "," << c.colour.Blue;
        EXPECT_NEAR(lab.L, c.expected.L, c.tolerance) << where;
        EXPECT_NEAR(lab.a, c.expected.a, c.tolerance) << where;
        EXPECT_NEAR(lab.b, c.expected.b, c.tolerance) << where;
    }
    EXPECT_NEAR(ToLab({255, 255, 255}).L, 100.0, 1e-9);
}

TEST(ColourDistance, EveryMetricIsSymmetricAndZeroOnTheSameColour) {
    const struct {
        Rgb first, second;
    } cases[] = {
        {{0, 0, 0}, {255, 255, 255}}, {{12, 200, 77}, {13, 190, 80}},
        {{255, 0, 0}, {0, 0, 255}},   {{128, 128, 128}, {129, 127, 128}},
        {{3, 4, 5}, {250, 9, 1}},
    };
    for (const ColourMetric metric :
         {ColourMetric::Channel, ColourMetric::Rgb, ColourMetric::Ciede2000}) {
        for (const auto& c : cases) {
            const double forward = ColourDistance(c.first, c.second, metric);
            EXPECT_GT(forward, 0.0) << int(metric);
            EXPECT_DOUBLE_EQ(ColourDistance(c.second, c.first, metric), forward) << int(metric);
            EXPECT_EQ(ColourDistance(c.first, c.first, metric), 0.0) << int(metric);
            EXPECT_EQ(ColourDistance(c.second, c.second, metric), 0.0) << int(metric);
        }
    }
}

TEST(ColourDistance, Ciede2000MetricGoesThroughLab) {
    // Black to white is the whole lightness scale, where SL is 1.
    EXPECT_NEAR(ColourDistance({0, 0, 0}, {255, 255, 255}, ColourMetric::Ciede2000), 100.0, 0.01);
    // A step in blue is perceived as much smaller than the same step in green.
    EXPECT_LT(ColourDistance({0, 0, 100}, {0, 0, 120}, ColourMetric::Ciede2000),
              ColourDistance({0, 100, 0}, {0, 120, 0}, ColourMetric::Ciede2000));
}

// The nearest-colour search skips every kept colour whose floor is out of reach, so a
// floor above the distance would pick a wrong colour.
TEST(ColourDistance, Ciede2000FloorNeverExceedsTheDistance) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> component(0, 255), step(-6, 6);
    double closest = 1e9;
    for (int i = 0; i < 200000; ++i) {
        const Rgb first{component(random), component(random), component(random)};
        // Half the pairs close together, where the search decides most often.
        const Rgb second = i % 2 ? Rgb{std::clamp(first.Red + step(random), 0, 255),
                                       std::clamp(first.Green + step(random), 0, 255),
                                       std::clamp(first.Blue + step(random), 0, 255)}
                                 : Rgb{component(random), component(random), component(random)};
        const Lab a = ToLab(first), b = ToLab(second);
        const double distance = Ciede2000(a, b);
        const double floor = Ciede2000Floor(a, b);
        ASSERT_LE(floor, distance * (1 + 1e-12) + 1e-12)
            << first.Red << "," << first.Green << "," << first.Blue << " / " << second.Red << ","
            << second.Green << "," << second.Blue;
        if (floor > 0)
            closest = std::min(closest, distance / floor);
    }
    // And it is a floor worth having: somewhere it meets the distance.
    EXPECT_LT(closest, 1.001);
}

} // namespace
} // namespace rindel
