#pragma once

// Internal to the fills (Recolour and its kernels); the windows use FillUnlisted and FillListed.

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rindel {

class SpecifiedColorTable;

// A colour as the three bytes of a pixel read little-endian: blue | green << 8 | red << 16.
using ColourKey = std::uint32_t;

constexpr ColourKey KeyOf(int red, int green, int blue) {
    return static_cast<ColourKey>(blue) | static_cast<ColourKey>(green) << 8 |
           static_cast<ColourKey>(red) << 16;
}

// Reads one byte past the pixel; the last pixel of a picture is covered by the
// slack that every pixel image carries after its last row. Not for a row's last pixel
// where another thread may be writing the next row: LoadKeyIn.
inline ColourKey LoadKey(const std::uint8_t* pixel) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t word;
        std::memcpy(&word, pixel, sizeof word);
        return word & 0xFFFFFFu;
    } else {
        return KeyOf(pixel[2], pixel[1], pixel[0]);
    }
}

// Pixel x of a row of width pixels, reading nothing past the row.
inline ColourKey LoadKeyIn(const std::uint8_t* row, std::int32_t x, std::int32_t width) {
    const std::uint8_t* pixel = row + 3 * static_cast<std::size_t>(x);
    return x + 1 < width ? LoadKey(pixel) : KeyOf(pixel[2], pixel[1], pixel[0]);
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
    // Up to this many colours are also kept as a list, for walks that compare
    // each pixel with every colour instead of looking it up.
    static constexpr std::size_t kFewColours = 8;
    // Up to this many colours also set two bits each in two small tables of hashed bits,
    // a filter that the wide kernel holds in registers: most pixels are then known
    // not listed without a load.
    static constexpr std::size_t kHashedColours = 32;
    static constexpr std::size_t kHashedWords = 16; // a table's 512 bits
    // The bit of a table that a colour sets: the top 9 bits of its product with the
    // table's multiplier.
    static constexpr std::uint32_t kHashedMultiplier[2] = {0x9E3779B1u, 0x85EBCA77u};
    static constexpr std::uint32_t HashedBit(ColourKey key, int table) {
        return (key * kHashedMultiplier[table]) >> 23;
    }
    // Up to this many colours are also kept in a hash table of one key a slot, so that
    // one load answers for most pixels; a slot that two colours share says so, and its
    // pixels are looked up in the set. At most a sixteenth full, so that about 6 % of the
    // colours share one (an eighth: 12 %, which a picture of mostly kept colours feels).
    static constexpr std::size_t kSlotColours = 4096;
    static constexpr std::size_t kSlotsPerColour = 16;
    static constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFu; // no key is wider than 24 bits
    static constexpr std::uint32_t kSharedSlot = 0xFFFFFFFEu;
    static constexpr std::uint32_t kSlotMultiplier = 0x7FEB352Du;
    // The slot of a key in the hash table, while there is one: the top bits of its product
    // with kSlotMultiplier.
    std::uint32_t SlotOf(ColourKey key) const { return (key * kSlotMultiplier) >> m_slotShift; }

    explicit ColourSet(const SpecifiedColorTable& table);
    // The next data row of a table, as the constructor reads each: the set is then the
    // table's with that row at its end.
    void AddRow(const std::string& red, const std::string& green, const std::string& blue);
    // The same with the cells converted already (nullopt where one does not convert).
    void AddRow(const std::string* const (&cells)[3],
                const std::optional<std::int32_t> (&converted)[3]);
    // Exactly these colours, no traps; for sets worked out elsewhere (the near colours).
    // Add each colour, then use the set.
    ColourSet();
    // Gives its memory, cleared, to the next set made on this thread.
    ~ColourSet();
    ColourSet(ColourSet&&) noexcept = default;
    ColourSet& operator=(ColourSet&&) noexcept = default;
    void Add(ColourKey key) {
        if (Bit(key))
            return;
        m_words[key / 32] |= std::uint32_t{1} << (key % 32);
        const ColourKey line = key / kLineColours;
        m_lines[line / 32] |= std::uint32_t{1} << (line % 32);
        if (++m_count <= kFewColours)
            m_few.push_back(key);
        else
            m_few.clear();
        if (m_count <= kHashedColours)
            for (int table = 0; table < 2; ++table) {
                const std::uint32_t bit = HashedBit(key, table);
                m_hashed[table * kHashedWords + bit / 32] |= std::uint32_t{1} << (bit % 32);
            }
        if (m_count <= kSlotColours)
            AddSlot(key);
        else if (!m_slots.empty())
            m_slots = {};
    }
    // Every colour from first to last, both included.
    void AddRange(ColourKey first, ColourKey last);

    bool HasTraps() const { return m_anyTrap; }
    std::size_t Count() const { return m_count; }
    // The colours, when there are at most kFewColours of them.
    const std::vector<ColourKey>& Few() const { return m_few; }
    // The two tables of hashed bits one after the other, when there are at most
    // kHashedColours colours.
    const std::uint32_t* Hashed() const { return m_hashed.data(); }
    // The hash table, when there are at most kSlotColours colours (else empty).
    const std::vector<std::uint32_t>& Slots() const { return m_slots; }
    std::uint32_t SlotShift() const { return m_slotShift; }

    // 1 when the colour is listed, else 0.
    std::uint32_t Bit(ColourKey key) const { return (m_words[key / 32] >> (key % 32)) & 1u; }
    // 1 when some colour of the key's 64-byte line of the set is listed. The
    // 4 KiB of these stay in L1, so a short table rarely reaches the 2 MiB set.
    std::uint32_t LineBit(ColourKey key) const {
        const ColourKey line = key / kLineColours;
        return (m_lines[line / 32] >> (line % 32)) & 1u;
    }
    const std::uint32_t* Words() const { return m_words.get(); }
    const std::uint32_t* Lines() const { return m_lines.get(); }

    // For a colour that is not listed: raises the failure the literal test would
    // reach for it, if any.
    void RaiseIfTrapped(ColourKey key) const {
        if (const std::uint32_t cell = TrapOf(key))
            RaiseNotInteger(m_trapCells[cell - 1]);
    }
    // For a colour that is not listed: whether the literal test would fail on it.
    bool IsTrap(ColourKey key) const { return TrapOf(key) != 0; }

private:
    static constexpr std::uint32_t kColours = 1u << 24;
    static constexpr std::uint32_t kLineColours = 512;
    static constexpr std::uint32_t kLines = kColours / kLineColours;

    // 1 + the index in m_trapCells of the cell the key's search fails on, or 0.
    std::uint32_t TrapOf(ColourKey key) const {
        std::uint32_t cell = 0;
        if (!m_trapRedGreen.empty())
            cell = m_trapRedGreen[key >> 8];
        if (!cell)
            cell = m_trapRed[key >> 16];
        if (!cell)
            cell = m_trapAll;
        return cell;
    }
    void AddTrap(const std::array<std::int32_t, 3>& values, int badCol, const std::string& cell);
    // Out of line: once the table would be full past a sixteenth it is made again, twice as
    // large.
    void AddSlot(ColourKey key);
    bool IsTrapped(ColourKey key) const;
    // Out of line so that the trap walk keeps only the test inline.
    [[noreturn]] static void RaiseNotInteger(const std::string& cell);

    struct Free {
        void operator()(std::uint32_t* words) const { std::free(words); }
    };
    using Bitset = std::unique_ptr<std::uint32_t[], Free>;

    static Bitset ZeroedWords(std::size_t count);

    Bitset m_words; // one bit per colour
    Bitset m_lines; // one bit per 512 colours
    std::size_t m_count = 0;
    std::vector<ColourKey> m_few;
    std::array<std::uint32_t, 2 * kHashedWords> m_hashed{};
    std::vector<std::uint32_t> m_slots;
    std::uint32_t m_slotShift = 32;
    bool m_anyTrap = false;
    // Traps as 1 + an index in m_trapCells, 0 for none: copies of the cells, so that the
    // set outlives its table.
    std::vector<std::string> m_trapCells;
    std::uint32_t m_trapAll = 0;
    std::array<std::uint32_t, 256> m_trapRed{};
    std::vector<std::uint32_t> m_trapRedGreen; // indexed red << 8 | green, made on demand
};

// How a walk decides whether a pixel is listed; chosen by the size of the set.
enum class Lookup {
    Few,      // compare with each colour
    Hashed,   // the hashed bits first, then as Filtered where both are set
    Slots,    // the hash table, then as Filtered where a slot is shared
    Filtered, // the line bit first, the set only where it is set
    Direct,   // the set alone
};

template <bool kFiltered> inline std::uint32_t ListedBit(const ColourSet& set, ColourKey key) {
    if constexpr (kFiltered) {
        if (!set.LineBit(key)) [[likely]]
            return 0;
    }
    return set.Bit(key);
}

} // namespace rindel
