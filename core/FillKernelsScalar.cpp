#include "core/FillKernelsScalar.h"

#include <bit>
#include <cstring>

namespace rindel {

namespace {

// The key, or fillKey where paint is 1.
inline ColourKey Blend(ColourKey key, ColourKey fillKey, std::uint32_t paint) {
    return key ^ ((key ^ fillKey) & (0u - paint));
}

} // namespace

// Four pixels (12 bytes) per step. Every pixel is written, painted or not, so
// that a picture of mixed colours costs no mispredicted branch.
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
        // Byte by byte: a wider load of the row's last pixel could reach the next row,
        // which another band's thread may be writing.
        const ColourKey key = KeyOf(pixel[2], pixel[1], pixel[0]);
        const ColourKey out = Blend(key, fillKey, ListedBit<kFiltered>(set, key) ^ kFlip);
        pixel[0] = static_cast<std::uint8_t>(out);
        pixel[1] = static_cast<std::uint8_t>(out >> 8);
        pixel[2] = static_cast<std::uint8_t>(out >> 16);
    }
}

#define RINDEL_FILL_ROW_SCALAR(paintListed, filtered)                                              \
    template void FillRowScalar<paintListed, filtered>(std::uint8_t*, std::int32_t, std::int32_t,  \
                                                       const ColourSet&, ColourKey);
RINDEL_FILL_ROW_SCALAR(false, false)
RINDEL_FILL_ROW_SCALAR(false, true)
RINDEL_FILL_ROW_SCALAR(true, false)
RINDEL_FILL_ROW_SCALAR(true, true)
#undef RINDEL_FILL_ROW_SCALAR

} // namespace rindel
