/*
 * Works out, one pixel at a time, what filling or remapping by nearness to a list of kept colours
 * should give. Run returns the resulting picture and Strays counts the colours beyond the
 * tolerance; both read the bitmap through Pixels and pick colours through Nearest. Pixels of zero
 * alpha are left out of both. Plain loops are used throughout, with each decision made afresh from
 * the input.
 */
#pragma once

// The near-colour rules read pixel by pixel, for the tests and the fuzz target to hold
// the fills against.
#include "core/Bitmap.h"
#include "core/ColourDistance.h"
#include "core/NearColours.h"
#include "core/Rgb.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

namespace rindel::test {

// The rules read pixel by pixel, with nothing shared between pixels.
class Literal {
public:
    Literal(std::vector<Rgb> kept, NearOptions options)
        : m_kept(std::move(kept)), m_options(options) {}

    // FillFar paints what lies beyond the tolerance and may snap the rest to kept colours;
    // FillNear paints what lies within it and leaves the rest; Remap ignores the tolerance and
    // moves each seen pixel to a kept colour.
    enum class Mode { FillFar, FillNear, Remap };

    std::vector<Rgb> Run(const Bitmap& in, Mode mode, Rgb fill) const {
        std::vector<Rgb> out = Pixels(in);
        // Colours are looked up here and not in out, where the pixels above and to the left may
        // already have changed.
        const std::vector<Rgb> source = out;
        for (int y = 0; y < in.Height(); ++y)
            for (int x = 0; x < in.Width(); ++x) {
                if (!Seen(in, x, y))
                    continue;
                const Rgb c = source[Index(in, x, y)];
                const bool kept = Find(c) >= 0;
                const int nearest = Nearest(c, AllIndexes());
                // With no kept colours nearest is -1, and the test before Distance keeps it from
                // being used as an index. FillFar then fills every seen pixel, while FillNear and
                // Remap change none.
                const bool near = mode == Mode::Remap ||
                                  (nearest >= 0 && Distance(c, nearest) <= m_options.Tolerance);
                Rgb& result = out[Index(in, x, y)];
                if (mode == Mode::FillNear) {
                    if (near)
                        result = fill;
                    continue;
                }
                if (!near) {
                    if (mode == Mode::FillFar)
                        result = fill;
                    continue;
                }
                // A kept colour stays itself, and with snapping off FillFar leaves near colours as
                // they were.
                if (kept || (mode == Mode::FillFar && m_options.Snap == Snapping::Off) ||
                    nearest < 0)
                    continue;
                int chosen = nearest;
                if (m_options.Snap == Snapping::Edges) {
                    // On an edge, only kept colours found exactly among the up to eight seen
                    // neighbours compete. If A is at distance 10 and B at 12 but only B is beside
                    // the pixel, B wins; with none beside it, the overall nearest stands.
                    std::vector<int> beside;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int nx = x + dx, ny = y + dy;
                            if ((dx || dy) && nx >= 0 && ny >= 0 && nx < in.Width() &&
                                ny < in.Height() && Seen(in, nx, ny)) {
                                const int k = Find(source[Index(in, nx, ny)]);
                                if (k >= 0)
                                    beside.push_back(k);
                            }
                        }
                    if (!beside.empty())
                        chosen = Nearest(c, beside);
                }
                result = m_kept[static_cast<std::size_t>(chosen)];
            }
        return out;
    }

    std::map<std::tuple<int, int, int>, std::uint64_t> Strays(const Bitmap& in) const {
        std::map<std::tuple<int, int, int>, std::uint64_t> strays;
        const std::vector<Rgb> pixels = Pixels(in);
        for (int y = 0; y < in.Height(); ++y)
            for (int x = 0; x < in.Width(); ++x) {
                const Rgb c = pixels[Index(in, x, y)];
                const int nearest = Nearest(c, AllIndexes());
                // A colour exactly at the tolerance is no stray, which matches the <= in Run.
                if (Seen(in, x, y) && (nearest < 0 || Distance(c, nearest) > m_options.Tolerance))
                    ++strays[{c.Red, c.Green, c.Blue}];
            }
        return strays;
    }

    // Row by row from the top.
    static std::vector<Rgb> Pixels(const Bitmap& in) {
        std::vector<Rgb> pixels;
        for (int y = 0; y < in.Height(); ++y)
            for (int x = 0; x < in.Width(); ++x) {
                // The bitmap stores blue, green, red, so the bytes are taken in reverse.
                const std::uint8_t* p = in.PixelRow(y) + 3 * x;
                pixels.push_back({p[2], p[1], p[0]});
            }
        return pixels;
    }

private:
    static std::size_t Index(const Bitmap& in, int x, int y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(in.Width()) +
               static_cast<std::size_t>(x);
    }
    static bool Seen(const Bitmap& in, int x, int y) {
        return !in.HasAlpha() || in.AlphaRow(y)[x] != 0;
    }
    // Exact match only; -1 when absent, and the first index for a duplicate.
    int Find(Rgb c) const {
        const auto at = std::find(m_kept.begin(), m_kept.end(), c);
        return at == m_kept.end() ? -1 : static_cast<int>(at - m_kept.begin());
    }
    std::vector<int> AllIndexes() const {
        std::vector<int> all(m_kept.size());
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = static_cast<int>(i);
        return all;
    }
    double Distance(Rgb c, int k) const {
        return ColourDistance(c, m_kept[static_cast<std::size_t>(k)], m_options.Metric);
    }
    // The smallest distance; of equal ones the earliest row.
    int Nearest(Rgb c, const std::vector<int>& among) const {
        // Stays -1 when among is empty. The k < best test is needed because neighbours arrive in
        // position order: with indexes 2 and 0 equally far, 0 wins either way.
        int best = -1;
        for (int k : among)
            if (best < 0 || Distance(c, k) < Distance(c, best) ||
                (Distance(c, k) == Distance(c, best) && k < best))
                best = k;
        return best;
    }

    std::vector<Rgb> m_kept;
    NearOptions m_options;
};

} // namespace rindel::test
