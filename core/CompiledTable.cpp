#include "core/CompiledTable.h"

#include "core/ColourSet.h"
#include "core/ColourText.h"
#include "core/Error.h"
#include "core/Messages.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <utility>

namespace rindel {

struct CompiledTable::Parts {
    ColourSet colours;
    int rows = 0;
    // The usable rows' colours in table order, before the first cell that does not convert;
    // the kept colours are these, each once, worked out when first asked.
    std::vector<ColourKey> usable;
    std::optional<std::string> keptFailure; // the cell KeptColours fails on

    std::mutex keptLock; // for making the two below
    // Read without the lock once set, so that the threads of a batch of small pictures
    // do not meet on it for every picture.
    std::atomic<bool> keptMade{false};
    std::vector<Rgb> kept;
    // Made under derivedLock, which a make may hold while it asks for the kept colours.
    std::mutex derivedLock;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::shared_ptr<const void>> derived;

    void AddRow(const std::string& red, const std::string& green, const std::string& blue) {
        ++rows;
        const std::string* cells[3] = {&red, &green, &blue};
        std::optional<std::int32_t> values[3];
        for (int col = 0; col < 3; ++col)
            values[col] = TryTextToInt(*cells[col]);
        colours.AddRow(cells, values);
        if (keptFailure)
            return;
        for (int col = 0; col < 3; ++col)
            if (!values[col]) {
                keptFailure = *cells[col];
                return;
            }
        if (std::any_of(values, values + 3, [](const auto& v) { return *v < 0 || *v > 255; }))
            return; // no pixel has it
        usable.push_back(KeyOf(*values[0], *values[1], *values[2]));
    }

    // Under keptLock.
    void MakeKept() {
        if (keptMade.load(std::memory_order_relaxed))
            return;
        std::unordered_set<ColourKey> seen(usable.size());
        kept.clear();
        for (const ColourKey key : usable)
            if (seen.insert(key).second)
                kept.push_back({static_cast<int>(key >> 16), static_cast<int>(key >> 8 & 0xFF),
                                static_cast<int>(key & 0xFF)});
        keptMade.store(true, std::memory_order_release);
    }
};

CompiledTable::CompiledTable(const SpecifiedColorTable& table)
    : m_parts(std::make_unique<Parts>()) {
    for (int row = 1; row < table.RowCount(); ++row)
        m_parts->AddRow(table.Cell(0, row), table.Cell(1, row), table.Cell(2, row));
}

CompiledTable::~CompiledTable() = default;
CompiledTable::CompiledTable(CompiledTable&&) noexcept = default;
CompiledTable& CompiledTable::operator=(CompiledTable&&) noexcept = default;

void CompiledTable::AppendRow(const std::string& red, const std::string& green,
                              const std::string& blue) {
    m_parts->AddRow(red, green, blue);
    m_parts->keptMade = false;
    m_parts->derived.clear();
}

int CompiledTable::DataRowCount() const {
    return m_parts->rows;
}

const std::vector<Rgb>& CompiledTable::KeptColours() const {
    if (m_parts->keptFailure)
        throw Error(Msg::NotInteger(*m_parts->keptFailure));
    if (!m_parts->keptMade.load(std::memory_order_acquire)) {
        const std::lock_guard lock(m_parts->keptLock);
        m_parts->MakeKept();
    }
    return m_parts->kept;
}

const ColourSet& CompiledTable::Colours() const {
    return m_parts->colours;
}

std::shared_ptr<const void>
CompiledTable::Derived(std::uint64_t kind, std::uint64_t detail,
                       const std::function<std::shared_ptr<const void>()>& make) const {
    const std::lock_guard lock(m_parts->derivedLock);
    std::shared_ptr<const void>& found = m_parts->derived[{kind, detail}];
    if (!found)
        found = make();
    return found;
}

} // namespace rindel
