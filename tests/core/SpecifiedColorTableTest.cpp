/*
 * Checks a three-column table of text cells and the free functions that edit and search it. Cells
 * are addressed column first, then row; row 0 is the header and counts towards RowCount, so the
 * smallest table has two rows. Tests start from a default table or one filled by MakeTable, apply
 * an operation, and compare the header or data rows as text. Several cases pin down how similar
 * operations differ once only one data row is left.
 */
#include "core/SpecifiedColorTable.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace rindel {
namespace {

using Row = test::TableRow;
using test::DataRows;
using test::MakeTable;

// Collects row 0 across the three columns, the part DataRows leaves out.
Row Header(const SpecifiedColorTable& table) {
    return {table.Cell(0, 0), table.Cell(1, 0), table.Cell(2, 0)};
}

TEST(SpecifiedColorTable, StartsWithTheHeaderAndOneBlankRow) {
    const SpecifiedColorTable table;
    EXPECT_EQ(table.RowCount(), 2);
    EXPECT_EQ(table.ColCount(), 3);
    EXPECT_EQ(Header(table), (Row{"R", "G", "B"}));
    EXPECT_EQ(DataRows(table), (std::vector<Row>{{"", "", ""}}));
}

TEST(SpecifiedColorTable, RowCountNeverDropsBelowOneDataRow) {
    SpecifiedColorTable table = MakeTable({{"1", "2", "3"}, {"4", "5", "6"}});
    // Zero is raised to two, the header plus one data row, and the surviving row keeps its text.
    table.SetRowCount(0);
    EXPECT_EQ(table.RowCount(), 2);
    EXPECT_EQ(DataRows(table), (std::vector<Row>{{"1", "2", "3"}}));
    // Rows that went and come back again start empty.
    table.SetRowCount(3);
    // Row 2 held 4, 5, 6 before the shrink, so merely hiding it would bring that text back here.
    EXPECT_EQ(DataRows(table), (std::vector<Row>{{"1", "2", "3"}, {"", "", ""}}));
}

// Rows that never held text hold nothing; tables compare and copy by their texts.
TEST(SpecifiedColorTable, TablesCompareAndCopyByText) {
    SpecifiedColorTable emptied;
    emptied.SetRowCount(3);
    emptied.SetCell(1, 2, "7");
    // Row 2 has now been written to and emptied again, while the same row in fresh was never
    // touched. Equality must not tell the two apart.
    emptied.SetCell(1, 2, "");
    SpecifiedColorTable fresh;
    fresh.SetRowCount(3);
    EXPECT_EQ(emptied, fresh);

    SpecifiedColorTable copy = emptied;
    copy.SetCell(0, 1, "9");
    EXPECT_NE(copy, emptied);
    EXPECT_EQ(emptied.Cell(0, 1), "");
    // Assignment has to discard the "9" set above, and the header edit that follows must not reach
    // back into fresh.
    copy = fresh;
    EXPECT_EQ(copy, fresh);
    copy.SetCell(2, 0, "X");
    EXPECT_EQ(Header(fresh), (Row{"R", "G", "B"}));
}

TEST(SpecifiedColorTable, CellsOutsideTheGridAreRejected) {
    SpecifiedColorTable table;
    // Valid columns are 0 to 2 and a new table has rows 0 and 1, so each call breaks exactly one
    // bound.
    EXPECT_THROW(table.Cell(3, 1), std::out_of_range);
    EXPECT_THROW(table.Cell(-1, 1), std::out_of_range);
    EXPECT_THROW(table.Cell(0, 2), std::out_of_range);
    EXPECT_THROW(table.SetCell(0, -1, "x"), std::out_of_range);
}

TEST(SpecifiedColorTable, ResetKeepsTheHeaderAndEmptiesRowOne) {
    SpecifiedColorTable table = MakeTable({{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}});
    // A changed header shows that reset leaves row 0 alone instead of writing the default titles
    // again.
    table.SetCell(0, 0, "X");
    ResetTable(table);
    EXPECT_EQ(Header(table), (Row{"X", "G", "B"}));
    EXPECT_EQ(DataRows(table), (std::vector<Row>{{"", "", ""}}));
}

TEST(SpecifiedColorTable, AddRowAppendsZeros) {
    SpecifiedColorTable table;
    // The blank first row is not reused here, unlike with AppendPicked.
    AddRow(table);
    EXPECT_EQ(DataRows(table), (std::vector<Row>{{"", "", ""}, {"0", "0", "0"}}));
}

TEST(SpecifiedColorTable, DeleteRowRemovesTheLastRowUntilOneIsLeft) {
    SpecifiedColorTable table = MakeTable({{"1", "2", "3"}, {"abc", "", " "}});
    EXPECT_TRUE(DeleteRow(table));
    EXPECT_EQ(DataRows(table), (std::vector<Row>{{"1", "2", "3"}}));
    // False means nothing was removed, and the last remaining row keeps its text; DropLastPicked
    // blanks it instead.
    EXPECT_FALSE(DeleteRow(table));
    EXPECT_EQ(DataRows(table), (std::vector<Row>{{"1", "2", "3"}}));
}

TEST(SpecifiedColorTable, DeleteRowsRemovesTheRowsNamedTheRestInOrder) {
    const std::vector<Row> four{{"1", "1", "1"}, {"2", "2", "2"}, {"3", "3", "3"}, {"4", "4", "4"}};
    // Named holds row numbers as they stand before the call, with 1 as the first data row. For {4,
    // 1, 4} the original rows 1 and 4 go and 2 and 3 stay: removing 1 must not shift what 4 means,
    // and the repeat must not take another row. Naming all of several rows leaves one blank row
    // and returns true, but naming the only row changes nothing and returns false.
    const struct {
        const char* Name;
        std::vector<Row> Rows;
        std::vector<int> Named;
        bool Deleted;
        std::vector<Row> Left;
    } cases[] = {
        {"one in the middle", four, {2}, true, {{"1", "1", "1"}, {"3", "3", "3"}, {"4", "4", "4"}}},
        {"apart, named in any order, twice",
         four,
         {4, 1, 4},
         true,
         {{"2", "2", "2"}, {"3", "3", "3"}}},
        {"out of range passed over",
         four,
         {0, 3, 5, -1},
         true,
         {{"1", "1", "1"}, {"2", "2", "2"}, {"4", "4", "4"}}},
        {"all: one empty row left", four, {1, 2, 3, 4}, true, {{"", "", ""}}},
        {"none of them a row", four, {0, 9}, false, four},
        {"nothing named", four, {}, false, four},
        {"the only row stays", {{"1", "1", "1"}}, {1}, false, {{"1", "1", "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SpecifiedColorTable table = MakeTable(c.Rows);
        EXPECT_EQ(DeleteRows(table, c.Named), c.Deleted);
        EXPECT_EQ(DataRows(table), c.Left);
        // Some cases name row 0, which must be passed over like any number outside the data rows.
        EXPECT_EQ(Header(table), (Row{"R", "G", "B"}));
    }
}

TEST(SpecifiedColorTable, DropLastPickedRemovesARowOrClearsTheOnlyOne) {
    SpecifiedColorTable table = MakeTable({{"1", "2", "3"}, {"4", "5", "6"}});
    DropLastPicked(table);
    EXPECT_EQ(DataRows(table), (std::vector<Row>{{"1", "2", "3"}}));
    // With one row left the call empties it instead of removing it, and a further call still
    // leaves two rows in the count.
    DropLastPicked(table);
    EXPECT_EQ(DataRows(table), (std::vector<Row>{{"", "", ""}}));
    DropLastPicked(table);
    EXPECT_EQ(table.RowCount(), 2);
}

TEST(SpecifiedColorTable, CopyTableCopiesEveryCellHeaderIncluded) {
    // The cells mix blanks, signs and non-numbers to show that text is copied as it is, without
    // trimming or parsing.
    SpecifiedColorTable from = MakeTable({{"abc", " 7", ""}, {"$FF", "1,2", "２５５"}});
    from.SetCell(1, 0, "Green");
    // The destination starts with more rows than the source, so copying must shrink it as well as
    // overwrite cells.
    SpecifiedColorTable to = MakeTable({{"1", "1", "1"}, {"2", "2", "2"}, {"3", "3", "3"}});
    CopyTable(from, to);
    EXPECT_EQ(to, from);
    EXPECT_EQ(Header(to), (Row{"R", "Green", "B"}));

    // Copies are independent.
    from.SetCell(0, 1, "changed");
    EXPECT_EQ(to.Cell(0, 1), "abc");
}

TEST(SpecifiedColorTable, FindByTextComparesTrimmedDecimalTexts) {
    // The numbers sought are matched as plain decimal text after spaces and tabs are trimmed from
    // the cell, so "010" and "+10" fail although their value is 10. In the last case the literal
    // is split because a hex escape would otherwise take in the digits of "10".
    const struct {
        Row cells;
        bool found;
    } cases[] = {
        {{"10", "20", "30"}, true},
        {{" 10\t", "20 ", "\t30"}, true},
        {{"010", "20", "30"}, false},
        {{"+10", "20", "30"}, false},
        {{"$A", "20", "30"}, false},
        {{"10", "20", "31"}, false},
        {{"10", "20", ""}, false},
        {{"\xE3\x80\x80"
          "10",
          "20", "30"},
         false}, // a full-width space is no blank
    };
    for (const auto& c : cases) {
        // The row under test comes second, so the search has to go on past a first row that does
        // not match.
        const SpecifiedColorTable table = MakeTable({{"0", "0", "0"}, c.cells});
        EXPECT_EQ(FindByText(table, 10, 20, 30), c.found)
            << c.cells[0] << "," << c.cells[1] << "," << c.cells[2];
    }
}

TEST(SpecifiedColorTable, FindByTextNeverLooksAtTheHeader) {
    SpecifiedColorTable table;
    // The header now spells out the exact colour sought while the only data row is blank, so a
    // match could come only from row 0.
    table.SetCell(0, 0, "1");
    table.SetCell(1, 0, "2");
    table.SetCell(2, 0, "3");
    EXPECT_FALSE(FindByText(table, 1, 2, 3));
}

TEST(SpecifiedColorTable, AppendPickedFillsABlankLastRowOrAddsOne) {
    // A last row counts as blank when all three cells are empty or whitespace. Zeros are text, so
    // a row of them is kept and the new one goes below it, and a single "x" is enough to do the
    // same.
    const struct {
        std::vector<Row> before;
        std::vector<Row> after;
    } cases[] = {
        {{{"", "", ""}}, {{"1", "2", "3"}}},
        {{{" ", "\t", " "}}, {{"1", "2", "3"}}},
        {{{"0", "0", "0"}}, {{"0", "0", "0"}, {"1", "2", "3"}}},
        {{{"", "", "x"}}, {{"", "", "x"}, {"1", "2", "3"}}},
        // Only the last row counts: a blank row above it stays.
        {{{"", "", ""}, {"9", "9", "9"}}, {{"", "", ""}, {"9", "9", "9"}, {"1", "2", "3"}}},
    };
    for (const auto& c : cases) {
        SpecifiedColorTable table = MakeTable(c.before);
        AppendPicked(table, 1, 2, 3);
        EXPECT_EQ(DataRows(table), c.after);
    }
}

} // namespace
} // namespace rindel
