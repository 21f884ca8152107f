#include "core/CompiledTable.h"

#include "core/ColourSet.h"
#include "core/ColourText.h"
#include "core/Error.h"
#include "core/Messages.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <utility>

namespace rindel {

struct CompiledTable::Parts {
    explicit Parts(const SpecifiedColorTable& table) : colours(table) {}

    ColourSet colours;
    int rows = 0;
    std::vector<Rgb> kept;
    std::unordered_set<ColourKey> seen;
    std::optional<std::string> keptFailure; // the cell KeptColours fails on

    std::mutex derivedLock;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::shared_ptr<const void>> derived;

    void AddKept(const std::string& red, const std::string& green, const std::string& blue) {
        ++rows;
        if (keptFailure)
            return;
        std::int32_t values[3];
        const std::string* cells[3] = {&red, &green, &blue};
        for (int col = 0; col < 3; ++col) {
            const std::optional<std::int32_t> value = TryTextToInt(*cells[col]);
            if (!value) {
                keptFailure = *cells[col];
                return;
            }
            values[col] = *value;
        }
        if (std::any_of(values, values + 3, [](std::int32_t v) { return v < 0 || v > 255; }))
            return; // no pixel has it
        if (seen.insert(KeyOf(values[0], values[1], values[2])).second)
            kept.push_back({values[0], values[1], values[2]});
    }
};

CompiledTable::CompiledTable(const SpecifiedColorTable& table)
    : m_parts(std::make_unique<Parts>(table)) {
    for (int row = 1; row < table.RowCount(); ++row)
        m_parts->AddKept(table.Cell(0, row), table.Cell(1, row), table.Cell(2, row));
}

CompiledTable::~CompiledTable() = default;
CompiledTable::CompiledTable(CompiledTable&&) noexcept = default;
CompiledTable& CompiledTable::operator=(CompiledTable&&) noexcept = default;

void CompiledTable::AppendRow(const std::string& red, const std::string& green,
                              const std::string& blue) {
    m_parts->colours.AddRow(red, green, blue);
    m_parts->AddKept(red, green, blue);
    m_parts->derived.clear();
}

int CompiledTable::DataRowCount() const {
    return m_parts->rows;
}

const std::vector<Rgb>& CompiledTable::KeptColours() const {
    if (m_parts->keptFailure)
        throw Error(Msg::NotInteger(*m_parts->keptFailure));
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
