/*
 * Checks that the grid shows a SpecifiedColorTable and writes edits back into it. Row 0 of the
 * table is the header, so row r of the model is row r + 1 of the table. Edits go through the
 * model. The core operations change the table directly, and the tests call Refresh after them
 * before looking at the grid. The swatch tests grab the painted row header and look at its pixels,
 * so they show the grid and process events first.
 */
#include "ui/platform/TableGrid.h"

#include "support/Fixtures.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rindel::ui {
namespace {

using test::DataRows;
using test::MakeTable;
using test::TableRow;

// An invalid value becomes an empty text here, so where the difference matters a test has to ask
// isValid().
std::string Text(const QVariant& value) {
    return value.toString().toStdString();
}

// Reads the display role, that is, what a cell shows and not what the table holds. The header is
// not among the rows.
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
    EXPECT_FALSE(grid.horizontalHeader()->isHidden());
    // Rows are numbered from 1, as the messages number them.
    EXPECT_FALSE(grid.verticalHeader()->isHidden());
    EXPECT_EQ(Text(model.headerData(0, Qt::Vertical)), "1");
    EXPECT_EQ(Text(model.headerData(2, Qt::Vertical)), "3");
    // Three data rows are sections 0 to 2, so section 3 is past the end and must give no value,
    // not an empty text.
    EXPECT_FALSE(model.headerData(3, Qt::Vertical).isValid());
}

TEST(TableGrid, EditsWriteTheTypedTextIntoTheTable) {
    SpecifiedColorTable table = MakeTable({{"1", "2", "3"}, {"4", "5", "6"}});
    TableGrid grid(table, true);
    QAbstractItemModel& model = *grid.model();

    // The typed text must arrive unchanged, whether it has blanks, letters, nothing or full-width
    // digits. Cell takes the column first and counts the header row: the edit at row 1, column 2
    // is read back from Cell(2, 2).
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
    // Two data rows and the header make three: edits neither add a row nor reach the header.
    EXPECT_EQ(table.RowCount(), 3);
    EXPECT_EQ(table.Cell(0, 0), "R");
}

TEST(TableGrid, ReadOnlyGridRefusesEdits) {
    SpecifiedColorTable table = MakeTable({{"1", "2", "3"}});
    // Copied before the grid is built, so the comparison covers building the grid as well as the
    // refused edit.
    const SpecifiedColorTable before = table;
    TableGrid grid(table, false);
    QAbstractItemModel& model = *grid.model();

    // Called on the model, past the view, so the model must refuse by itself and not lean on the
    // view's missing edit triggers.
    EXPECT_FALSE(model.setData(model.index(0, 1), QStringLiteral("9"), Qt::EditRole));
    EXPECT_EQ(table, before);
    EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_EQ(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
}

// --- The swatches in the row header ---

// The row's section of the header as painted.
QImage PaintedSection(TableGrid& grid, int row) {
    // Section positions are in the viewport's coordinates, so the viewport is grabbed and not the
    // header around it. The row must be laid out and scrolled into view for its picture to mean
    // anything.
    QHeaderView& header = *grid.verticalHeader();
    const QRect section(0, header.sectionViewportPosition(row), header.width(),
                        header.sectionSize(row));
    return header.viewport()->grab(section).toImage();
}

// Counts exact matches only, so pixels blended at an edge are left out. QColor::rgb() ignores
// alpha, so transparency plays no part.
int PixelsOfColour(const QImage& image, QColor colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y).rgb() == colour.rgb();
    return count;
}

// The header itself is drawn in greys; a swatch is what brings colour in.
bool HasColour(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Grey has equal components and a spread of 0, while 200, 30, 90 has a spread of 170.
            // The limit of 40 lets slightly tinted greys pass as grey.
            if (std::max({c.red(), c.green(), c.blue()}) -
                    std::min({c.red(), c.green(), c.blue()}) >
                40)
                return true;
        }
    return false;
}

// An empty Swatch means that the row must show no colour at all.
struct SwatchCase {
    const char* Name;
    TableRow Cells;
    std::optional<QColor> Swatch;
};

// A row makes a colour when all three cells convert to 0 to 255, and one bad cell is enough to
// lose it. A leading blank, leading zeros, a plus sign and hexadecimal after $ are accepted: "
// 0255", "+0", "$40" give 255, 0, 64.
const SwatchCase kSwatches[] = {
    {"decimal", {"200", "30", "90"}, QColor(200, 30, 90)},
    {"as the fill converts them", {" 0255", "+0", "$40"}, QColor(255, 0, 64)},
    {"a text", {"200", "x", "90"}, std::nullopt},
    {"out of range", {"256", "30", "90"}, std::nullopt},
    {"negative", {"200", "30", "-1"}, std::nullopt},
    {"empty", {"", "", ""}, std::nullopt},
    {"blanks", {"200", " ", "90"}, std::nullopt},
};

TEST(TableGrid, EachRowHeaderShowsTheRowsColourWhenItsCellsMakeOne) {
    std::vector<TableRow> rows;
    for (const SwatchCase& c : kSwatches)
        rows.push_back(c.Cells);
    SpecifiedColorTable table = MakeTable(rows);
    TableGrid grid(table, true);
    // The rows must lie inside the viewport to be grabbed, so the grid gets a size and is shown
    // before any painting is read.
    grid.resize(400, 400);
    grid.show();
    QApplication::processEvents();
    for (int row = 0; row < static_cast<int>(std::size(kSwatches)); ++row) {
        const SwatchCase& c = kSwatches[row];
        SCOPED_TRACE(c.Name);
        const QImage painted = PaintedSection(grid, row);
        const QVariant decoration = grid.model()->headerData(row, Qt::Vertical, Qt::DecorationRole);
        if (c.Swatch) {
            EXPECT_EQ(grid.Model().RowColour(row), c.Swatch);
            // A square of the colour, not a stray pixel of it.
            EXPECT_GE(PixelsOfColour(painted, *c.Swatch), 36);
        } else {
            EXPECT_EQ(grid.Model().RowColour(row), std::nullopt);
            EXPECT_FALSE(decoration.isValid());
            EXPECT_FALSE(HasColour(painted));
        }
    }
}

TEST(TableGrid, SwatchesFollowTypingAndTheCoreOperations) {
    SpecifiedColorTable table = MakeTable({{"200", "x", "90"}, {"10", "20", "30"}});
    TableGrid grid(table, true);
    grid.resize(400, 400);
    grid.show();
    QApplication::processEvents();
    // The "x" keeps row 0 without a swatch, so colour found there later must come from the edit.
    ASSERT_FALSE(HasColour(PaintedSection(grid, 0)));

    QAbstractItemModel& model = *grid.model();
    // The header repaints a row it is told of; painting it afresh here would not show that.
    QSignalSpy told(&model, &QAbstractItemModel::headerDataChanged);
    ASSERT_TRUE(model.setData(model.index(0, 1), QStringLiteral("30"), Qt::EditRole));
    // One signal, for the vertical header, with first and last section 0: only the edited row is
    // announced.
    ASSERT_EQ(told.count(), 1);
    EXPECT_EQ(told[0][0].value<Qt::Orientation>(), Qt::Vertical);
    EXPECT_EQ(told[0][1].toInt(), 0);
    EXPECT_EQ(told[0][2].toInt(), 0);
    QApplication::processEvents();
    EXPECT_GE(PixelsOfColour(PaintedSection(grid, 0), QColor(200, 30, 90)), 36);

    // 900 is out of range, so the row stops making a colour and its swatch must go.
    ASSERT_TRUE(model.setData(model.index(0, 2), QStringLiteral("900"), Qt::EditRole));
    QApplication::processEvents();
    EXPECT_FALSE(HasColour(PaintedSection(grid, 0)));

    // This changes the table without the model taking part. The picked colour becomes the third
    // data row, which is section 2 with the label 3.
    AppendPicked(table, 40, 160, 220);
    grid.Refresh();
    QApplication::processEvents();
    EXPECT_GE(PixelsOfColour(PaintedSection(grid, 2), QColor(40, 160, 220)), 36);
    EXPECT_EQ(Text(model.headerData(2, Qt::Vertical)), "3");

    // Going from three rows to one checks that the header drops its surplus sections and that the
    // old swatch of row 0 is gone.
    CopyTable(MakeTable({{"", "", ""}}), table);
    grid.Refresh();
    QApplication::processEvents();
    EXPECT_EQ(grid.verticalHeader()->count(), 1);
    EXPECT_FALSE(HasColour(PaintedSection(grid, 0)));
}

// Change acts on the table while a grid is already showing it; Rows and Header are what the grid
// must show after Refresh.
struct RefreshCase {
    const char* Name;
    std::function<void(SpecifiedColorTable&)> Change;
    std::vector<TableRow> Rows;
    TableRow Header;
};

TEST(TableGrid, RefreshShowsWhatTheCoreOperationsDid) {
    SpecifiedColorTable source = MakeTable({{"5", "6", "7"}, {"8", "9", "10"}, {"", "", ""}});
    // A header text of its own shows that CopyTable brings the header along: the middle column
    // must then read g.
    source.SetCell(1, 0, "g");
    const RefreshCase cases[] = {
        {"AddRow",
         [](SpecifiedColorTable& t) { AddRow(t); },
         {{"1", "2", "3"}, {"0", "0", "0"}},
         {"R", "G", "B"}},
        {"DeleteRow",
         [](SpecifiedColorTable& t) {
             // Adds a row first, so DeleteRow has two to choose from and must leave 1, 2, 3.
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
        // A fresh table and grid for each case keep the changes from adding up. The grid is
        // read-only, which must not stop Refresh.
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
