#include "core/Recolour.h"

#include "core/ColourSet.h"
#include "core/CompiledTable.h"
#include "core/FillKernel.h"
#include "core/FillKernelsAvx2.h"
#include "core/FillKernelsScalar.h"
#include "core/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace rindel {

namespace {

// From this many colours on, so many pixels pass the scalar kernel's line filter that it
// costs more than it saves (bench/FillBench.cpp: KernelBlocks, KernelNoise, HugeFill).
// The wide kernel compares up to 4 colours (from 5 the hashed bits are faster), filters
// by the hashed bits up to 32 and takes the hash table up to 4096: a gather costs about
// the same whatever it reads, so the table's one step that answers for most pixels
// beats the line filter's two, and the table stays in each core's cache where the
// 2 MiB set does not.
constexpr std::size_t kFilteredColoursScalar = 4096;
constexpr std::size_t kComparedColours = 4;

// The row's alpha when some pixel of it is fully transparent, else nullptr.
const std::uint8_t* TransparentIn(const Bitmap& picture, std::int32_t y) {
    if (!picture.HasAlpha())
        return nullptr;
    const std::uint8_t* alpha = picture.AlphaRow(y);
    return std::memchr(alpha, 0, static_cast<std::size_t>(picture.Width())) ? alpha : nullptr;
}

// A fully transparent pixel is left exactly as it was: its colour is not seen.
void RestoreTransparent(std::uint8_t* row, const std::uint8_t* saved, const std::uint8_t* alpha,
                        std::int32_t width) {
    for (std::int32_t x = 0; x < width; ++x)
        if (alpha[x] == 0)
            std::memcpy(row + 3 * x, saved + 3 * x, 3);
}

template <bool kPaintListed, Lookup kLookup, std::size_t kSlots = 0>
void WalkRows(Bitmap& picture, const ColourSet& set, ColourKey fillKey, bool avx2,
              std::int32_t first, std::int32_t last) {
    const std::int32_t width = picture.Width();
    std::vector<std::uint8_t> saved;
    for (std::int32_t y = first; y < last; ++y) {
        std::uint8_t* row = picture.PixelRow(y);
        // The kernels paint whole rows; the few transparent pixels are put back after.
        const std::uint8_t* transparent = TransparentIn(picture, y);
        if (transparent)
            saved.assign(row, row + 3 * static_cast<std::size_t>(width));
        std::int32_t done = 0;
#if RINDEL_FILL_AVX2
        if (avx2)
            done = FillRowAvx2<kPaintListed, kLookup, kSlots>(row, width, set, fillKey);
#else
        (void)avx2;
#endif
        FillRowScalar<kPaintListed, kLookup != Lookup::Direct>(row, done, width, set, fillKey);
        if (transparent)
            RestoreTransparent(row, saved.data(), transparent, width);
    }
}

template <bool kPaintListed>
void Walk(Bitmap& picture, const ColourSet& set, ColourKey fillKey, FillKernel kernel,
          std::int32_t first, std::int32_t last) {
    bool avx2 = false;
    Lookup lookup = Lookup::Filtered;
    switch (kernel) {
    case FillKernel::Auto:
        avx2 = FillKernelAvailable(FillKernel::Avx2Few);
        if (!avx2)
            lookup = set.Count() >= kFilteredColoursScalar ? Lookup::Direct : Lookup::Filtered;
        else if (set.Count() <= kComparedColours)
            lookup = Lookup::Few;
        else if (set.Count() <= ColourSet::kHashedColours)
            lookup = Lookup::Hashed;
        else
            lookup = set.Slots().empty() ? Lookup::Direct : Lookup::Slots;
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
    case FillKernel::Avx2Hashed:
        avx2 = true;
        if (set.Count() <= ColourSet::kHashedColours)
            lookup = Lookup::Hashed;
        break;
    case FillKernel::Avx2Slots:
        avx2 = true;
        if (!set.Slots().empty())
            lookup = Lookup::Slots;
        break;
    case FillKernel::Avx2Filtered:
        avx2 = true;
        break;
    case FillKernel::Avx2Direct:
        avx2 = true;
        lookup = Lookup::Direct;
        break;
    }
    if (lookup == Lookup::Few && set.Count() <= kComparedColours)
        WalkRows<kPaintListed, Lookup::Few, 4>(picture, set, fillKey, avx2, first, last);
    else if (lookup == Lookup::Few)
        WalkRows<kPaintListed, Lookup::Few, ColourSet::kFewColours>(picture, set, fillKey, avx2,
                                                                    first, last);
    else if (lookup == Lookup::Hashed)
        WalkRows<kPaintListed, Lookup::Hashed>(picture, set, fillKey, avx2, first, last);
    else if (lookup == Lookup::Slots)
        WalkRows<kPaintListed, Lookup::Slots>(picture, set, fillKey, avx2, first, last);
    else if (lookup == Lookup::Filtered)
        WalkRows<kPaintListed, Lookup::Filtered>(picture, set, fillKey, avx2, first, last);
    else
        WalkRows<kPaintListed, Lookup::Direct>(picture, set, fillKey, avx2, first, last);
}

// The same walk for tables with cells that do not convert: every colour that is
// not listed is first checked against the traps, pixel by pixel in walk order.
template <bool kPaintListed>
void WalkWithTraps(Bitmap& picture, const ColourSet& set, ColourKey fillKey, std::int32_t first,
                   std::int32_t last) {
    const std::int32_t width = picture.Width();
    for (std::int32_t y = first; y < last; ++y) {
        std::uint8_t* pixel = picture.PixelRow(y);
        const std::uint8_t* transparent = TransparentIn(picture, y);
        for (std::int32_t x = 0; x < width; ++x, pixel += 3) {
            if (transparent && transparent[x] == 0)
                continue; // not seen, so it reaches no trap either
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

// Whether some seen pixel of row y reaches a trap.
bool RowReachesTrap(const Bitmap& picture, const ColourSet& set, std::int32_t y) {
    const std::uint8_t* pixel = picture.PixelRow(y);
    const std::uint8_t* transparent = TransparentIn(picture, y);
    for (std::int32_t x = 0; x < picture.Width(); ++x, pixel += 3) {
        const ColourKey key = LoadKey(pixel);
        if ((!transparent || transparent[x] != 0) && !set.Bit(key) && set.IsTrap(key))
            return true;
    }
    return false;
}

// Below this many pixels one thread does the whole fill before others would have
// started on their bands (bench/FillBench.cpp, FillBySize).
constexpr std::size_t kThreadedPixels = std::size_t{1} << 18;
// A band is at least this many pixels, so that each taking one costs little beside it.
constexpr std::size_t kBandPixels = std::size_t{1} << 16;

std::size_t PixelsOf(const Bitmap& picture) {
    return static_cast<std::size_t>(picture.Width()) * static_cast<std::size_t>(picture.Height());
}

// Runs rows(first, last) over bands of rows 0 to height - 1, on up to threads threads
// (0: one a core), or at once on this thread when the picture is small.
template <typename Rows>
void InBands(Bitmap& picture, std::int32_t height, std::size_t threads, const Rows& rows) {
    // More threads than cores would only wait for them.
    threads = threads == 0 ? CoreCount() : std::min(threads, CoreCount());
    const std::size_t pixels =
        static_cast<std::size_t>(picture.Width()) * static_cast<std::size_t>(height);
    if (threads <= 1 || pixels < kThreadedPixels || height < 2) {
        rows(0, height);
        return;
    }
    // Several bands a thread, so that a thread slowed by others' work is caught up.
    const std::size_t bands =
        std::min({static_cast<std::size_t>(height), pixels / kBandPixels, 4 * threads});
    // The rows become the picture's own here, so that no band copies them on write.
    picture.ImageData();
    ParallelFor(bands, threads, [&](std::size_t band) {
        const auto edge = [&](std::size_t b) {
            return static_cast<std::int32_t>(static_cast<std::uint64_t>(height) * b / bands);
        };
        rows(edge(band), edge(band + 1));
    });
}

// The first row (in walk order) with a pixel that reaches a trap, or height; bands look
// read-only, and stop once an earlier band has found one.
std::int32_t FirstTrappedRow(Bitmap& picture, const ColourSet& set, std::size_t threads) {
    const std::int32_t height = picture.Height();
    std::atomic<std::int32_t> found{height};
    const Bitmap& read = picture;
    InBands(picture, height, threads, [&](std::int32_t first, std::int32_t last) {
        for (std::int32_t y = first; y < last && y < found.load(std::memory_order_relaxed); ++y)
            if (RowReachesTrap(read, set, y)) {
                std::int32_t seen = found.load(std::memory_order_relaxed);
                while (y < seen &&
                       !found.compare_exchange_weak(seen, y, std::memory_order_relaxed)) {
                }
                return;
            }
    });
    return found.load();
}

template <bool kPaintListed>
void Fill(Bitmap& picture, const ColourSet& set, Rgb fill, FillKernel kernel, std::size_t threads) {
    // Nothing is converted when there is no pixel to test.
    if (picture.IsEmpty() || picture.Width() <= 0 || picture.Height() <= 0)
        return;
    const ColourKey fillKey = KeyOf(fill.Red, fill.Green, fill.Blue);
    std::int32_t clean = picture.Height();
    if (set.HasTraps()) {
        if (PixelsOf(picture) < kThreadedPixels) {
            WalkWithTraps<kPaintListed>(picture, set, fillKey, 0, clean);
            return;
        }
        // The rows before the first trapped pixel are painted as if there were no traps,
        // then that row pixel by pixel up to the failure, as the literal order would.
        clean = FirstTrappedRow(picture, set, threads);
    }
    InBands(picture, clean, threads, [&](std::int32_t first, std::int32_t last) {
        Walk<kPaintListed>(picture, set, fillKey, kernel, first, last);
    });
    if (clean < picture.Height())
        WalkWithTraps<kPaintListed>(picture, set, fillKey, clean, clean + 1);
}

// Rows copied ahead of their painting: a few hundred KiB, well inside a core's cache.
constexpr std::size_t kCopiedAhead = std::size_t{256} << 10;

} // namespace

void FillUnlistedFrom(const Bitmap& source, Bitmap& result, const CompiledTable& table, Rgb fill,
                      std::size_t threads) {
    const ColourSet& set = table.Colours();
    if (&source == &result || source.IsEmpty() || source.Width() <= 0 || source.Height() <= 0 ||
        set.HasTraps()) {
        // Traps keep the exact order of the literal walk, which the plain fill gives.
        result.CopyPixelsFrom(source);
        Fill<false>(result, set, fill, FillKernel::Auto, threads);
        return;
    }
    result.TakeShapeOf(source);
    const ColourKey fillKey = KeyOf(fill.Red, fill.Green, fill.Blue);
    const std::size_t stride = result.Stride();
    const auto rowsAhead =
        static_cast<std::int32_t>(std::max<std::size_t>(1, kCopiedAhead / stride));
    InBands(result, result.Height(), threads, [&](std::int32_t first, std::int32_t last) {
        for (std::int32_t y = first; y < last; y += rowsAhead) {
            const std::int32_t end = std::min(last, y + rowsAhead);
            for (std::int32_t row = y; row < end; ++row)
                std::memcpy(result.PixelRow(row), source.PixelRow(row), stride);
            Walk<false>(result, set, fillKey, FillKernel::Auto, y, end);
        }
    });
}

bool FillKernelAvailable(FillKernel kernel) {
    switch (kernel) {
    case FillKernel::Avx2Few:
    case FillKernel::Avx2Hashed:
    case FillKernel::Avx2Slots:
    case FillKernel::Avx2Filtered:
    case FillKernel::Avx2Direct:
#if RINDEL_FILL_AVX2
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
    const ColourSet set(table);
    if (paintListed)
        Fill<true>(picture, set, fill, kernel, 1);
    else
        Fill<false>(picture, set, fill, kernel, 1);
}

void FillRowsBySet(Bitmap& picture, const ColourSet& set, Rgb fill, bool paintListed,
                   std::int32_t first, std::int32_t last) {
    const ColourKey fillKey = KeyOf(fill.Red, fill.Green, fill.Blue);
    if (paintListed)
        Walk<true>(picture, set, fillKey, FillKernel::Auto, first, last);
    else
        Walk<false>(picture, set, fillKey, FillKernel::Auto, first, last);
}

void FillUnlisted(Bitmap& picture, const SpecifiedColorTable& table, Rgb fill) {
    FillUnlisted(picture, CompiledTable(table), fill, 0);
}

void FillListed(Bitmap& picture, const SpecifiedColorTable& table, Rgb fill) {
    FillListed(picture, CompiledTable(table), fill, 0);
}

void FillUnlisted(Bitmap& picture, const CompiledTable& table, Rgb fill, std::size_t threads) {
    Fill<false>(picture, table.Colours(), fill, FillKernel::Auto, threads);
}

void FillListed(Bitmap& picture, const CompiledTable& table, Rgb fill, std::size_t threads) {
    Fill<true>(picture, table.Colours(), fill, FillKernel::Auto, threads);
}

void FillAll(Bitmap& picture, Rgb fill, std::size_t threads) {
    if (picture.IsEmpty() || picture.Width() <= 0 || picture.Height() <= 0)
        return;
    const std::uint8_t colour[3] = {static_cast<std::uint8_t>(fill.Blue),
                                    static_cast<std::uint8_t>(fill.Green),
                                    static_cast<std::uint8_t>(fill.Red)};
    InBands(picture, picture.Height(), threads, [&](std::int32_t first, std::int32_t last) {
        for (std::int32_t y = first; y < last; ++y) {
            std::uint8_t* pixel = picture.PixelRow(y);
            const std::uint8_t* transparent = TransparentIn(picture, y);
            for (std::int32_t x = 0; x < picture.Width(); ++x, pixel += 3)
                if (!transparent || transparent[x] != 0)
                    std::memcpy(pixel, colour, 3);
        }
    });
}

} // namespace rindel
