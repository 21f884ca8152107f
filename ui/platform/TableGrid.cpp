#include "ui/platform/TableGrid.h"

#include <QHeaderView>

namespace rindel::ui {

TableModel::TableModel(SpecifiedColorTable& table, bool editable, QObject* parent)
    : QAbstractTableModel(parent), m_table(table), m_editable(editable) {}

void TableModel::Refresh() {
    // The cells live in the table, so a reset is the only way to tell the view
    // that rows came or went behind its back.
    beginResetModel();
    endResetModel();
}

int TableModel::rowCount(const QModelIndex& parent) const {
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
    m_table.SetCell(index.column(), index.row() + 1, value.toString().toStdString());
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= m_table.ColCount())
        return {};
    return QString::fromStdString(m_table.Cell(section, 0));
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
    verticalHeader()->hide();
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setSectionsClickable(false);
    setCornerButtonEnabled(false);
    setSortingEnabled(false);
    if (!editable)
        setEditTriggers(QAbstractItemView::NoEditTriggers);
}

} // namespace rindel::ui
