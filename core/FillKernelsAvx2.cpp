#include "core/FillKernelsAvx2.h"

#if RINDEL_FILL_AVX2
#include <immintrin.h>

#include <bit>

namespace rindel {

namespace {

// Eight pixels (24 bytes) at a time: spread into eight 32-bit keys, looked up,
// blended with the fill and packed back. The 32-byte load reads 8 bytes past
// the group, never past the row's padding.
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

// The same for the lanes of mask only (the others are 0). The lanes left out load
// nothing: in the line filter's wake only the set's lines that hold a colour are read,
// a few KiB that stay cached, not 2 MiB of misses.
__attribute__((target("avx2"))) inline __m256i GatherBitsIn(const std::uint32_t* words,
                                                            __m256i index, __m256i mask) {
    const __m256i found =
        _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(words),
                                    _mm256_srli_epi32(index, 5), mask, 4);
    const __m256i shifted =
        _mm256_srlv_epi32(found, _mm256_and_si256(index, _mm256_set1_epi32(31)));
    return _mm256_cmpeq_epi32(_mm256_and_si256(shifted, _mm256_set1_epi32(1)),
                              _mm256_set1_epi32(1));
}

// The sign bit set in the lanes whose bit in one of the set's hashed tables is set; the
// table's 512 bits are held in two registers.
__attribute__((target("avx2"))) inline __m256i HashedBits(__m256i keys, std::uint32_t multiplier,
                                                          __m256i low, __m256i high) {
    const __m256i product =
        _mm256_mullo_epi32(keys, _mm256_set1_epi32(static_cast<int>(multiplier)));
    // The top 4 bits pick the word, the next 5 the bit in it.
    const __m256i word = _mm256_srli_epi32(product, 28);
    const __m256 found = _mm256_blendv_ps(
        _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(low, word)),
        _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(high, word)), _mm256_castsi256_ps(product));
    const __m256i bit = _mm256_and_si256(_mm256_srli_epi32(product, 23), _mm256_set1_epi32(31));
    return _mm256_sllv_epi32(_mm256_castps_si256(found),
                             _mm256_xor_si256(bit, _mm256_set1_epi32(31)));
}

// All ones in the lanes of the mask lanes whose colour is listed: one by one, as a
// gather costs as much as eight loads whatever its mask.
__attribute__((target("avx2"))) inline __m256i ListedIn(__m256i keys, int lanes,
                                                        const ColourSet& set) {
    alignas(32) std::uint32_t key[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(key), keys);
    int found = 0;
    for (; lanes; lanes &= lanes - 1) {
        const int lane = std::countr_zero(static_cast<unsigned>(lanes));
        found |= static_cast<int>(ListedBit<true>(set, key[lane])) << lane;
    }
    const __m256i bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(found), bits), bits);
}

} // namespace

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

template <bool kPaintListed, Lookup kLookup, std::size_t kSlots>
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
    const std::uint32_t* slots = set.Slots().data();
    const __m128i slotShift = _mm_cvtsi32_si128(static_cast<int>(set.SlotShift()));
    __m256i hashed[4];
    if constexpr (kLookup == Lookup::Hashed) {
        for (std::size_t i = 0; i < 4; ++i)
            hashed[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(set.Hashed() + 8 * i));
    }
    // The wide load must stay inside the row and its padding: past it is the next row,
    // which another band's thread may be writing.
    const std::size_t stride = (3 * static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
    std::int32_t x = 0;
    for (; x + 8 <= width && 3 * static_cast<std::size_t>(x) + 32 <= stride; x += 8) {
        std::uint8_t* group = row + 3 * static_cast<std::size_t>(x);
        const __m256i keys = pixels.Load(group);
        __m256i listed = _mm256_setzero_si256();
        if constexpr (kLookup == Lookup::Few) {
            for (std::size_t i = 0; i < kSlots; ++i)
                listed = _mm256_or_si256(listed, _mm256_cmpeq_epi32(keys, colours[i]));
        } else if constexpr (kLookup == Lookup::Hashed) {
            const __m256i maybe = _mm256_and_si256(
                HashedBits(keys, ColourSet::kHashedMultiplier[0], hashed[0], hashed[1]),
                HashedBits(keys, ColourSet::kHashedMultiplier[1], hashed[2], hashed[3]));
            if (const int lanes = _mm256_movemask_ps(_mm256_castsi256_ps(maybe))) [[unlikely]]
                listed = ListedIn(keys, lanes, set);
        } else if constexpr (kLookup == Lookup::Slots) {
            const __m256i slot = _mm256_srl_epi32(
                _mm256_mullo_epi32(keys,
                                   _mm256_set1_epi32(static_cast<int>(ColourSet::kSlotMultiplier))),
                slotShift);
            // Eight loads: on the processors measured they beat a gather of the same eight.
            alignas(32) std::uint32_t at[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(at), slot);
            const __m256i found =
                _mm256_setr_epi32(static_cast<int>(slots[at[0]]), static_cast<int>(slots[at[1]]),
                                  static_cast<int>(slots[at[2]]), static_cast<int>(slots[at[3]]),
                                  static_cast<int>(slots[at[4]]), static_cast<int>(slots[at[5]]),
                                  static_cast<int>(slots[at[6]]), static_cast<int>(slots[at[7]]));
            listed = _mm256_cmpeq_epi32(found, keys);
            const __m256i shared = _mm256_cmpeq_epi32(
                found, _mm256_set1_epi32(static_cast<int>(ColourSet::kSharedSlot)));
            if (const int lanes = _mm256_movemask_ps(_mm256_castsi256_ps(shared))) [[unlikely]]
                listed = _mm256_or_si256(listed, ListedIn(keys, lanes, set));
        } else if constexpr (kLookup == Lookup::Filtered) {
            const __m256i lines = GatherBits(set.Lines(), _mm256_srli_epi32(keys, 9));
            if (!_mm256_testz_si256(lines, lines)) [[unlikely]]
                listed = GatherBitsIn(set.Words(), keys, lines);
        } else {
            listed = GatherBits(set.Words(), keys);
        }
        const __m256i out = kPaintListed ? _mm256_blendv_epi8(keys, fill, listed)
                                         : _mm256_blendv_epi8(fill, keys, listed);
        pixels.Store(group, out);
    }
    return x;
}

#define RINDEL_FILL_ROW_AVX2(paintListed, lookup, slots)                                           \
    template std::int32_t FillRowAvx2<paintListed, lookup, slots>(std::uint8_t*, std::int32_t,     \
                                                                  const ColourSet&, ColourKey);
RINDEL_FILL_ROW_AVX2(false, Lookup::Few, 4)
RINDEL_FILL_ROW_AVX2(false, Lookup::Few, ColourSet::kFewColours)
RINDEL_FILL_ROW_AVX2(false, Lookup::Hashed, 0)
RINDEL_FILL_ROW_AVX2(false, Lookup::Slots, 0)
RINDEL_FILL_ROW_AVX2(false, Lookup::Filtered, 0)
RINDEL_FILL_ROW_AVX2(false, Lookup::Direct, 0)
RINDEL_FILL_ROW_AVX2(true, Lookup::Few, 4)
RINDEL_FILL_ROW_AVX2(true, Lookup::Few, ColourSet::kFewColours)
RINDEL_FILL_ROW_AVX2(true, Lookup::Hashed, 0)
RINDEL_FILL_ROW_AVX2(true, Lookup::Slots, 0)
RINDEL_FILL_ROW_AVX2(true, Lookup::Filtered, 0)
RINDEL_FILL_ROW_AVX2(true, Lookup::Direct, 0)
#undef RINDEL_FILL_ROW_AVX2

} // namespace rindel
#endif
