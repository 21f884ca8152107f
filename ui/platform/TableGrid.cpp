#include "ui/platform/TableGrid.h"

#include "core/ColourText.h"

#include <QHeaderView>
#include <QPainter>
#include <QPixmap>

namespace rindel::ui {

namespace {

constexpr int kSwatchSide = 10;

// A frame around the colour, so that a white or grey swatch still shows on the header.
QPixmap Swatch(const QColor& colour) {
    QPixmap swatch(kSwatchSide, kSwatchSide);
    swatch.fill(colour);
    QPainter painter(&swatch);
    painter.setPen(QColor(96, 96, 96));
    // With a one-pixel pen drawRect reaches x + width, so a width of 9 puts the right edge on
    // pixel 9, the last of 10.
    painter.drawRect(0, 0, kSwatchSide - 1, kSwatchSide - 1);
    return swatch;
}

} // namespace

TableModel::TableModel(SpecifiedColorTable& table, bool editable, QObject* parent)
    : QAbstractTableModel(parent), m_table(table), m_editable(editable) {}

void TableModel::Refresh() {
    // The cells live in the table, so a reset is the only way to tell the view
    // that rows came or went behind its back.
    beginResetModel();
    endResetModel();
}

int TableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells in a flat table have no children.
    return parent.isValid() ? 0 : m_table.DataRowCount();
}

int TableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_table.ColCount();
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return QString::fromStdString(m_table.Cell(index.column(), index.row() + 1));
}

bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!m_editable || !index.isValid() || role != Qt::EditRole)
        return false;
    std::string text = value.toString().toStdString();
    if (m_edit)
        m_edit(index.column(), index.row() + 1, std::move(text));
    else
        m_table.SetCell(index.column(), index.row() + 1, std::move(text));
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    emit headerDataChanged(Qt::Vertical, index.row(), index.row());
    return true;
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        if (section < 0 || section >= rowCount())
            return {};
        if (role == Qt::DisplayRole)
            return QString::number(section + 1);
        if (role == Qt::DecorationRole) {
            if (const std::optional<QColor> colour = RowColour(section))
                return Swatch(*colour);
        }
        return {};
    }
    if (role != Qt::DisplayRole || section < 0 || section >= m_table.ColCount())
        return {};
    return QString::fromStdString(m_table.Cell(section, 0));
}

std::optional<QColor> TableModel::RowColour(int row) const {
    if (row < 0 || row >= rowCount())
        return std::nullopt;
    // The result reads components 0 to 2, so kColumns must be at least 3. Cells "255", "128", "0"
    // give an orange; one empty or out-of-range cell gives no colour.
    int components[SpecifiedColorTable::kColumns];
    for (int col = 0; col < SpecifiedColorTable::kColumns; ++col) {
        const std::optional<std::int32_t> value = TryTextToInt(m_table.Cell(col, row + 1));
        if (!value || *value < 0 || *value > 255)
            return std::nullopt;
        components[col] = *value;
    }
    return QColor(components[0], components[1], components[2]);
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_editable)
        result |= Qt::ItemIsEditable;
    return result;
}

TableGrid::TableGrid(SpecifiedColorTable& table, bool editable, QWidget* parent)
    : QTableView(parent), m_model(table, editable) {
    setModel(&m_model);
    // Rows keep one height: the header shows numbers, not handles to drag.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionsClickable(false);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setSectionsClickable(false);
    setCornerButtonEnabled(false);
    setSortingEnabled(false);
    // Tab goes on to the next control, which is how the buttons take the focus; the
    // arrows move between the cells.
    setTabKeyNavigation(false);
    if (!editable)
        setEditTriggers(QAbstractItemView::NoEditTriggers);
}

} // namespace rindel::ui
