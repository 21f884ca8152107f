#pragma once

#include "core/Rgb.h"
#include "core/SpecifiedColorTable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rindel {

class ColourSet;

// A table of colours to keep, compiled once for a run (a command, a batch, the picking
// window while it is open) and then used for any number of pictures, by any number of
// threads at once: the fills' colour set, the cells that do not convert and the kept
// colours, with the near colours' searches made the first time an operation needs
// them. It holds copies of all it needs: the table it was made from may change or go.
class CompiledTable {
public:
    explicit CompiledTable(const SpecifiedColorTable& table);
    ~CompiledTable();
    CompiledTable(CompiledTable&&) noexcept;
    CompiledTable& operator=(CompiledTable&&) noexcept;

    // Gives the same answers, failures included, as compiling the table with this row
    // added at its end. Not while another thread uses the table.
    void AppendRow(const std::string& red, const std::string& green, const std::string& blue);

    int DataRowCount() const;

    // As KeptColours(table): raises the conversion failure of the first cell that holds
    // no integer.
    const std::vector<Rgb>& KeptColours() const;

    // For the fills.
    const ColourSet& Colours() const;
    // For the near-colour operations: what they work out from the kept colours, by what
    // it is and the options it depends on; made by make the first time it is asked (one
    // thread makes it, the others wait) and kept until the table changes.
    std::shared_ptr<const void>
    Derived(std::uint64_t kind, std::uint64_t detail,
            const std::function<std::shared_ptr<const void>()>& make) const;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

} // namespace rindel
