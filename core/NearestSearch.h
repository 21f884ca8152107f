#pragma once

// Internal to the near-colour operations (NearColours.cpp): the search for a colour's
// nearest kept colour, and how an answer about one colour is written down.

#include "core/ColourDistance.h"
#include "core/FillKernel.h"
#include "core/ParallelFor.h"
#include "core/Rgb.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

namespace rindel::detail {

// Bounds on CIEDE2000 from below, so that most kept colours are passed over unmeasured.
// It divides a lightness difference by at most this (S_L at L' = 0 or 100 is 1.74697).
constexpr double kLightnessWeight = 1.75;
// Chroma and hue differences together are at least the a*b* distance, divided by at most
// 1 + 0.045 C'mean, and C' is at most 1.5 C; the rotation term takes at most
// sin 60 degrees of their squares away.
constexpr double kChromaWeight = 0.045 * 1.5 / 2;
constexpr double kRotationShare = 0.13397; // 1 - sin 60 degrees, rounded down

// An answer for one distinct colour: the index of its kept colour and two flags.
constexpr std::uint32_t kIndexMask = 0x00FFFFFFu;
constexpr std::uint32_t kFar = 1u << 30;  // no kept colour within the tolerance
constexpr std::uint32_t kKept = 1u << 31; // the colour itself is kept

inline Rgb ColourOf(ColourKey key) {
    return {static_cast<int>(key >> 16 & 0xFF), static_cast<int>(key >> 8 & 0xFF),
            static_cast<int>(key & 0xFF)};
}

inline void StoreKey(std::uint8_t* pixel, ColourKey key) {
    pixel[0] = static_cast<std::uint8_t>(key);
    pixel[1] = static_cast<std::uint8_t>(key >> 8);
    pixel[2] = static_cast<std::uint8_t>(key >> 16);
}

// The kept colours ordered along one line through the colour space, so that a search
// looks only at those whose place on it could still beat the best found; a large table
// is searched through a k-d tree instead.
class NearestSearch {
public:
    NearestSearch(const std::vector<Rgb>& kept, ColourMetric metric) : m_metric(metric) {
        m_kept.resize(kept.size());
        // Lab is only for CIEDE2000, and a table of millions of colours takes a while.
        const bool ciede = metric == ColourMetric::Ciede2000;
        ParallelFor((kept.size() + kBuildChunk - 1) / kBuildChunk,
                    kept.size() >= 4 * kBuildChunk ? CoreCount() : 1, [&](std::size_t chunk) {
                        const std::size_t end = std::min(kept.size(), (chunk + 1) * kBuildChunk);
                        for (std::size_t i = chunk * kBuildChunk; i < end; ++i) {
                            const Rgb colour = kept[i];
                            const Lab lab = ciede ? ToLab(colour) : Lab{};
                            m_kept[i] = {colour, lab, Place(colour, lab),
                                         ciede ? std::hypot(lab.a, lab.b) : 0};
                        }
                    });
        m_keys.reserve(kept.size());
        for (const Rgb& colour : kept)
            m_keys.push_back(KeyOf(colour.Red, colour.Green, colour.Blue));
        // Only CIEDE2000 can put an earlier row at 0 from a kept colour.
        if (ciede) {
            m_sortedKeys.reserve(kept.size());
            for (std::uint32_t i = 0; i < kept.size(); ++i)
                m_sortedKeys.push_back({m_keys[i], i});
            std::sort(m_sortedKeys.begin(), m_sortedKeys.end());
        }
        if (kept.size() >= kTreeTables) {
            BuildTree();
            return;
        }
        m_order.resize(m_kept.size());
        std::iota(m_order.begin(), m_order.end(), 0u);
        std::stable_sort(m_order.begin(), m_order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return m_kept[a].Place < m_kept[b].Place;
        });
        m_places.reserve(m_order.size());
        for (std::uint32_t index : m_order)
            m_places.push_back(m_kept[index].Place);
        // A colour closer to a kept one than half the way to the kept one's nearest
        // neighbour has that one as its nearest: the triangle inequality, which
        // CIEDE2000 does not keep. Worked out for the tables where it is cheap.
        if (m_metric != ColourMetric::Ciede2000 && kept.size() <= kCertainTables) {
            m_spacing.assign(kept.size(), INFINITY);
            for (std::uint32_t i = 0; i < kept.size(); ++i)
                for (std::uint32_t j = i + 1; j < kept.size(); ++j) {
                    const double d = Ordered(kept[i], Lab{}, j);
                    m_spacing[i] = std::min(m_spacing[i], d);
                    m_spacing[j] = std::min(m_spacing[j], d);
                }
        }
    }

    std::size_t Size() const { return m_kept.size(); }

    // For pictures of many colours: each cell of a grid over the RGB cube lists the kept
    // colours that can be nearest to some colour in it, so that a search measures those
    // only. The cube's own geometry, so not for CIEDE2000.
    void PrepareGrid(std::size_t threads) {
        if (m_metric == ColourMetric::Ciede2000 || m_kept.size() < 8 || m_kept.size() > kGridTables)
            return;
        std::vector<std::vector<std::uint32_t>> lists(kCells);
        ParallelFor(kCells / 64, threads, [&](std::size_t block) {
            for (std::uint32_t cell = static_cast<std::uint32_t>(block * 64);
                 cell < (block + 1) * 64; ++cell)
                lists[cell] = CellCandidates(cell);
        });
        m_cellStart.assign(kCells + 1, 0);
        for (std::uint32_t cell = 0; cell < kCells; ++cell) {
            m_cellKept.insert(m_cellKept.end(), lists[cell].begin(), lists[cell].end());
            m_cellStart[cell + 1] = static_cast<std::uint32_t>(m_cellKept.size());
        }
    }

    std::vector<std::uint32_t> CellCandidates(std::uint32_t cell) const {
        std::vector<std::uint32_t> within;
        const int lo[3] = {static_cast<int>(cell >> 8 & 15) * kCellSide,
                           static_cast<int>(cell >> 4 & 15) * kCellSide,
                           static_cast<int>(cell & 15) * kCellSide};
        const auto reach = [&](const Rgb& c, bool farthest) {
            const int v[3] = {c.Red, c.Green, c.Blue};
            int gaps[3];
            for (int axis = 0; axis < 3; ++axis) {
                const int low = lo[axis], high = lo[axis] + kCellSide - 1;
                gaps[axis] = farthest ? std::max(std::abs(v[axis] - low), std::abs(v[axis] - high))
                                      : std::max({low - v[axis], 0, v[axis] - high});
            }
            if (m_metric == ColourMetric::Channel)
                return std::max({gaps[0], gaps[1], gaps[2]});
            return gaps[0] * gaps[0] + gaps[1] * gaps[1] + gaps[2] * gaps[2];
        };
        int nearestFarthest = INT32_MAX;
        for (const Entry& kept : m_kept)
            nearestFarthest = std::min(nearestFarthest, reach(kept.Colour, true));
        // A kept colour farther from all of the cell than another is at its farthest
        // is never the nearest there (equal is kept: it may win a tie).
        for (std::uint32_t index = 0; index < m_kept.size(); ++index)
            if (reach(m_kept[index].Colour, false) <= nearestFarthest)
                within.push_back(index);
        return within;
    }

    // The answer for a colour: its nearest kept colour, with kKept when it is one, and
    // kFar when none is within limit (limit < 0: no limit).
    // hint: a kept colour likely to be near, tried first (a neighbouring colour's).
    std::uint32_t Answer(ColourKey key, double limit, std::uint32_t hint = 0) const {
        const Rgb colour = ColourOf(key);
        const Lab lab = m_metric == ColourMetric::Ciede2000 ? ToLab(colour) : Lab{};
        // Pruning is only a saving, so its bound is taken a little wide.
        const double reach = limit < 0 ? INFINITY : limit * (1 + 1e-9) + 1e-9;
        const Best best = Search(colour, lab, reach, hint);
        // A kept colour is at 0 from itself, so the search always finds it, or (on a
        // CIEDE2000 tie at 0) an earlier row; a kept colour never moves either way.
        if (best.Index != kNone && best.Distance == 0) {
            if (m_keys[best.Index] == key)
                return best.Index | kKept;
            const auto found = std::lower_bound(m_sortedKeys.begin(), m_sortedKeys.end(),
                                                std::pair<ColourKey, std::uint32_t>{key, 0});
            if (found != m_sortedKeys.end() && found->first == key)
                return found->second | kKept;
        }
        if (best.Index == kNone)
            return kFar;
        // The same comparison as a pixel-by-pixel reading of the rule makes.
        if (limit >= 0 && !(Distance(colour, lab, best.Index) <= limit))
            return best.Index | kFar;
        return best.Index;
    }

    // The nearest of some kept colours (given by index, in any order).
    std::uint32_t NearestOf(Rgb colour, const std::uint32_t* indexes, std::size_t count) const {
        const Lab lab = m_metric == ColourMetric::Ciede2000 ? ToLab(colour) : Lab{};
        std::uint32_t bestIndex = indexes[0];
        double bestDistance = Distance(colour, lab, bestIndex);
        for (std::size_t i = 1; i < count; ++i) {
            const double distance = Distance(colour, lab, indexes[i]);
            if (distance < bestDistance || (distance == bestDistance && indexes[i] < bestIndex)) {
                bestIndex = indexes[i];
                bestDistance = distance;
            }
        }
        return bestIndex;
    }

    ColourKey KeyAt(std::uint32_t index) const { return m_keys[index]; }

private:
    static constexpr std::uint32_t kNone = ~0u;
    static constexpr std::size_t kCertainTables = 1024;
    static constexpr std::size_t kGridTables = 4096;
    static constexpr int kCellSide = 16;
    static constexpr std::uint32_t kCells = 16 * 16 * 16;
    // From this many kept colours on, the k-d tree, unless the grid is asked for: on a
    // picture of many colours its lists are the faster up to kGridTables (measured in
    // bench/NearBench.cpp, NearTableSizes).
    static constexpr std::size_t kTreeTables = 512;
    static constexpr std::size_t kLeafColours = 8;
    static constexpr std::size_t kBuildChunk = 1 << 14;

    struct Entry {
        Rgb Colour;
        Lab InLab;
        double Place;
        double Chroma; // C*ab
    };
    struct Best {
        std::uint32_t Index = kNone;
        double Distance = INFINITY; // in the metric's own ordering (squared for rgb)
    };

    double Place(Rgb colour, const Lab& lab) const {
        if (m_metric == ColourMetric::Ciede2000)
            return lab.L;
        return colour.Red + colour.Green + colour.Blue;
    }

    // A distance whose order is the metric's; for rgb the square, kept exact in integers.
    double Ordered(Rgb colour, const Lab& lab, std::uint32_t index) const {
        const Entry& kept = m_kept[index];
        const int dr = colour.Red - kept.Colour.Red;
        const int dg = colour.Green - kept.Colour.Green;
        const int db = colour.Blue - kept.Colour.Blue;
        switch (m_metric) {
        case ColourMetric::Channel:
            return std::max({std::abs(dr), std::abs(dg), std::abs(db)});
        case ColourMetric::Rgb:
            return dr * dr + dg * dg + db * db;
        case ColourMetric::Ciede2000:
            return Ciede2000(lab, kept.InLab);
        }
        return 0;
    }

    // Exactly ColourDistance(colour, kept colour, metric).
    double Distance(Rgb colour, const Lab& lab, std::uint32_t index) const {
        const double ordered = Ordered(colour, lab, index);
        return m_metric == ColourMetric::Rgb ? std::sqrt(ordered) : ordered;
    }

    // The least distance a kept colour this far along the line can have, in Ordered's
    // terms; never more than the true one.
    double Bound(double gap) const {
        switch (m_metric) {
        case ColourMetric::Channel:
            return gap / 3; // |dR + dG + dB| <= 3 max |d|
        case ColourMetric::Rgb:
            return gap * gap / 3; // (dR + dG + dB)^2 <= 3 (dR^2 + dG^2 + dB^2)
        case ColourMetric::Ciede2000:
            return gap / kLightnessWeight;
        }
        return 0;
    }

    // CIEDE2000 only: false when the kept colour can neither beat nor tie best.
    bool MayReach(const Lab& lab, double chroma, const Entry& kept, double best) const {
        const double dl = (lab.L - kept.InLab.L) / kLightnessWeight;
        const double da = lab.a - kept.InLab.a;
        const double db = lab.b - kept.InLab.b;
        const double s = 1 + kChromaWeight * (chroma + kept.Chroma);
        const double bound = dl * dl + kRotationShare * (da * da + db * db) / (s * s);
        return bound * (1 - 1e-9) <= best * best;
    }

    Best Search(Rgb colour, const Lab& lab, double reach, std::uint32_t hint) const {
        const double place = Place(colour, lab);
        const double reachOrdered =
            m_metric == ColourMetric::Rgb && std::isfinite(reach) ? reach * reach : reach;
        const bool ciede = m_metric == ColourMetric::Ciede2000;
        const double chroma = ciede ? std::hypot(lab.a, lab.b) : 0;
        Best best;
        if (!m_cellStart.empty()) {
            const std::uint32_t cell = static_cast<std::uint32_t>(colour.Red / kCellSide) << 8 |
                                       static_cast<std::uint32_t>(colour.Green / kCellSide) << 4 |
                                       static_cast<std::uint32_t>(colour.Blue / kCellSide);
            // In table order, so that the first of equal distances stays.
            for (std::uint32_t i = m_cellStart[cell]; i < m_cellStart[cell + 1]; ++i) {
                const std::uint32_t index = m_cellKept[i];
                const double distance = Ordered(colour, lab, index);
                if (distance < best.Distance)
                    best = {index, distance};
            }
            return best.Distance <= reachOrdered ? best : Best{};
        }
        if (!m_nodes.empty())
            switch (m_metric) {
            case ColourMetric::Channel:
                return TreeSearch<ColourMetric::Channel>(colour, lab, chroma, reachOrdered, hint);
            case ColourMetric::Rgb:
                return TreeSearch<ColourMetric::Rgb>(colour, lab, chroma, reachOrdered, hint);
            case ColourMetric::Ciede2000:
                return TreeSearch<ColourMetric::Ciede2000>(colour, lab, chroma, reachOrdered, hint);
            }
        if (hint < m_kept.size()) {
            best = {hint, Ordered(colour, lab, hint)};
            // Strictly inside half the spacing, every other kept colour is farther.
            if (!m_spacing.empty() &&
                (m_metric == ColourMetric::Rgb ? 4 * best.Distance : 2 * best.Distance) <
                    m_spacing[hint])
                return best.Distance <= reachOrdered ? best : Best{};
        }
        std::size_t up = static_cast<std::size_t>(
            std::lower_bound(m_places.begin(), m_places.end(), place) - m_places.begin());
        std::size_t down = up;
        bool upOpen = up < m_places.size();
        bool downOpen = down > 0;
        const auto consider = [&](std::size_t at) {
            const std::uint32_t index = m_order[at];
            if (ciede) {
                const double within = std::min(best.Distance, reach);
                if (!MayReach(lab, chroma, m_kept[index], within) ||
                    Ciede2000Floor(lab, m_kept[index].InLab) * (1 - 1e-9) > within)
                    return;
            }
            const double distance = Ordered(colour, lab, index);
            if (distance < best.Distance || (distance == best.Distance && index < best.Index))
                best = {index, distance};
        };
        // A candidate can still win when its bound is at most the best (a tie may go to
        // an earlier row) and within reach.
        const auto worth = [&](std::size_t at) {
            const double bound = Bound(std::abs(m_places[at] - place));
            return bound <= best.Distance && bound <= reachOrdered;
        };
        while (upOpen || downOpen) {
            if (upOpen) {
                if (worth(up)) {
                    consider(up);
                    upOpen = ++up < m_places.size();
                } else {
                    upOpen = false;
                }
            }
            if (downOpen) {
                if (worth(down - 1)) {
                    consider(down - 1);
                    downOpen = --down > 0;
                } else {
                    downOpen = false;
                }
            }
        }
        if (best.Index != kNone && !(best.Distance <= reachOrdered))
            best.Index = kNone;
        return best;
    }

    // A box of kept colours in the metric's space (RGB, or L*a*b* for CIEDE2000), and
    // its children at 2n + 1 and 2n + 2 unless it is a leaf; every leaf is at the same
    // depth, so that the subtrees can be built at once, and holds at most kLeafColours.
    // In floats, rounded outwards so that the box still holds its colours: half the
    // size of doubles, and more of the tree stays in the cache.
    struct Node {
        float Low[3], High[3];
        float Chroma;            // at least the largest C*ab in it, for CIEDE2000's bound
        std::uint32_t Begin = 0; // its colours: m_treeIndexes[Begin, End)
        std::uint32_t End = 0;
        std::uint32_t FirstRow = kNone; // the earliest row in it, for ties
    };

    // A kept colour while the tree is built: its place in the metric's space, rounded
    // outwards into the boxes (RGB is exact in floats), side by side so that the
    // partitions of millions of them run through memory in order.
    struct Point {
        float Place[3];
        float Chroma; // at least C*ab
        std::uint32_t Index;
    };

    static float Down(float v) { return std::nextafter(v, -INFINITY); }
    static float Up(float v) { return std::nextafter(v, INFINITY); }

    // Bounded by the table: a node of 40 bytes for every two to four colours and 8 bytes
    // a colour kept after the build, which takes O(n log n) on every core.
    void BuildTree() {
        const std::size_t count = m_kept.size();
        m_depth = 0;
        while ((count >> m_depth) > kLeafColours)
            ++m_depth;
        m_nodes.assign((std::size_t{2} << m_depth) - 1, Node{});
        std::vector<Point> points(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const Entry& kept = m_kept[i];
            if (m_metric == ColourMetric::Ciede2000)
                points[i] = {{static_cast<float>(kept.InLab.L), static_cast<float>(kept.InLab.a),
                              static_cast<float>(kept.InLab.b)},
                             Up(static_cast<float>(kept.Chroma)),
                             i};
            else
                points[i] = {{static_cast<float>(kept.Colour.Red),
                              static_cast<float>(kept.Colour.Green),
                              static_cast<float>(kept.Colour.Blue)},
                             0,
                             i};
        }
        m_nodes[0].Begin = 0;
        m_nodes[0].End = static_cast<std::uint32_t>(count);
        // Level by level, the nodes of a level at once, then the subtrees below.
        int split = 0;
        for (; split < m_depth && (std::size_t{1} << split) < 4 * CoreCount() &&
               count >> split >= 2 * kBuildChunk;
             ++split) {
            const std::size_t first = (std::size_t{1} << split) - 1;
            ParallelFor(std::size_t{1} << split, std::size_t{1} << split,
                        [&](std::size_t i) { Split(points, first + i); });
        }
        const std::size_t first = (std::size_t{1} << split) - 1;
        ParallelFor(std::size_t{1} << split, std::size_t{1} << split,
                    [&](std::size_t i) { BuildNodes(points, first + i, split); });
        for (std::size_t node = first; node-- > 0;)
            Gather(node);
        m_treeIndexes.reserve(count);
        m_treeKeys.reserve(count);
        for (const Point& point : points) {
            m_treeIndexes.push_back(point.Index);
            m_treeKeys.push_back(m_keys[point.Index]);
        }
    }

    // Parts a node's colours at their median along the longest side of their box.
    void Split(std::vector<Point>& points, std::size_t node) {
        // Its box for now; its children's boxes give it again once they are built.
        Bound(points, node);
        const std::uint32_t begin = m_nodes[node].Begin, end = m_nodes[node].End;
        const float* low = m_nodes[node].Low;
        const float* high = m_nodes[node].High;
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (high[a] - low[a] > high[axis] - low[axis])
                axis = a;
        const std::uint32_t middle = begin + (end - begin) / 2;
        std::nth_element(
            points.begin() + begin, points.begin() + middle, points.begin() + end,
            [axis](const Point& a, const Point& b) { return a.Place[axis] < b.Place[axis]; });
        m_nodes[2 * node + 1].Begin = begin;
        m_nodes[2 * node + 1].End = middle;
        m_nodes[2 * node + 2].Begin = middle;
        m_nodes[2 * node + 2].End = end;
    }

    // The subtree of a node at this level, its boxes included.
    void BuildNodes(std::vector<Point>& points, std::size_t node, int level) {
        if (level == m_depth) {
            Bound(points, node);
            return;
        }
        Split(points, node);
        BuildNodes(points, 2 * node + 1, level + 1);
        BuildNodes(points, 2 * node + 2, level + 1);
        Gather(node);
    }

    // A node's box from its colours.
    void Bound(const std::vector<Point>& points, std::size_t at) {
        Node& node = m_nodes[at];
        for (int axis = 0; axis < 3; ++axis) {
            node.Low[axis] = INFINITY;
            node.High[axis] = -INFINITY;
        }
        node.Chroma = 0;
        for (std::uint32_t i = node.Begin; i < node.End; ++i) {
            const Point& point = points[i];
            for (int axis = 0; axis < 3; ++axis) {
                node.Low[axis] = std::min(node.Low[axis], point.Place[axis]);
                node.High[axis] = std::max(node.High[axis], point.Place[axis]);
            }
            node.Chroma = std::max(node.Chroma, point.Chroma);
            node.FirstRow = std::min(node.FirstRow, point.Index);
        }
        // L*a*b* lost some bits on its way into a float.
        if (m_metric == ColourMetric::Ciede2000 && node.Begin < node.End)
            for (int axis = 0; axis < 3; ++axis) {
                node.Low[axis] = Down(node.Low[axis]);
                node.High[axis] = Up(node.High[axis]);
            }
    }

    // A node's box from its children's.
    void Gather(std::size_t at) {
        Node& node = m_nodes[at];
        const Node& left = m_nodes[2 * at + 1];
        const Node& right = m_nodes[2 * at + 2];
        for (int axis = 0; axis < 3; ++axis) {
            node.Low[axis] = std::min(left.Low[axis], right.Low[axis]);
            node.High[axis] = std::max(left.High[axis], right.High[axis]);
        }
        node.Chroma = std::max(left.Chroma, right.Chroma);
        node.FirstRow = std::min(left.FirstRow, right.FirstRow);
    }

    // The least Ordered distance any colour of the node can have, never more than the
    // true one (for CIEDE2000 its square, from the same bound as MayReach).
    template <ColourMetric kMetric>
    static double NodeBound(const Node& node, const double v[3], double chroma) {
        double gaps[3];
        for (int axis = 0; axis < 3; ++axis)
            gaps[axis] = std::max({node.Low[axis] - v[axis], 0.0, v[axis] - node.High[axis]});
        if constexpr (kMetric == ColourMetric::Channel) {
            return std::max({gaps[0], gaps[1], gaps[2]});
        } else if constexpr (kMetric == ColourMetric::Rgb) {
            return gaps[0] * gaps[0] + gaps[1] * gaps[1] + gaps[2] * gaps[2];
        } else {
            const double dl = gaps[0] / kLightnessWeight;
            const double s = 1 + kChromaWeight * (chroma + node.Chroma);
            return (dl * dl + kRotationShare * (gaps[1] * gaps[1] + gaps[2] * gaps[2]) / (s * s)) *
                   (1 - 1e-9);
        }
    }

    // Nearest first; a node is opened while it may hold a colour nearer than the best,
    // or as near and of an earlier row.
    template <ColourMetric kMetric>
    Best TreeSearch(Rgb colour, const Lab& lab, double chroma, double reachOrdered,
                    std::uint32_t hint) const {
        constexpr bool ciede = kMetric == ColourMetric::Ciede2000;
        const double v[3] = {ciede ? lab.L : colour.Red, ciede ? lab.a : colour.Green,
                             ciede ? lab.b : colour.Blue};
        Best best;
        if (hint < m_kept.size())
            best = {hint, Ordered(colour, lab, hint)};
        // Node bounds are squares for CIEDE2000, so the best and the reach are too.
        const auto inBoundTerms = [&](double d) { return ciede ? d * d : d; };
        const double reach = inBoundTerms(reachOrdered);
        const auto open = [&](const Node& node, double bound) {
            if (node.Begin == node.End || bound > reach)
                return false;
            const double against = inBoundTerms(best.Distance);
            return bound < against || (bound <= against && node.FirstRow < best.Index);
        };
        const ColourKey key = KeyOf(colour.Red, colour.Green, colour.Blue);
        struct Pending {
            std::uint32_t Node;
            double Bound;
        };
        Pending stack[2 * 32];
        std::size_t top = 0;
        stack[top++] = {0, 0};
        const std::size_t firstLeaf = (std::size_t{1} << m_depth) - 1;
        while (top > 0) {
            const Pending pending = stack[--top];
            const Node& node = m_nodes[pending.Node];
            if (!open(node, pending.Bound))
                continue;
            if (pending.Node >= firstLeaf) {
                for (std::uint32_t i = node.Begin; i < node.End; ++i) {
                    const std::uint32_t index = m_treeIndexes[i];
                    double distance;
                    if constexpr (ciede) {
                        const double within = std::min(best.Distance, reachOrdered);
                        const Entry& kept = m_kept[index];
                        if (!MayReach(lab, chroma, kept, within) ||
                            Ciede2000Floor(lab, kept.InLab) * (1 - 1e-9) > within)
                            continue;
                        distance = Ciede2000(lab, kept.InLab);
                    } else {
                        distance = OrderedKeys<kMetric>(key, m_treeKeys[i]);
                    }
                    if (distance < best.Distance ||
                        (distance == best.Distance && index < best.Index))
                        best = {index, distance};
                }
                continue;
            }
            const std::uint32_t left = 2 * pending.Node + 1, right = left + 1;
            const double leftBound = NodeBound<kMetric>(m_nodes[left], v, chroma);
            const double rightBound = NodeBound<kMetric>(m_nodes[right], v, chroma);
            // The nearer is taken first, so it goes on top.
            if (leftBound <= rightBound) {
                stack[top++] = {right, rightBound};
                stack[top++] = {left, leftBound};
            } else {
                stack[top++] = {left, leftBound};
                stack[top++] = {right, rightBound};
            }
        }
        return best.Distance <= reachOrdered ? best : Best{};
    }

    // Ordered for two colours given as keys (rgb and channel only).
    template <ColourMetric kMetric> static double OrderedKeys(ColourKey a, ColourKey b) {
        const int dr = static_cast<int>(a >> 16) - static_cast<int>(b >> 16);
        const int dg = static_cast<int>(a >> 8 & 0xFF) - static_cast<int>(b >> 8 & 0xFF);
        const int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
        if constexpr (kMetric == ColourMetric::Channel)
            return std::max({std::abs(dr), std::abs(dg), std::abs(db)});
        return dr * dr + dg * dg + db * db;
    }

    ColourMetric m_metric;
    std::vector<Entry> m_kept;
    std::vector<std::uint32_t> m_order;     // kept indexes by place
    std::vector<double> m_places;           // their places, ascending
    std::vector<ColourKey> m_keys;          // in table order
    std::vector<double> m_spacing;          // Ordered distance of each to its nearest other
    std::vector<std::uint32_t> m_cellStart; // the grid: cell c lists m_cellKept[start c, start c+1)
    std::vector<std::uint32_t> m_cellKept;
    std::vector<std::pair<ColourKey, std::uint32_t>> m_sortedKeys; // CIEDE2000 only
    int m_depth = 0;                                               // of the tree's leaves
    std::vector<Node> m_nodes;                                     // the tree, empty if none
    std::vector<std::uint32_t> m_treeIndexes; // kept indexes, each leaf's together
    std::vector<ColourKey> m_treeKeys;        // their colours
};

} // namespace rindel::detail
