/*
 * Keeps colours as rows of text and edits them. Cell access is range-checked by the table and then
 * handed to a row, which allocates its strings only once it gets text. The editing functions use
 * the public members alone, so they rely on the clamp in SetRowCount to keep row 1 in existence.
 */
#include "core/SpecifiedColorTable.h"

#include "core/ColourText.h"

#include <stdexcept>

namespace rindel {

bool IsBlankRow(const SpecifiedColorTable& table, int row) {
    for (int col = 0; col < SpecifiedColorTable::kColumns; ++col) {
        if (!TrimBlanks(table.Cell(col, row)).empty())
            return false;
    }
    return true;
}

SpecifiedColorTable::Row::Row(std::array<std::string, kColumns> cells)
    : m_cells(std::make_unique<std::array<std::string, kColumns>>(std::move(cells))) {}

SpecifiedColorTable::Row::Row(const Row& other)
    : m_cells(other.m_cells ? std::make_unique<std::array<std::string, kColumns>>(*other.m_cells)
                            : nullptr) {}

SpecifiedColorTable::Row& SpecifiedColorTable::Row::operator=(const Row& other) {
    // The copy is complete before the move assignment replaces the old cells, so a failed
    // allocation leaves this row as it was.
    if (this != &other)
        *this = Row(other);
    return *this;
}

// The shared empty string lets a row without storage still return a reference. col is not checked
// here; callers keep it in range.
const std::string& SpecifiedColorTable::Row::Cell(int col) const {
    static const std::string kEmpty;
    return m_cells ? (*m_cells)[static_cast<std::size_t>(col)] : kEmpty;
}

void SpecifiedColorTable::Row::SetCell(int col, std::string text) {
    if (!m_cells) {
        // Empty text in a row without storage changes nothing a reader sees, so no allocation is
        // made. Storage once made stays, even when its cells are emptied.
        if (text.empty())
            return;
        m_cells = std::make_unique<std::array<std::string, kColumns>>();
    }
    (*m_cells)[static_cast<std::size_t>(col)] = std::move(text);
}

SpecifiedColorTable::SpecifiedColorTable() {
    m_rows.emplace_back(std::array<std::string, kColumns>{"R", "G", "B"});
    m_rows.emplace_back();
}

void SpecifiedColorTable::SetRowCount(int rowCount) {
    m_rows.resize(static_cast<std::size_t>(rowCount < kMinRowCount ? kMinRowCount : rowCount));
}

const std::string& SpecifiedColorTable::Cell(int col, int row) const {
    if (col < 0 || col >= kColumns || row < 0 || row >= RowCount())
        throw std::out_of_range("SpecifiedColorTable cell out of range");
    return m_rows[static_cast<std::size_t>(row)].Cell(col);
}

void SpecifiedColorTable::SetCell(int col, int row, std::string text) {
    if (col < 0 || col >= kColumns || row < 0 || row >= RowCount())
        throw std::out_of_range("SpecifiedColorTable cell out of range");
    m_rows[static_cast<std::size_t>(row)].SetCell(col, std::move(text));
}

void ResetTable(SpecifiedColorTable& table) {
    table.SetRowCount(SpecifiedColorTable::kMinRowCount);
    for (int col = 0; col < SpecifiedColorTable::kColumns; ++col)
        table.SetCell(col, 1, "");
}

void AddRow(SpecifiedColorTable& table) {
    table.SetRowCount(table.RowCount() + 1);
    const int last = table.RowCount() - 1;
    for (int col = 0; col < SpecifiedColorTable::kColumns; ++col)
        table.SetCell(col, last, "0");
}

bool DeleteRow(SpecifiedColorTable& table) {
    if (table.RowCount() <= SpecifiedColorTable::kMinRowCount)
        return false;
    table.SetRowCount(table.RowCount() - 1);
    return true;
}

bool DeleteRows(SpecifiedColorTable& table, const std::vector<int>& rows) {
    if (table.RowCount() <= SpecifiedColorTable::kMinRowCount)
        return false;
    // Marking first makes duplicates count once and lets the numbers come in any order, since they
    // all mean positions before anything moves.
    std::vector<bool> goes(static_cast<std::size_t>(table.RowCount()), false);
    bool any = false;
    for (const int row : rows)
        if (row >= 1 && row < table.RowCount()) {
            goes[static_cast<std::size_t>(row)] = true;
            any = true;
        }
    if (!any)
        return false;
    // kept is the next place to fill and never passes row, so no row is overwritten before it is
    // read. With data rows A, B, C and rows {2}, A stays at 1, C moves from 3 to 2, and kept ends
    // at 3, the new row count.
    int kept = 1;
    for (int row = 1; row < table.RowCount(); ++row) {
        if (goes[static_cast<std::size_t>(row)])
            continue;
        if (kept != row)
            for (int col = 0; col < SpecifiedColorTable::kColumns; ++col)
                table.SetCell(col, kept, table.Cell(col, row));
        ++kept;
    }
    table.SetRowCount(kept);
    // With every data row gone, the clamp still leaves row 1 with its old text, so its cells have
    // to be emptied.
    if (kept == 1) {
        table.SetRowCount(SpecifiedColorTable::kMinRowCount);
        for (int col = 0; col < SpecifiedColorTable::kColumns; ++col)
            table.SetCell(col, 1, "");
    }
    return true;
}

void DropLastPicked(SpecifiedColorTable& table) {
    if (table.RowCount() > SpecifiedColorTable::kMinRowCount) {
        table.SetRowCount(table.RowCount() - 1);
        return;
    }
    for (int col = 0; col < SpecifiedColorTable::kColumns; ++col)
        table.SetCell(col, 1, "");
}

void CopyTable(const SpecifiedColorTable& from, SpecifiedColorTable& to) {
    to = from;
}

bool FindByText(const SpecifiedColorTable& table, int r, int g, int b) {
    const std::string wanted[SpecifiedColorTable::kColumns] = {IntToText(r), IntToText(g),
                                                               IntToText(b)};
    for (int row = 1; row < table.RowCount(); ++row) {
        bool all = true;
        for (int col = 0; col < SpecifiedColorTable::kColumns && all; ++col)
            all = TextEquals(TrimBlanks(table.Cell(col, row)), wanted[col]);
        if (all)
            return true;
    }
    return false;
}

void AppendPicked(SpecifiedColorTable& table, int r, int g, int b) {
    // The blank row of a new table takes the first pick instead of staying empty above it.
    // RowCount() is at least 2, so the last row is never the header.
    if (!IsBlankRow(table, table.RowCount() - 1))
        table.SetRowCount(table.RowCount() + 1);
    const int last = table.RowCount() - 1;
    table.SetCell(0, last, IntToText(r));
    table.SetCell(1, last, IntToText(g));
    table.SetCell(2, last, IntToText(b));
}

} // namespace rindel
