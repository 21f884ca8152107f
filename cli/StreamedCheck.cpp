#include "cli/StreamedCheck.h"

#include "cli/PictureInput.h"
#include "cli/StreamedPaint.h"
#include "core/NearColours.h"
#include "formats/BmpBands.h"
#include "formats/PngFile.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

namespace rindel::cli {

namespace {

// A band of 32 MB: the near colours are worked out again for each band's colours, on
// every core, which costs little beside its rows from about this size on (at 8 MB a
// 20000 x 20000 BMP took 1.5 x as long as read whole).
constexpr std::uint64_t kBandBytes = std::uint64_t{32} << 20;
constexpr std::size_t kColours = std::size_t{1} << 24;

std::atomic<std::int32_t> g_bandRows{0};

std::int32_t BandRows(std::int32_t width, std::int32_t height) {
    if (g_bandRows > 0)
        return g_bandRows;
    const std::uint64_t rowBytes =
        std::max<std::uint64_t>(Bitmap::StrideFor(width), 4 * std::uint64_t(width));
    return static_cast<std::int32_t>(
        std::clamp<std::uint64_t>(kBandBytes / rowBytes, 1, std::uint64_t(height)));
}

// Pixels a colour, for every colour there is: four bytes each, whose pages take memory
// only once a colour on them is met; the rare count beyond them is carried aside.
class ColourCounts {
public:
    ColourCounts() : m_low(static_cast<std::uint32_t*>(std::calloc(kColours, 4))) {
        if (!m_low)
            throw std::bad_alloc();
    }
    void Add(const Rgb& colour, std::uint64_t pixels) {
        const auto key =
            static_cast<std::uint32_t>(colour.Red << 16 | colour.Green << 8 | colour.Blue);
        if (m_low.get()[key] == 0 && !m_high.contains(key))
            m_met.push_back(key);
        const std::uint64_t sum = m_low.get()[key] + pixels;
        m_low.get()[key] = static_cast<std::uint32_t>(sum);
        if (sum >> 32)
            m_high[key] += sum >> 32;
    }
    StrayReport Report(std::size_t mostFrequent) const {
        std::vector<StrayColour> strays;
        strays.reserve(m_met.size());
        for (const std::uint32_t key : m_met) {
            const auto high = m_high.find(key);
            const std::uint64_t pixels =
                (high == m_high.end() ? 0 : high->second << 32) + m_low.get()[key];
            strays.push_back({{static_cast<int>(key >> 16), static_cast<int>(key >> 8 & 0xFF),
                               static_cast<int>(key & 0xFF)},
                              pixels});
        }
        return ReportOfStrays(std::move(strays), mostFrequent);
    }

private:
    struct Free {
        void operator()(std::uint32_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint32_t, Free> m_low;
    std::unordered_map<std::uint32_t, std::uint64_t> m_high;
    std::vector<std::uint32_t> m_met;
};

void CountBand(const Bitmap& band, const CompiledTable& table, const NearOptions& options,
               ColourCounts& counts) {
    const StrayReport strays =
        FindStrayColours(band, table, options, std::numeric_limits<std::size_t>::max());
    for (const StrayColour& stray : strays.MostFrequent)
        counts.Add(stray.Colour, stray.Pixels);
}

} // namespace

bool CanStreamCheck(const PictureInput& input) {
    // Nothing is written: the result's path is none, and its least format a BMP.
    return CanStream(input, PictureFormat::Bmp, std::string());
}

std::uint64_t StreamedCheckBytes(const PictureInput& input) {
    return StreamedBytes(input, PictureFormat::Bmp, 1) + 2 * kBandBytes + 4 * kColours;
}

StrayReport StreamedStrays(const PictureInput& input, const CompiledTable& table,
                           const NearOptions& options, std::size_t mostFrequent) {
    // Raised before any work, as the whole picture's search does.
    table.KeptColours();
    ColourCounts counts;
    Bitmap band;
    if (input.Format() == PictureFormat::Png) {
        PngRowReader reader(*input.File());
        const std::int32_t width = reader.Width();
        const std::int32_t height = reader.Height();
        const std::int32_t rows = BandRows(width, height);
        for (std::int32_t first = 0; first < height; first += rows) {
            const std::int32_t count = std::min(rows, height - first);
            if (band.IsEmpty() || band.Height() != count) {
                band = Bitmap::CreateBlack(width, count, RowOrder::TopDown, HeaderForm::Info,
                                           rindel::BmpSource{});
                if (reader.HasAlpha())
                    band.AddAlpha(0);
            }
            for (std::int32_t i = 0; i < count; ++i)
                reader.ReadRow(band.PixelRow(i), reader.HasAlpha() ? band.AlphaRow(i) : nullptr);
            CountBand(band, table, options, counts);
        }
        return counts.Report(mostFrequent);
    }
    const BmpBandReader reader(*input.File(), input.Layout());
    const std::int32_t height = reader.Shape().Height;
    const std::int32_t rows = BandRows(reader.Shape().Width, height);
    std::vector<std::uint8_t> scratch;
    for (std::int32_t first = 0; first < height; first += rows) {
        reader.Read(first, std::min(rows, height - first), band, scratch);
        CountBand(band, table, options, counts);
    }
    return counts.Report(mostFrequent);
}

std::int32_t SetCheckBandRows(std::int32_t rows) {
    return g_bandRows.exchange(rows);
}

} // namespace rindel::cli
