#include "core/NearColours.h"

#include "core/ColourSet.h"
#include "core/ColourText.h"
#include "core/CompiledTable.h"
#include "core/DistinctColours.h"
#include "core/FillKernel.h"
#include "core/NearestSearch.h"
#include "core/ParallelFor.h"
#include "core/Recolour.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <unordered_set>

namespace rindel {

namespace {

// Below this many pixels a band is not worth a thread.
constexpr std::size_t kPixelsPerBand = std::size_t{1} << 16;

using detail::ColourOf;
using detail::DistinctColours;
using detail::kFar;
using detail::kIndexMask;
using detail::kKept;
using detail::NearestSearch;
using detail::StoreKey;

// A copy's rows are shared until written; they are made the picture's own here, once,
// so that the threads writing rows never copy them. Alpha is only read.
const Bitmap& Unshared(Bitmap& picture) {
    picture.ImageData();
    return picture;
}

// A small picture is done before more threads would have started.
std::size_t ThreadsFor(const Bitmap& picture, unsigned asked) {
    const std::size_t pixels =
        static_cast<std::size_t>(picture.Width()) * static_cast<std::size_t>(picture.Height());
    return std::clamp<std::size_t>(pixels / kPixelsPerBand, 1, asked > 0 ? asked : CoreCount());
}

// What the near-colour operations keep in a compiled table.
enum DerivedKind : std::uint64_t { kSearch, kGridSearch, kNearSet };

std::uint64_t DetailOf(ColourMetric metric, double tolerance = 0) {
    return std::bit_cast<std::uint64_t>(tolerance) ^ static_cast<std::uint64_t>(metric);
}

// The table's search for the metric, with the grid when asked; made once per table.
std::shared_ptr<const NearestSearch> SearchFor(const CompiledTable& table, ColourMetric metric,
                                               bool grid, std::size_t threads) {
    const auto plain = std::static_pointer_cast<const NearestSearch>(
        table.Derived(kSearch, static_cast<std::uint64_t>(metric), [&] {
            return std::make_shared<const NearestSearch>(table.KeptColours(), metric);
        }));
    if (!grid)
        return plain;
    return std::static_pointer_cast<const NearestSearch>(
        table.Derived(kGridSearch, static_cast<std::uint64_t>(metric), [&] {
            auto search = std::make_shared<NearestSearch>(*plain);
            search->PrepareGrid(threads);
            return std::shared_ptr<const NearestSearch>(std::move(search));
        }));
}

constexpr std::size_t kGridColours = 32768;

// Everything one call works out before it touches a pixel.
struct Answers {
    Answers(const Bitmap& picture, const CompiledTable& table, ColourMetric metric, double limit,
            std::size_t threads)
        : Colours(picture, threads),
          // The grid costs about as much as measuring this many colours against every one.
          Search(SearchFor(table, metric, Colours.Count() >= kGridColours, threads)),
          Of(Colours.Count()) {
        constexpr std::size_t kChunk = 4096;
        const std::size_t chunks = (Colours.Count() + kChunk - 1) / kChunk;
        ParallelFor(chunks, threads, [&](std::size_t chunk) {
            const std::size_t end = std::min(Colours.Count(), (chunk + 1) * kChunk);
            // Colours next in rank differ mostly in blue, so the last answer is a good start.
            std::uint32_t hint = 0;
            for (std::size_t rank = chunk * kChunk; rank < end; ++rank) {
                Of[rank] = Search->Answer(Colours.Key(rank), limit, hint);
                hint = Of[rank] & kIndexMask;
            }
        });
    }
    std::uint32_t For(ColourKey key) const { return Of[Colours.Rank(key)]; }

    DistinctColours Colours;
    std::shared_ptr<const NearestSearch> Search;
    std::vector<std::uint32_t> Of; // by rank
};

// What a near pixel that is not itself kept becomes.
enum class NearPaint { Keep, Snap };

// Rows as they were read, for the neighbours of the edge-aware snap: a band's own rows
// are copied as it goes, the rows beside a band are copied before any band starts.
class ReadRows {
public:
    ReadRows(const Bitmap& picture, std::size_t bands)
        : m_rowBytes(3 * static_cast<std::size_t>(picture.Width())) {
        m_beside.resize(bands);
        for (std::size_t band = 0; band < bands; ++band) {
            const auto [first, last] = DistinctColours::BandRows(picture.Height(), bands, band);
            auto& saved = m_beside[band];
            const auto copy = [&](std::int32_t y) {
                if (y < 0 || y >= picture.Height())
                    return std::vector<std::uint8_t>();
                const std::uint8_t* row = picture.PixelRow(y);
                return std::vector<std::uint8_t>(row, row + m_rowBytes);
            };
            saved.first = copy(first - 1);
            saved.second = copy(last);
        }
    }
    const std::vector<std::uint8_t>& Above(std::size_t band) const { return m_beside[band].first; }
    const std::vector<std::uint8_t>& Below(std::size_t band) const { return m_beside[band].second; }
    std::size_t RowBytes() const { return m_rowBytes; }

private:
    std::size_t m_rowBytes;
    std::vector<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> m_beside;
};

// The kept colours among a pixel's neighbours as read, then the nearest of them.
std::uint32_t EdgeChoice(const Bitmap& picture, const Answers& answers, const NearestSearch& search,
                         const std::uint8_t* const rows[3], std::int32_t x, std::int32_t y,
                         std::uint32_t nearest) {
    std::uint32_t found[8];
    std::size_t count = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        const std::uint8_t* row = rows[dy + 1];
        if (!row)
            continue;
        const std::uint8_t* alpha = picture.HasAlpha() ? picture.AlphaRow(y + dy) : nullptr;
        for (int dx = -1; dx <= 1; ++dx) {
            const std::int32_t nx = x + dx;
            if ((dx == 0 && dy == 0) || nx < 0 || nx >= picture.Width())
                continue;
            if (alpha && alpha[nx] == 0)
                continue;
            const std::uint8_t* pixel = row + 3 * static_cast<std::size_t>(nx);
            const ColourKey key = KeyOf(pixel[2], pixel[1], pixel[0]);
            const std::uint32_t answer = answers.For(key);
            if (!(answer & kKept))
                continue;
            const std::uint32_t index = answer & kIndexMask;
            // The nearest of all is the nearest of any group that holds it.
            if (index == nearest)
                return nearest;
            if (std::find(found, found + count, index) == found + count)
                found[count++] = index;
        }
    }
    if (count == 0)
        return nearest;
    const std::uint8_t* pixel = rows[1] + 3 * static_cast<std::size_t>(x);
    return search.NearestOf({pixel[2], pixel[1], pixel[0]}, found, count);
}

// Paints every seen pixel by its answer: far ones with fill (unless fill is null), the
// others as paint says.
void PaintByAnswers(Bitmap& picture, const Answers& answers, const NearestSearch& search,
                    const ColourKey* fill, NearPaint paint, bool edges, std::size_t threads) {
    const std::int32_t width = picture.Width();
    const std::int32_t height = picture.Height();
    const std::size_t bands = std::min<std::size_t>(threads, static_cast<std::size_t>(height));
    edges = edges && paint == NearPaint::Snap;
    const ReadRows beside = edges ? ReadRows(picture, bands) : ReadRows(picture, 0);
    const Bitmap& read = Unshared(picture);
    ParallelFor(bands, bands, [&](std::size_t band) {
        const auto [first, last] = DistinctColours::BandRows(height, bands, band);
        std::vector<std::uint8_t> previous, current;
        if (edges)
            previous = beside.Above(band);
        for (std::int32_t y = first; y < last; ++y) {
            std::uint8_t* row = picture.PixelRow(y);
            const std::uint8_t* alpha = read.HasAlpha() ? read.AlphaRow(y) : nullptr;
            const std::uint8_t* rows[3] = {nullptr, nullptr, nullptr};
            if (edges) {
                current.assign(row, row + beside.RowBytes());
                rows[0] = previous.empty() ? nullptr : previous.data();
                rows[1] = current.data();
                if (y + 1 < last)
                    rows[2] = read.PixelRow(y + 1);
                else if (!beside.Below(band).empty())
                    rows[2] = beside.Below(band).data();
            }
            std::uint8_t* pixel = row;
            ColourKey lastKey = ~0u;
            std::uint32_t answer = 0;
            for (std::int32_t x = 0; x < width; ++x, pixel += 3) {
                if (alpha && alpha[x] == 0)
                    continue;
                const ColourKey key = LoadKeyIn(row, x, width);
                // Drawn pictures repeat a colour along a row: its answer is kept.
                if (key != lastKey) {
                    lastKey = key;
                    answer = answers.For(key);
                }
                if (answer & kFar) {
                    if (fill)
                        StoreKey(pixel, *fill);
                    continue;
                }
                if (answer & kKept || paint == NearPaint::Keep)
                    continue;
                std::uint32_t index = answer & kIndexMask;
                if (edges)
                    index = EdgeChoice(picture, answers, search, rows, x, y, index);
                StoreKey(pixel, search.KeyAt(index));
            }
            if (edges)
                previous.swap(current);
        }
    });
}

// Not for tolerance 0 with a table FillUnlisted would read differently: the callers
// hand those to the exact fills.
void PaintNear(Bitmap& picture, const CompiledTable& table, const ColourKey* fill, double limit,
               NearPaint paint, const NearOptions& options) {
    if (picture.IsEmpty() || picture.Width() <= 0 || picture.Height() <= 0)
        return;
    const std::size_t threads = ThreadsFor(picture, options.Threads);
    if (table.KeptColours().empty()) {
        if (fill)
            FillAll(picture, ColourOf(*fill), threads);
        return;
    }
    const Answers answers(picture, table, options.Metric, limit, threads);
    PaintByAnswers(picture, answers, *answers.Search, fill, paint, options.Snap == Snapping::Edges,
                   threads);
}

ColourKey KeyOfRgb(Rgb colour) {
    return KeyOf(colour.Red, colour.Green, colour.Blue);
}

// Colours tried when listing the near set; beyond it the distinct colours are cheaper.
constexpr double kNearSetTrials = double(1 << 22);

// Every colour near a kept one, when the tolerance is small enough to list them: the
// fill is then the exact fill's own walk over that set.
std::optional<ColourSet> NearSet(const std::vector<Rgb>& kept, const NearOptions& options) {
    if (options.Metric == ColourMetric::Ciede2000 || kept.empty())
        return std::nullopt;
    const int reach = static_cast<int>(std::min(options.Tolerance, 255.0));
    const double side = 2.0 * reach + 1;
    if (double(kept.size()) * side * side * side > kNearSetTrials)
        return std::nullopt;
    // For rgb, how far blue may go for each dR^2 + dG^2, by the same comparison as
    // ColourDistance makes.
    std::vector<int> blueReach(static_cast<std::size_t>(2 * reach * reach + 1), -1);
    for (std::size_t sum = 0; sum < blueReach.size(); ++sum)
        for (int b = reach; b >= 0; --b)
            if (options.Metric == ColourMetric::Channel ||
                std::sqrt(double(sum + static_cast<std::size_t>(b * b))) <= options.Tolerance) {
                blueReach[sum] = b;
                break;
            }
    std::optional<ColourSet> set(std::in_place);
    for (const Rgb& c : kept)
        for (int r = std::max(0, c.Red - reach); r <= std::min(255, c.Red + reach); ++r)
            for (int g = std::max(0, c.Green - reach); g <= std::min(255, c.Green + reach); ++g) {
                const int dr = r - c.Red, dg = g - c.Green;
                const int b = blueReach[static_cast<std::size_t>(dr * dr + dg * dg)];
                if (b >= 0)
                    set->AddRange(KeyOf(r, g, std::max(0, c.Blue - b)),
                                  KeyOf(r, g, std::min(255, c.Blue + b)));
            }
    return set;
}

// True when the near set did the fill.
bool FillBySet(Bitmap& picture, const CompiledTable& table, Rgb fill, bool paintNear,
               const NearOptions& options) {
    const auto set = std::static_pointer_cast<const std::optional<ColourSet>>(
        table.Derived(kNearSet, DetailOf(options.Metric, options.Tolerance), [&] {
            return std::make_shared<const std::optional<ColourSet>>(
                NearSet(table.KeptColours(), options));
        }));
    if (!*set)
        return false;
    const std::size_t threads = ThreadsFor(picture, options.Threads);
    const std::int32_t height = picture.Height();
    const std::size_t bands = std::min<std::size_t>(threads, static_cast<std::size_t>(height));
    Unshared(picture);
    ParallelFor(bands, bands, [&](std::size_t band) {
        const auto [first, last] = DistinctColours::BandRows(height, bands, band);
        FillRowsBySet(picture, **set, fill, paintNear, first, last);
    });
    return true;
}

} // namespace

std::vector<Rgb> KeptColours(const SpecifiedColorTable& table) {
    std::vector<Rgb> kept;
    std::unordered_set<ColourKey> seen;
    for (int row = 1; row < table.RowCount(); ++row) {
        std::int32_t values[3];
        for (int col = 0; col < 3; ++col)
            values[col] = TextToInt(table.Cell(col, row));
        if (std::any_of(values, values + 3, [](std::int32_t v) { return v < 0 || v > 255; }))
            continue; // no pixel has it
        const Rgb colour{values[0], values[1], values[2]};
        const ColourKey key = KeyOfRgb(colour);
        if (!seen.insert(key).second)
            continue;
        kept.push_back(colour);
    }
    return kept;
}

void FillFar(Bitmap& picture, const SpecifiedColorTable& table, Rgb fill,
             const NearOptions& options) {
    FillFar(picture, CompiledTable(table), fill, options);
}

void FillNear(Bitmap& picture, const SpecifiedColorTable& table, Rgb fill,
              const NearOptions& options) {
    FillNear(picture, CompiledTable(table), fill, options);
}

void RemapToKept(Bitmap& picture, const SpecifiedColorTable& table, const NearOptions& options) {
    RemapToKept(picture, CompiledTable(table), options);
}

StrayReport FindStrayColours(const Bitmap& picture, const SpecifiedColorTable& table,
                             const NearOptions& options, std::size_t mostFrequent) {
    return FindStrayColours(picture, CompiledTable(table), options, mostFrequent);
}

void FillFar(Bitmap& picture, const CompiledTable& table, Rgb fill, const NearOptions& options) {
    // At 0 only the kept colours themselves are near, and they never move.
    if (options.Tolerance <= 0) {
        FillUnlisted(picture, table, fill, options.Threads);
        return;
    }
    if (options.Snap == Snapping::Off && !picture.IsEmpty() && picture.Width() > 0 &&
        picture.Height() > 0 && FillBySet(picture, table, fill, false, options))
        return;
    const ColourKey fillKey = KeyOfRgb(fill);
    PaintNear(picture, table, &fillKey, options.Tolerance,
              options.Snap == Snapping::Off ? NearPaint::Keep : NearPaint::Snap, options);
}

void FillFarFrom(const Bitmap& source, Bitmap& result, const CompiledTable& table, Rgb fill,
                 const NearOptions& options) {
    if (options.Tolerance <= 0) {
        FillUnlistedFrom(source, result, table, fill, options.Threads);
        return;
    }
    result.CopyPixelsFrom(source);
    FillFar(result, table, fill, options);
}

void FillNear(Bitmap& picture, const CompiledTable& table, Rgb fill, const NearOptions& options) {
    if (options.Tolerance <= 0) {
        FillListed(picture, table, fill, options.Threads);
        return;
    }
    const ColourKey fillKey = KeyOfRgb(fill);
    if (picture.IsEmpty() || picture.Width() <= 0 || picture.Height() <= 0)
        return;
    if (table.KeptColours().empty() || FillBySet(picture, table, fill, true, options))
        return;
    const std::size_t threads = ThreadsFor(picture, options.Threads);
    const Answers answers(picture, table, options.Metric, options.Tolerance, threads);
    const std::int32_t width = picture.Width();
    const Bitmap& read = Unshared(picture);
    DistinctColours::ParallelRows(picture.Height(), threads, [&](std::int32_t y) {
        std::uint8_t* row = picture.PixelRow(y);
        const std::uint8_t* alpha = read.HasAlpha() ? read.AlphaRow(y) : nullptr;
        for (std::int32_t x = 0; x < width; ++x)
            if ((!alpha || alpha[x] != 0) && !(answers.For(LoadKeyIn(row, x, width)) & kFar))
                StoreKey(row + 3 * static_cast<std::size_t>(x), fillKey);
    });
}

void RemapToKept(Bitmap& picture, const CompiledTable& table, const NearOptions& options) {
    PaintNear(picture, table, nullptr, -1, NearPaint::Snap, options);
}

StrayReport FindStrayColours(const Bitmap& picture, const CompiledTable& table,
                             const NearOptions& options, std::size_t mostFrequent) {
    StrayReport report;
    if (picture.IsEmpty() || picture.Width() <= 0 || picture.Height() <= 0)
        return report;
    // Raised before any work, as the uncompiled table did.
    table.KeptColours();
    const std::size_t threads = ThreadsFor(picture, options.Threads);
    const Answers answers(picture, table, options.Metric, std::max(options.Tolerance, 0.0),
                          threads);
    std::vector<std::uint64_t> counts(answers.Colours.Count());
    const std::int32_t width = picture.Width();
    DistinctColours::ParallelRows(picture.Height(), threads, [&](std::int32_t y) {
        const std::uint8_t* pixel = picture.PixelRow(y);
        const std::uint8_t* alpha = picture.HasAlpha() ? picture.AlphaRow(y) : nullptr;
        // A run of one colour is counted at once, so that a stray background does not
        // make every thread wait on the same counter.
        std::uint32_t runRank = 0;
        std::uint64_t run = 0;
        const auto flush = [&] {
            if (run)
                std::atomic_ref<std::uint64_t>(counts[runRank])
                    .fetch_add(run, std::memory_order_relaxed);
            run = 0;
        };
        for (std::int32_t x = 0; x < width; ++x, pixel += 3) {
            if (alpha && alpha[x] == 0)
                continue;
            const ColourKey key = LoadKey(pixel);
            const std::uint32_t rank = answers.Colours.Rank(key);
            if (!(answers.Of[rank] & kFar))
                continue;
            if (run && rank != runRank)
                flush();
            runRank = rank;
            ++run;
        }
        flush();
    });
    std::vector<StrayColour> strays;
    for (std::size_t rank = 0; rank < counts.size(); ++rank)
        if (counts[rank])
            strays.push_back({ColourOf(answers.Colours.Key(rank)), counts[rank]});
    return ReportOfStrays(std::move(strays), mostFrequent);
}

StrayReport ReportOfStrays(std::vector<StrayColour> strays, std::size_t mostFrequent) {
    StrayReport report;
    for (const StrayColour& stray : strays)
        report.Pixels += stray.Pixels;
    report.Colours = strays.size();
    const auto before = [](const StrayColour& a, const StrayColour& b) {
        if (a.Pixels != b.Pixels)
            return a.Pixels > b.Pixels;
        return std::tie(a.Colour.Red, a.Colour.Green, a.Colour.Blue) <
               std::tie(b.Colour.Red, b.Colour.Green, b.Colour.Blue);
    };
    const std::size_t shown = std::min(mostFrequent, strays.size());
    std::partial_sort(strays.begin(), strays.begin() + static_cast<std::ptrdiff_t>(shown),
                      strays.end(), before);
    strays.resize(shown);
    report.MostFrequent = std::move(strays);
    return report;
}

} // namespace rindel
