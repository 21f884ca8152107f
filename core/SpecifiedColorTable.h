#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace rindel {

// The table of colours to keep: a header row 0 ("R", "G", "B") and data rows from 1,
// three text cells each (red, green, blue). There is always at least one data row.
// Cells hold text exactly as typed, loaded or copied; nothing is checked here.
class SpecifiedColorTable {
public:
    static constexpr int kColumns = 3;
    static constexpr int kMinRowCount = 2;

    SpecifiedColorTable();

    // Header included, never below kMinRowCount.
    int RowCount() const { return static_cast<int>(m_rows.size()); }
    int ColCount() const { return kColumns; }
    int DataRowCount() const { return RowCount() - 1; }
    // Grows with empty rows or drops rows from the end; clamped at kMinRowCount.
    void SetRowCount(int rowCount);

    // Column first, as the grid addresses its cells. Out-of-range indexes are a
    // programming error and throw std::out_of_range.
    const std::string& Cell(int col, int row) const;
    void SetCell(int col, int row, std::string text);

    friend bool operator==(const SpecifiedColorTable&, const SpecifiedColorTable&) = default;

private:
    // A row of three empty cells holds no allocation, so that a file of millions of
    // empty lines costs a pointer per row.
    class Row {
    public:
        Row() = default;
        Row(std::array<std::string, kColumns> cells);
        Row(const Row& other);
        Row& operator=(const Row& other);
        Row(Row&&) noexcept = default;
        Row& operator=(Row&&) noexcept = default;

        const std::string& Cell(int col) const;
        void SetCell(int col, std::string text);
        friend bool operator==(const Row& a, const Row& b) {
            for (int col = 0; col < kColumns; ++col)
                if (a.Cell(col) != b.Cell(col))
                    return false;
            return true;
        }

    private:
        std::unique_ptr<std::array<std::string, kColumns>> m_cells;
    };

    std::vector<Row> m_rows;
};

// True when every cell of the row is empty or blanks only.
bool IsBlankRow(const SpecifiedColorTable& table, int row);
// Row count 2, the cells of row 1 empty; the header row is left as it is.
void ResetTable(SpecifiedColorTable& table);
// A new last row "0", "0", "0".
void AddRow(SpecifiedColorTable& table);
// Removes the last row; false (and nothing changed) when only one data row is
// left, where the caller shows Msg::CannotDeleteRow().
bool DeleteRow(SpecifiedColorTable& table);
// Removes the data rows named (from 1; others are passed over), the rest closing up in
// their order; one empty row is left when all go. False, and nothing changed, when
// only one data row is left or no row named is one.
bool DeleteRows(SpecifiedColorTable& table, const std::vector<int>& rows);
// Undoes the last pick: the last row goes, or the only data row is emptied.
void DropLastPicked(SpecifiedColorTable& table);
// Every row and cell, header included.
void CopyTable(const SpecifiedColorTable& from, SpecifiedColorTable& to);
// True when some data row holds, after trimming, exactly the decimal texts of r, g, b.
bool FindByText(const SpecifiedColorTable& table, int r, int g, int b);
// Writes r, g, b into the last row, adding a row first unless it is blank.
void AppendPicked(SpecifiedColorTable& table, int r, int g, int b);

} // namespace rindel
