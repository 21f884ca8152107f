#include "core/Recolour.h"

#include "core/ColourText.h"
#include "core/Error.h"
#include "core/FillKernel.h"
#include "core/Messages.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RINDEL_RECOLOUR_AVX2 1
#include <immintrin.h>
#else
#define RINDEL_RECOLOUR_AVX2 0
#endif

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
    // Up to this many colours are also kept as a list, for walks that compare
    // each pixel with every colour instead of looking it up.
    static constexpr std::size_t kFewColours = 8;

    explicit ColourSet(const SpecifiedColorTable& table)
        : m_words(ZeroedWords(kColours / 32)), m_lines(ZeroedWords(kLines / 32)) {
        for (int row = 1; row < table.RowCount() && !m_trapAll; ++row)
            AddRow(table, row);
    }

    bool HasTraps() const { return m_anyTrap; }
    std::size_t Count() const { return m_count; }
    // The colours, when there are at most kFewColours of them.
    const std::vector<ColourKey>& Few() const { return m_few; }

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
    static constexpr std::uint32_t kLineColours = 512;
    static constexpr std::uint32_t kLines = kColours / kLineColours;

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
        if (Bit(key))
            return;
        m_words[key / 32] |= std::uint32_t{1} << (key % 32);
        const ColourKey line = key / kLineColours;
        m_lines[line / 32] |= std::uint32_t{1} << (line % 32);
        if (++m_count <= kFewColours)
            m_few.push_back(key);
        else
            m_few.clear();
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

    struct Free {
        void operator()(std::uint32_t* words) const { std::free(words); }
    };
    using Bitset = std::unique_ptr<std::uint32_t[], Free>;

    // calloc rather than a vector: a large block comes zeroed from the system,
    // so a small picture pays only for the pages of the set it touches.
    static Bitset ZeroedWords(std::size_t count) {
        Bitset words(static_cast<std::uint32_t*>(std::calloc(count, sizeof(std::uint32_t))));
        if (!words)
            throw std::bad_alloc();
        return words;
    }

    Bitset m_words; // one bit per colour
    Bitset m_lines; // one bit per 512 colours
    std::size_t m_count = 0;
    std::vector<ColourKey> m_few;
    bool m_anyTrap = false;
    const std::string* m_trapAll = nullptr;
    std::array<const std::string*, 256> m_trapRed{};
    std::vector<const std::string*> m_trapRedGreen; // indexed red << 8 | green, made on demand
};

// How a walk decides whether a pixel is listed; chosen by the size of the set.
enum class Lookup {
    Few,      // compare with each colour
    Filtered, // the line bit first, the set only where it is set
    Direct,   // the set alone
};

// From this many colours on, so many pixels pass the line filter that it costs
// more than it saves (bench/FillBench.cpp).
constexpr std::size_t kFilteredColours = 512;

template <bool kFiltered> inline std::uint32_t ListedBit(const ColourSet& set, ColourKey key) {
    if constexpr (kFiltered) {
        if (!set.LineBit(key)) [[likely]]
            return 0;
    }
    return set.Bit(key);
}

// The key, or fillKey where paint is 1.
inline ColourKey Blend(ColourKey key, ColourKey fillKey, std::uint32_t paint) {
    return key ^ ((key ^ fillKey) & (0u - paint));
}

// Paints the pixels from column `from` to the end of the row, four pixels (12
// bytes) per step. Every pixel is written, painted or not, so that a picture of
// mixed colours costs no mispredicted branch.
template <bool kPaintListed, bool kFiltered>
void FillRowScalar(std::uint8_t* row, std::int32_t from, std::int32_t width, const ColourSet& set,
                   ColourKey fillKey) {
    constexpr std::uint32_t kFlip = kPaintListed ? 0u : 1u;
    std::int32_t x = from;
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 4 <= width; x += 4) {
            std::uint8_t* group = row + 3 * static_cast<std::size_t>(x);
            std::uint64_t low;
            std::uint32_t high;
            std::memcpy(&low, group, sizeof low);
            std::memcpy(&high, group + 8, sizeof high);
            const auto k0 = static_cast<ColourKey>(low & 0xFFFFFF);
            const auto k1 = static_cast<ColourKey>(low >> 24 & 0xFFFFFF);
            const auto k2 =
                static_cast<ColourKey>((low >> 48 | std::uint64_t{high} << 16) & 0xFFFFFF);
            const ColourKey k3 = high >> 8;
            const ColourKey o0 = Blend(k0, fillKey, ListedBit<kFiltered>(set, k0) ^ kFlip);
            const ColourKey o1 = Blend(k1, fillKey, ListedBit<kFiltered>(set, k1) ^ kFlip);
            const ColourKey o2 = Blend(k2, fillKey, ListedBit<kFiltered>(set, k2) ^ kFlip);
            const ColourKey o3 = Blend(k3, fillKey, ListedBit<kFiltered>(set, k3) ^ kFlip);
            low = std::uint64_t{o0} | std::uint64_t{o1} << 24 | std::uint64_t{o2} << 48;
            high = o2 >> 16 | o3 << 8;
            std::memcpy(group, &low, sizeof low);
            std::memcpy(group + 8, &high, sizeof high);
        }
    }
    std::uint8_t* pixel = row + 3 * static_cast<std::size_t>(x);
    for (; x < width; ++x, pixel += 3) {
        const ColourKey key = LoadKey(pixel);
        const ColourKey out = Blend(key, fillKey, ListedBit<kFiltered>(set, key) ^ kFlip);
        pixel[0] = static_cast<std::uint8_t>(out);
        pixel[1] = static_cast<std::uint8_t>(out >> 8);
        pixel[2] = static_cast<std::uint8_t>(out >> 16);
    }
}

#if RINDEL_RECOLOUR_AVX2
// Eight pixels (24 bytes) at a time: spread into eight 32-bit keys, looked up,
// blended with the fill and packed back. The 32-byte load reads 8 bytes past
// the group, which the row padding or the image slack covers.
struct Avx2Pixels {
    __m256i spreadLanes, spreadBytes, packBytes, packLanes;

    __attribute__((target("avx2"))) Avx2Pixels()
        : spreadLanes(_mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6)),
          spreadBytes(_mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1,
                                       2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)),
          packBytes(_mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1,
                                     2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1)),
          packLanes(_mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7)) {}

    __attribute__((target("avx2"))) __m256i Load(const std::uint8_t* group) const {
        const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(group));
        return _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(raw, spreadLanes), spreadBytes);
    }

    __attribute__((target("avx2"))) void Store(std::uint8_t* group, __m256i keys) const {
        const __m256i packed =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(keys, packBytes), packLanes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(group), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(group + 16),
                         _mm256_extracti128_si256(packed, 1));
    }
};

// All ones in the lanes whose bit in the bitset is set.
__attribute__((target("avx2"))) inline __m256i GatherBits(const std::uint32_t* words,
                                                          __m256i index) {
    const __m256i found =
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(words), _mm256_srli_epi32(index, 5), 4);
    const __m256i shifted =
        _mm256_srlv_epi32(found, _mm256_and_si256(index, _mm256_set1_epi32(31)));
    return _mm256_cmpeq_epi32(_mm256_and_si256(shifted, _mm256_set1_epi32(1)),
                              _mm256_set1_epi32(1));
}

// Returns the number of pixels done, a multiple of 8.
template <bool kPaintListed, Lookup kLookup, std::size_t kSlots = 0>
__attribute__((target("avx2"))) std::int32_t FillRowAvx2(std::uint8_t* row, std::int32_t width,
                                                         const ColourSet& set, ColourKey fillKey) {
    const Avx2Pixels pixels;
    const __m256i fill = _mm256_set1_epi32(static_cast<int>(fillKey));
    // Unused slots hold a key that no pixel has.
    __m256i colours[kSlots > 0 ? kSlots : 1];
    if constexpr (kLookup == Lookup::Few) {
        for (std::size_t i = 0; i < kSlots; ++i)
            colours[i] =
                _mm256_set1_epi32(i < set.Few().size() ? static_cast<int>(set.Few()[i]) : -1);
    }
    std::int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        std::uint8_t* group = row + 3 * static_cast<std::size_t>(x);
        const __m256i keys = pixels.Load(group);
        __m256i listed = _mm256_setzero_si256();
        if constexpr (kLookup == Lookup::Few) {
            for (std::size_t i = 0; i < kSlots; ++i)
                listed = _mm256_or_si256(listed, _mm256_cmpeq_epi32(keys, colours[i]));
        } else if constexpr (kLookup == Lookup::Filtered) {
            const __m256i lines = GatherBits(set.Lines(), _mm256_srli_epi32(keys, 9));
            if (!_mm256_testz_si256(lines, lines)) [[unlikely]]
                listed = _mm256_and_si256(lines, GatherBits(set.Words(), keys));
        } else {
            listed = GatherBits(set.Words(), keys);
        }
        const __m256i out = kPaintListed ? _mm256_blendv_epi8(keys, fill, listed)
                                         : _mm256_blendv_epi8(fill, keys, listed);
        pixels.Store(group, out);
    }
    return x;
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

template <bool kPaintListed, Lookup kLookup, std::size_t kSlots = 0>
void WalkRows(Bitmap& picture, const ColourSet& set, ColourKey fillKey, bool avx2) {
    const std::int32_t width = picture.Width();
    const std::int32_t height = picture.Height();
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = picture.PixelRow(y);
        std::int32_t done = 0;
#if RINDEL_RECOLOUR_AVX2
        if (avx2)
            done = FillRowAvx2<kPaintListed, kLookup, kSlots>(row, width, set, fillKey);
#else
        (void)avx2;
#endif
        FillRowScalar<kPaintListed, kLookup != Lookup::Direct>(row, done, width, set, fillKey);
    }
}

template <bool kPaintListed>
void Walk(Bitmap& picture, const ColourSet& set, ColourKey fillKey, FillKernel kernel) {
    bool avx2 = false;
    Lookup lookup = Lookup::Filtered;
    switch (kernel) {
    case FillKernel::Auto:
        avx2 = FillKernelAvailable(FillKernel::Avx2Few);
        if (avx2 && set.Count() <= ColourSet::kFewColours)
            lookup = Lookup::Few;
        else if (set.Count() >= kFilteredColours)
            lookup = Lookup::Direct;
        break;
    case FillKernel::ScalarFiltered:
        break;
    case FillKernel::ScalarDirect:
        lookup = Lookup::Direct;
        break;
    case FillKernel::Avx2Few:
        avx2 = true;
        if (set.Count() <= ColourSet::kFewColours)
            lookup = Lookup::Few;
        break;
    case FillKernel::Avx2Filtered:
        avx2 = true;
        break;
    case FillKernel::Avx2Direct:
        avx2 = true;
        lookup = Lookup::Direct;
        break;
    }
    if (lookup == Lookup::Few && set.Count() <= 4)
        WalkRows<kPaintListed, Lookup::Few, 4>(picture, set, fillKey, avx2);
    else if (lookup == Lookup::Few)
        WalkRows<kPaintListed, Lookup::Few, ColourSet::kFewColours>(picture, set, fillKey, avx2);
    else if (lookup == Lookup::Filtered)
        WalkRows<kPaintListed, Lookup::Filtered>(picture, set, fillKey, avx2);
    else
        WalkRows<kPaintListed, Lookup::Direct>(picture, set, fillKey, avx2);
}

// The same walk for tables with cells that do not convert: every colour that is
// not listed is first checked against the traps, pixel by pixel in walk order.
template <bool kPaintListed>
void WalkWithTraps(Bitmap& picture, const ColourSet& set, ColourKey fillKey) {
    const std::int32_t width = picture.Width();
    const std::int32_t height = picture.Height();
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* pixel = picture.PixelRow(y);
        for (std::int32_t x = 0; x < width; ++x, pixel += 3) {
            const ColourKey key = LoadKey(pixel);
            const bool listed = set.Bit(key) != 0;
            if (!listed)
                set.RaiseIfTrapped(key);
            if (listed == kPaintListed) {
                pixel[0] = static_cast<std::uint8_t>(fillKey);
                pixel[1] = static_cast<std::uint8_t>(fillKey >> 8);
                pixel[2] = static_cast<std::uint8_t>(fillKey >> 16);
            }
        }
    }
}

template <bool kPaintListed>
void Fill(Bitmap& picture, const SpecifiedColorTable& table, Rgb fill, FillKernel kernel) {
    // Nothing is converted when there is no pixel to test.
    if (picture.IsEmpty() || picture.Width() <= 0 || picture.Height() <= 0)
        return;
    const ColourSet set(table);
    const ColourKey fillKey = KeyOf(fill.Red, fill.Green, fill.Blue);
    if (set.HasTraps())
        WalkWithTraps<kPaintListed>(picture, set, fillKey);
    else
        Walk<kPaintListed>(picture, set, fillKey, kernel);
}

} // namespace

bool FillKernelAvailable(FillKernel kernel) {
    switch (kernel) {
    case FillKernel::Avx2Few:
    case FillKernel::Avx2Filtered:
    case FillKernel::Avx2Direct:
#if RINDEL_RECOLOUR_AVX2
        return HasAvx2();
#else
        return false;
#endif
    default:
        return true;
    }
}

void FillWithKernel(Bitmap& picture, const SpecifiedColorTable& table, Rgb fill, bool paintListed,
                    FillKernel kernel) {
    if (!FillKernelAvailable(kernel))
        kernel = FillKernel::Auto;
    if (paintListed)
        Fill<true>(picture, table, fill, kernel);
    else
        Fill<false>(picture, table, fill, kernel);
}

void FillUnlisted(Bitmap& picture, const SpecifiedColorTable& table, Rgb fill) {
    Fill<false>(picture, table, fill, FillKernel::Auto);
}

void FillListed(Bitmap& picture, const SpecifiedColorTable& table, Rgb fill) {
    Fill<true>(picture, table, fill, FillKernel::Auto);
}

void FillAll(Bitmap& picture, Rgb fill) {
    const std::uint8_t colour[3] = {static_cast<std::uint8_t>(fill.Blue),
                                    static_cast<std::uint8_t>(fill.Green),
                                    static_cast<std::uint8_t>(fill.Red)};
    for (std::int32_t y = 0; y < picture.Height() && !picture.IsEmpty(); ++y) {
        std::uint8_t* pixel = picture.PixelRow(y);
        for (std::int32_t x = 0; x < picture.Width(); ++x, pixel += 3)
            std::memcpy(pixel, colour, 3);
    }
}

} // namespace rindel
