#include "core/ColourSet.h"

#include "core/ColourText.h"
#include "core/Error.h"
#include "core/Messages.h"
#include "core/SpecifiedColorTable.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

namespace rindel {

namespace {

bool IsComponent(std::int32_t value) {
    return value >= 0 && value <= 255;
}

} // namespace

ColourSet::ColourSet(const SpecifiedColorTable& table) : ColourSet() {
    for (int row = 1; row < table.RowCount() && !m_trapAll; ++row)
        AddRow(table.Cell(0, row), table.Cell(1, row), table.Cell(2, row));
}

namespace {

// Set once this thread's spare is gone: a set destroyed later (a static one at exit)
// frees its memory itself.
thread_local bool t_spareGone = false;

// The memory of the last set this thread let go, cleared: a fill compiled per call
// then costs what its table sets, not a fresh 2 MiB to clear.
struct SpareSet {
    std::uint32_t* words = nullptr;
    std::uint32_t* lines = nullptr;
    ~SpareSet() {
        std::free(words);
        std::free(lines);
        t_spareGone = true;
    }
};

SpareSet& Spare() {
    thread_local SpareSet spare;
    return spare;
}

} // namespace

ColourSet::ColourSet() {
    SpareSet* spare = t_spareGone ? nullptr : &Spare();
    if (spare && spare->words) {
        m_words.reset(std::exchange(spare->words, nullptr));
        m_lines.reset(std::exchange(spare->lines, nullptr));
    } else {
        m_words = ZeroedWords(kColours / 32);
        m_lines = ZeroedWords(kLines / 32);
    }
}

ColourSet::~ColourSet() {
    if (!m_words || !m_lines || t_spareGone)
        return;
    SpareSet& spare = Spare();
    if (spare.words)
        return;
    // Every listed colour lies in a line whose bit is set.
    for (std::uint32_t w = 0; w < kLines / 32; ++w)
        for (std::uint32_t bits = m_lines[w]; bits; bits &= bits - 1) {
            const std::uint32_t line = w * 32 + static_cast<std::uint32_t>(std::countr_zero(bits));
            std::memset(&m_words[line * (kLineColours / 32)], 0, kLineColours / 8);
        }
    std::memset(m_lines.get(), 0, kLines / 8);
    spare.words = m_words.release();
    spare.lines = m_lines.release();
}

void ColourSet::AddRange(ColourKey first, ColourKey last) {
    // While the few list, the hashed bits or the hash table may still be kept, colour by
    // colour.
    for (; first <= last && m_count < kSlotColours; ++first)
        Add(first);
    while (first <= last) {
        const ColourKey word = first / 32;
        const ColourKey end = std::min<ColourKey>(last, word * 32 + 31);
        const std::uint32_t width = end - first + 1;
        const std::uint32_t bits = (width == 32 ? ~0u : ((std::uint32_t{1} << width) - 1))
                                   << (first % 32);
        m_count += static_cast<std::size_t>(std::popcount(bits & ~m_words[word]));
        m_words[word] |= bits;
        for (ColourKey line = first / kLineColours; line <= end / kLineColours; ++line)
            m_lines[line / 32] |= std::uint32_t{1} << (line % 32);
        first = end + 1;
    }
    if (m_count > kFewColours)
        m_few.clear();
    if (m_count > kSlotColours)
        m_slots = {};
}

void ColourSet::AddSlot(ColourKey key) {
    const auto put = [this](ColourKey listed) {
        std::uint32_t& slot = m_slots[SlotOf(listed)];
        slot = slot == kEmptySlot ? listed : kSharedSlot;
    };
    if (m_slots.empty()) {
        m_slots.assign(64, kEmptySlot);
        m_slotShift = 26;
    }
    if (kSlotsPerColour * m_count <= m_slots.size()) {
        put(key);
        return;
    }
    // Twice as many slots, filled again from the set: every listed colour lies in a line
    // whose bit is set, the new one included.
    const std::size_t size = 2 * m_slots.size();
    m_slots.assign(size, kEmptySlot);
    m_slotShift = 32 - static_cast<std::uint32_t>(std::countr_zero(size));
    for (std::uint32_t w = 0; w < kLines / 32; ++w)
        for (std::uint32_t lines = m_lines[w]; lines; lines &= lines - 1) {
            const std::uint32_t line = w * 32 + static_cast<std::uint32_t>(std::countr_zero(lines));
            for (std::uint32_t i = 0; i < kLineColours / 32; ++i) {
                const std::uint32_t word = line * (kLineColours / 32) + i;
                for (std::uint32_t bits = m_words[word]; bits; bits &= bits - 1)
                    put(word * 32 + static_cast<std::uint32_t>(std::countr_zero(bits)));
            }
        }
}

void ColourSet::AddRow(const std::string& red, const std::string& green, const std::string& blue) {
    const std::string* cells[3] = {&red, &green, &blue};
    std::optional<std::int32_t> values[3];
    for (int col = 0; col < 3; ++col)
        values[col] = TryTextToInt(*cells[col]);
    AddRow(cells, values);
}

void ColourSet::AddRow(const std::string* const (&cells)[3],
                       const std::optional<std::int32_t> (&converted)[3]) {
    // A row with a bad red cell stops the search of every pixel: no later row is read.
    if (m_trapAll)
        return;
    std::array<std::int32_t, 3> values{};
    for (int col = 0; col < 3; ++col) {
        if (!converted[col]) {
            AddTrap(values, col, *cells[col]);
            return;
        }
        // A component no pixel has ends the search of this row for every pixel.
        if (!IsComponent(*converted[col]))
            return;
        values[col] = *converted[col];
    }
    const ColourKey key = KeyOf(values[0], values[1], values[2]);
    if (IsTrapped(key))
        return;
    Add(key);
}

// values holds the converted cells before the bad one, all components.
void ColourSet::AddTrap(const std::array<std::int32_t, 3>& values, int badCol,
                        const std::string& cell) {
    m_anyTrap = true;
    const auto copied = [&] {
        m_trapCells.push_back(cell);
        return static_cast<std::uint32_t>(m_trapCells.size());
    };
    if (badCol == 0) {
        m_trapAll = copied();
        return;
    }
    const auto red = static_cast<std::size_t>(values[0]);
    if (m_trapRed[red])
        return;
    if (badCol == 1) {
        m_trapRed[red] = copied();
        return;
    }
    if (m_trapRedGreen.empty())
        m_trapRedGreen.resize(std::size_t{1} << 16, 0);
    const std::size_t pair = red << 8 | static_cast<std::size_t>(values[1]);
    if (!m_trapRedGreen[pair])
        m_trapRedGreen[pair] = copied();
}

bool ColourSet::IsTrapped(ColourKey key) const {
    if (m_trapRed[key >> 16])
        return true;
    return !m_trapRedGreen.empty() && m_trapRedGreen[key >> 8];
}

void ColourSet::RaiseNotInteger(const std::string& cell) {
    throw Error(Msg::NotInteger(cell));
}

// calloc rather than a vector: a large block comes zeroed from the system,
// so a small picture pays only for the pages of the set it touches.
ColourSet::Bitset ColourSet::ZeroedWords(std::size_t count) {
    Bitset words(static_cast<std::uint32_t*>(std::calloc(count, sizeof(std::uint32_t))));
    if (!words)
        throw std::bad_alloc();
    return words;
}

} // namespace rindel
