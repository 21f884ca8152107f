#pragma once

#include "core/ColourSet.h"

#include <cstddef>
#include <cstdint>

// Only the kernels' own functions are built for AVX2, never the whole program,
// which must still run on processors without it.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RINDEL_FILL_AVX2 1
#else
#define RINDEL_FILL_AVX2 0
#endif

#if RINDEL_FILL_AVX2
namespace rindel {

// Whether this processor runs the kernels below.
bool HasAvx2();

// Paints the row from its start, eight pixels a step, reading nothing past the row's
// padding; returns the number of pixels done, a multiple of 8. Instantiated in FillKernelsAvx2.cpp
// for every kPaintListed with Few (4 or kFewColours slots), Hashed, Filtered and Direct.
template <bool kPaintListed, Lookup kLookup, std::size_t kSlots = 0>
__attribute__((target("avx2"))) std::int32_t FillRowAvx2(std::uint8_t* row, std::int32_t width,
                                                         const ColourSet& set, ColourKey fillKey);

} // namespace rindel
#endif
