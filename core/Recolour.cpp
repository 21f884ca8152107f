#include "core/Recolour.h"

#include "core/ColourText.h"
#include "core/Error.h"
#include "core/Messages.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace rindel {

namespace {

// A colour as the three bytes of a pixel read little-endian: blue | green << 8 | red << 16.
using ColourKey = std::uint32_t;

constexpr ColourKey KeyOf(int red, int green, int blue) {
    return static_cast<ColourKey>(blue) | static_cast<ColourKey>(green) << 8 |
           static_cast<ColourKey>(red) << 16;
}

// Reads one byte past the pixel; the last pixel of a picture is covered by the
// slack that every pixel image carries after its last row.
inline ColourKey LoadKey(const std::uint8_t* pixel) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t word;
        std::memcpy(&word, pixel, sizeof word);
        return word & 0xFFFFFFu;
    } else {
        return KeyOf(pixel[2], pixel[1], pixel[0]);
    }
}

bool IsComponent(std::int32_t value) {
    return value >= 0 && value <= 255;
}

// The table compiled once into the answer the per-pixel test would give for
// every colour. The test stops at the first row that either matches the pixel
// or reaches a cell that does not convert, so a row with a bad cell acts as a
// trap for the pixels that match the cells before it: all pixels (bad red), one
// red value (bad green) or one red-green pair (bad blue). A trap hides the rows
// after it from those pixels only; a listed colour found before a trap stays
// listed.
class ColourSet {
public:
    explicit ColourSet(const SpecifiedColorTable& table)
        : m_bits(kColours / 64), m_filter(kFilterBits / 64) {
        for (int row = 1; row < table.RowCount() && !m_trapAll; ++row)
            AddRow(table, row);
    }

    bool HasTraps() const { return m_anyTrap; }

    // The filter is small enough to stay in L1, so most colours that are not in
    // a short table never touch the 2 MiB set.
    bool Contains(ColourKey key) const {
        const std::uint32_t hash = FilterHash(key);
        if (!((m_filter[hash / 64] >> (hash % 64)) & 1u))
            return false;
        return (m_bits[key / 64] >> (key % 64)) & 1u;
    }

    // For a colour that is not listed: raises the failure the literal test would
    // reach for it, if any.
    void RaiseIfTrapped(ColourKey key) const {
        const std::string* cell = nullptr;
        if (!m_trapRedGreen.empty())
            cell = m_trapRedGreen[key >> 8];
        if (!cell)
            cell = m_trapRed[key >> 16];
        if (!cell)
            cell = m_trapAll;
        if (cell)
            throw Error(Msg::NotInteger(*cell));
    }

private:
    static constexpr std::uint32_t kColours = 1u << 24;
    static constexpr int kFilterLog = 16;
    static constexpr std::uint32_t kFilterBits = 1u << kFilterLog;

    static std::uint32_t FilterHash(ColourKey key) {
        return (key * 0x9E3779B1u) >> (32 - kFilterLog);
    }

    void AddRow(const SpecifiedColorTable& table, int row) {
        std::array<std::int32_t, 3> values{};
        for (int col = 0; col < 3; ++col) {
            const std::string& cell = table.Cell(col, row);
            const std::optional<std::int32_t> value = TryTextToInt(cell);
            if (!value) {
                AddTrap(values, col, cell);
                return;
            }
            // A component no pixel has ends the search of this row for every pixel.
            if (!IsComponent(*value))
                return;
            values[col] = *value;
        }
        const ColourKey key = KeyOf(values[0], values[1], values[2]);
        if (IsTrapped(key))
            return;
        m_bits[key / 64] |= std::uint64_t{1} << (key % 64);
        const std::uint32_t hash = FilterHash(key);
        m_filter[hash / 64] |= std::uint64_t{1} << (hash % 64);
    }

    // values holds the converted cells before the bad one, all components.
    void AddTrap(const std::array<std::int32_t, 3>& values, int badCol, const std::string& cell) {
        m_anyTrap = true;
        if (badCol == 0) {
            m_trapAll = &cell;
            return;
        }
        const auto red = static_cast<std::size_t>(values[0]);
        if (m_trapRed[red])
            return;
        if (badCol == 1) {
            m_trapRed[red] = &cell;
            return;
        }
        if (m_trapRedGreen.empty())
            m_trapRedGreen.resize(std::size_t{1} << 16, nullptr);
        const std::size_t pair = red << 8 | static_cast<std::size_t>(values[1]);
        if (!m_trapRedGreen[pair])
            m_trapRedGreen[pair] = &cell;
    }

    bool IsTrapped(ColourKey key) const {
        if (m_trapRed[key >> 16])
            return true;
        return !m_trapRedGreen.empty() && m_trapRedGreen[key >> 8];
    }

    std::vector<std::uint64_t> m_bits;
    std::vector<std::uint64_t> m_filter;
    bool m_anyTrap = false;
    const std::string* m_trapAll = nullptr;
    std::array<const std::string*, 256> m_trapRed{};
    std::vector<const std::string*> m_trapRedGreen; // indexed red << 8 | green, made on demand
};

template <bool kPaintListed, bool kTraps>
void Walk(Bitmap& picture, const ColourSet& set, Rgb fill) {
    const auto fillBlue = static_cast<std::uint8_t>(fill.Blue);
    const auto fillGreen = static_cast<std::uint8_t>(fill.Green);
    const auto fillRed = static_cast<std::uint8_t>(fill.Red);
    const std::int32_t width = picture.Width();
    const std::int32_t height = picture.Height();
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* pixel = picture.PixelRow(y);
        for (std::int32_t x = 0; x < width; ++x, pixel += 3) {
            const ColourKey key = LoadKey(pixel);
            const bool listed = set.Contains(key);
            if constexpr (kTraps) {
                if (!listed)
                    set.RaiseIfTrapped(key);
            }
            // Written either way so that a mixed picture costs no mispredicted branch.
            const bool paint = listed == kPaintListed;
            pixel[0] = paint ? fillBlue : pixel[0];
            pixel[1] = paint ? fillGreen : pixel[1];
            pixel[2] = paint ? fillRed : pixel[2];
        }
    }
}

template <bool kPaintListed>
void Fill(Bitmap& picture, const SpecifiedColorTable& table, Rgb fill) {
    // Nothing is converted when there is no pixel to test.
    if (picture.IsEmpty() || picture.Width() <= 0 || picture.Height() <= 0)
        return;
    const ColourSet set(table);
    if (set.HasTraps())
        Walk<kPaintListed, true>(picture, set, fill);
    else
        Walk<kPaintListed, false>(picture, set, fill);
}

} // namespace

void FillUnlisted(Bitmap& picture, const SpecifiedColorTable& table, Rgb fill) {
    Fill<false>(picture, table, fill);
}

void FillListed(Bitmap& picture, const SpecifiedColorTable& table, Rgb fill) {
    Fill<true>(picture, table, fill);
}

} // namespace rindel
