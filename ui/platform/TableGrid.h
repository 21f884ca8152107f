#pragma once

#include "core/SpecifiedColorTable.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QTableView>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace rindel::ui {

// A Qt model over a SpecifiedColorTable, holding no copy of its cells: row 0 of
// the table is the fixed header, data row r is model row r - 1. Each row's header
// shows its data row number, the one the messages speak of, and a swatch of the
// row's colour, worked out only when the header asks for it.
class TableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TableModel(SpecifiedColorTable& table, bool editable, QObject* parent = nullptr);

    SpecifiedColorTable& Table() { return m_table; }
    // Call after changing the table through the core operations.
    void Refresh();
    // A cell typed is handed to this, which changes the table (column first, data rows
    // from 1), instead of being written into the table here.
    void SetCellEdit(std::function<void(int col, int row, std::string text)> edit) {
        m_edit = std::move(edit);
    }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The colour of model row row when its three cells convert and lie in 0..255.
    std::optional<QColor> RowColour(int row) const;

private:
    SpecifiedColorTable& m_table;
    bool m_editable;
    std::function<void(int col, int row, std::string text)> m_edit;
};

// The grid the windows show: the model's header fixed on top, the row numbers with
// their swatches on the left.
class TableGrid : public QTableView {
    Q_OBJECT
public:
    TableGrid(SpecifiedColorTable& table, bool editable, QWidget* parent = nullptr);
    TableModel& Model() { return m_model; }
    void Refresh() { m_model.Refresh(); }

private:
    TableModel m_model;
};

} // namespace rindel::ui
