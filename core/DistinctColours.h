#pragma once

// Internal to the near-colour operations (NearColours.cpp).

#include "core/Bitmap.h"
#include "core/FillKernel.h"
#include "core/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace rindel::detail {

// Inline: without a processor flag the library's popcount is a call, and the rank of
// every pixel takes one.
inline std::uint32_t BitCount(std::uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<std::uint32_t>((x * 0x0101010101010101u) >> 56);
}

// The distinct colours a picture shows, each with the rank a bit set gives it, so that
// every answer is worked out once per colour and shared by all threads.
class DistinctColours {
public:
    DistinctColours(const Bitmap& picture, std::size_t threads)
        // A large picture touches nearly every word anyway, and the words in use need no
        // list, whose few counters every thread would then share.
        : m_dense(static_cast<std::size_t>(picture.Width()) *
                      static_cast<std::size_t>(picture.Height()) >=
                  kWords),
          m_scratch(TakeScratch()) {
        const std::int32_t width = picture.Width();
        ParallelRows(picture.Height(), threads, [&](std::int32_t y) {
            const std::uint8_t* pixel = picture.PixelRow(y);
            const std::uint8_t* alpha = picture.HasAlpha() ? picture.AlphaRow(y) : nullptr;
            ColourKey last = ~0u;
            for (std::int32_t x = 0; x < width; ++x, pixel += 3) {
                if (alpha && alpha[x] == 0)
                    continue;
                const ColourKey key = LoadKey(pixel);
                if (key == last)
                    continue;
                last = key;
                std::atomic_ref<std::uint64_t> word(m_words[key >> 6].Bits);
                const std::uint64_t bit = std::uint64_t{1} << (key & 63);
                if (word.load(std::memory_order_relaxed) & bit)
                    continue;
                if (word.fetch_or(bit, std::memory_order_relaxed) == 0 && !m_dense)
                    std::atomic_ref<std::uint64_t>(m_used[key >> 12])
                        .fetch_or(std::uint64_t{1} << (key >> 6 & 63), std::memory_order_relaxed);
            }
        });
        // Only the words in use are read: the others stay untouched zero pages, and a
        // picture of few colours costs little more than its own pixels. Ranks are asked
        // only of colours the picture has, so the empty words need none.
        std::uint32_t count = 0;
        ForEachUsedWord([&](std::size_t w) {
            m_words[w].Rank = count;
            count += BitCount(m_words[w].Bits);
        });
        m_keys.reserve(count);
        ForEachUsedWord([&](std::size_t w) {
            for (std::uint64_t bits = m_words[w].Bits; bits; bits &= bits - 1)
                m_keys.push_back(static_cast<ColourKey>(w << 6 | std::countr_zero(bits)));
        });
    }

    std::size_t Count() const { return m_keys.size(); }
    ColourKey Key(std::size_t rank) const { return m_keys[rank]; }
    // For a colour the picture shows.
    std::uint32_t Rank(ColourKey key) const {
        const std::uint64_t below = (std::uint64_t{1} << (key & 63)) - 1;
        const Word& word = m_words[key >> 6];
        return word.Rank + BitCount(word.Bits & below);
    }

    // Runs row(y) for every row, bands of rows on up to threads threads.
    template <typename Row>
    static void ParallelRows(std::int32_t height, std::size_t threads, const Row& row) {
        const std::size_t bands = std::min<std::size_t>(threads, static_cast<std::size_t>(height));
        ParallelFor(bands, bands, [&](std::size_t band) {
            const auto [first, last] = BandRows(height, bands, band);
            for (std::int32_t y = first; y < last; ++y)
                row(y);
        });
    }

    static std::pair<std::int32_t, std::int32_t> BandRows(std::int32_t height, std::size_t bands,
                                                          std::size_t band) {
        const auto edge = [&](std::size_t b) {
            return static_cast<std::int32_t>(static_cast<std::uint64_t>(height) * b / bands);
        };
        return {edge(band), edge(band + 1)};
    }

private:
    static constexpr std::size_t kWords = (std::size_t{1} << 24) / 64;

    template <typename Visit> void ForEachUsedWord(const Visit& visit) const {
        if (m_dense) {
            for (std::size_t w = 0; w < kWords; ++w)
                visit(w);
            return;
        }
        for (std::size_t u = 0; u < kWords / 64; ++u)
            for (std::uint64_t bits = m_used[u]; bits; bits &= bits - 1)
                visit(u << 6 | static_cast<std::size_t>(std::countr_zero(bits)));
    }

    // A word of the set with its rank beside it: a pixel's rank is one memory access.
    struct alignas(16) Word {
        std::uint64_t Bits;
        std::uint32_t Rank; // set bits in the words before
    };
    struct Free {
        void operator()(void* block) const { std::free(block); }
    };
    // The set's memory, all zero between uses. Kept by each thread that has used one,
    // so that a long run (a batch, the picking window) does not fault its 4 MiB in again
    // for every picture; a small picture clears only the words it used.
    struct Scratch {
        std::unique_ptr<Word[], Free> words;
        std::unique_ptr<std::uint64_t[], Free> used; // a bit for every word with a colour
    };
    static Scratch& Spare() {
        thread_local Scratch spare;
        return spare;
    }
    static Scratch TakeScratch() {
        Scratch scratch = std::move(Spare());
        if (!scratch.words) {
            // calloc: a fresh block comes zeroed from the system, untouched pages cost nothing.
            scratch.words.reset(static_cast<Word*>(std::calloc(kWords, sizeof(Word))));
            scratch.used.reset(
                static_cast<std::uint64_t*>(std::calloc(kWords / 64, sizeof(std::uint64_t))));
            if (!scratch.words || !scratch.used)
                throw std::bad_alloc();
        }
        return scratch;
    }

public:
    ~DistinctColours() {
        if (m_dense) {
            std::memset(static_cast<void*>(m_words), 0, kWords * sizeof(Word));
        } else {
            ForEachUsedWord([&](std::size_t w) { m_words[w] = Word{}; });
            for (std::size_t u = 0; u < kWords / 64; ++u)
                m_scratch.used[u] = 0;
        }
        if (!Spare().words)
            Spare() = std::move(m_scratch);
    }
    DistinctColours(const DistinctColours&) = delete;
    DistinctColours& operator=(const DistinctColours&) = delete;

private:
    bool m_dense; // every word visited, m_used not kept
    Scratch m_scratch;
    Word* m_words = m_scratch.words.get();
    std::uint64_t* m_used = m_scratch.used.get();
    std::vector<ColourKey> m_keys; // by rank
};

} // namespace rindel::detail
