#include "ui/platform/TableGrid.h"

#include "support/Fixtures.h"

#include <QHeaderView>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace rindel::ui {
namespace {

using test::DataRows;
using test::MakeTable;
using test::TableRow;

std::string Text(const QVariant& value) {
    return value.toString().toStdString();
}

std::vector<TableRow> ShownRows(const QAbstractItemModel& model) {
    std::vector<TableRow> rows;
    for (int r = 0; r < model.rowCount(); ++r)
        rows.push_back({Text(model.index(r, 0).data()), Text(model.index(r, 1).data()),
                        Text(model.index(r, 2).data())});
    return rows;
}

TableRow ShownHeader(const QAbstractItemModel& model) {
    TableRow header;
    for (int c = 0; c < 3; ++c)
        header[static_cast<std::size_t>(c)] = Text(model.headerData(c, Qt::Horizontal));
    return header;
}

TEST(TableGrid, ShowsTheTableTextsWithItsHeaderOnTop) {
    // Texts are shown as they stand, also those that would not convert.
    SpecifiedColorTable table =
        MakeTable({{"1", "22", "255"}, {" 010", "x", ""}, {"ａ", "-3", " "}});
    TableGrid grid(table, true);
    const QAbstractItemModel& model = *grid.model();

    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(ShownRows(model), DataRows(table));
    EXPECT_EQ(ShownHeader(model), (TableRow{"R", "G", "B"}));
    EXPECT_TRUE(grid.verticalHeader()->isHidden());
    EXPECT_FALSE(grid.horizontalHeader()->isHidden());
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
}

TEST(TableGrid, EditsWriteTheTypedTextIntoTheTable) {
    SpecifiedColorTable table = MakeTable({{"1", "2", "3"}, {"4", "5", "6"}});
    TableGrid grid(table, true);
    QAbstractItemModel& model = *grid.model();

    const struct {
        int Row;
        int Col;
        const char* Typed;
    } edits[] = {{0, 0, "  7 "}, {1, 2, "abc"}, {1, 1, ""}, {0, 2, "０１２"}};
    for (const auto& e : edits) {
        EXPECT_TRUE(
            model.setData(model.index(e.Row, e.Col), QString::fromUtf8(e.Typed), Qt::EditRole));
        EXPECT_EQ(table.Cell(e.Col, e.Row + 1), e.Typed);
        EXPECT_EQ(Text(model.index(e.Row, e.Col).data()), e.Typed);
    }
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_NE(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(table.RowCount(), 3);
    EXPECT_EQ(table.Cell(0, 0), "R");
}

TEST(TableGrid, ReadOnlyGridRefusesEdits) {
    SpecifiedColorTable table = MakeTable({{"1", "2", "3"}});
    const SpecifiedColorTable before = table;
    TableGrid grid(table, false);
    QAbstractItemModel& model = *grid.model();

    EXPECT_FALSE(model.setData(model.index(0, 1), QStringLiteral("9"), Qt::EditRole));
    EXPECT_EQ(table, before);
    EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_EQ(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
}

struct RefreshCase {
    const char* Name;
    std::function<void(SpecifiedColorTable&)> Change;
    std::vector<TableRow> Rows;
    TableRow Header;
};

TEST(TableGrid, RefreshShowsWhatTheCoreOperationsDid) {
    SpecifiedColorTable source = MakeTable({{"5", "6", "7"}, {"8", "9", "10"}, {"", "", ""}});
    source.SetCell(1, 0, "g");
    const RefreshCase cases[] = {
        {"AddRow",
         [](SpecifiedColorTable& t) { AddRow(t); },
         {{"1", "2", "3"}, {"0", "0", "0"}},
         {"R", "G", "B"}},
        {"DeleteRow",
         [](SpecifiedColorTable& t) {
             AddRow(t);
             DeleteRow(t);
         },
         {{"1", "2", "3"}},
         {"R", "G", "B"}},
        {"ResetTable",
         [](SpecifiedColorTable& t) { ResetTable(t); },
         {{"", "", ""}},
         {"R", "G", "B"}},
        {"AppendPicked",
         [](SpecifiedColorTable& t) { AppendPicked(t, 4, 5, 6); },
         {{"1", "2", "3"}, {"4", "5", "6"}},
         {"R", "G", "B"}},
        {"CopyTable",
         [&](SpecifiedColorTable& t) { CopyTable(source, t); },
         {{"5", "6", "7"}, {"8", "9", "10"}, {"", "", ""}},
         {"R", "g", "B"}},
    };
    for (const RefreshCase& c : cases) {
        SpecifiedColorTable table = MakeTable({{"1", "2", "3"}});
        TableGrid grid(table, false);
        ASSERT_EQ(grid.model()->rowCount(), 1) << c.Name;
        c.Change(table);
        grid.Refresh();
        EXPECT_EQ(ShownRows(*grid.model()), c.Rows) << c.Name;
        // The view keeps its own count of rows (hidden header or not): it must follow.
        EXPECT_EQ(grid.verticalHeader()->count(), static_cast<int>(c.Rows.size())) << c.Name;
        EXPECT_EQ(ShownHeader(*grid.model()), c.Header) << c.Name;
        EXPECT_EQ(grid.horizontalHeader()->count(), 3) << c.Name;
    }
}

} // namespace
} // namespace rindel::ui
