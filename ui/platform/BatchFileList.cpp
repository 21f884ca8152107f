/*
 * Shows a batch as a four-column tree and repaints a row when its file's state changes. SetFiles
 * builds the rows and m_states in the order of the paths, so one row number serves the tree, the
 * states and FileChosen alike. SetState then keeps the cell and the stored state in step. A change
 * of the current row is emitted as FileChosen, except where SetFiles and MarkShown block signals
 * so that the program's own changes don't come back as the user's choice.
 */
#include "ui/platform/BatchFileList.h"

#include "core/Messages.h"
#include "formats/FileNames.h"
#include "formats/FormatTable.h"
#include "ui/platform/Controls.h"

#include <QHeaderView>
#include <QLocale>
#include <QPalette>
#include <filesystem>

namespace rindel::ui {

namespace {

// The name users know the format by; a file not read shows its extension.
QString FormatText(PictureFormat format, const std::string& path) {
    if (const FormatDescriptor* row = Describe(format))
        return Text(std::string(row->Name));
    return Text(std::string(Extension(path))).toUpper();
}

QString SizeText(const BatchFileCheck& check) {
    // A picture without a known size leaves its cell blank rather than showing 0 × 0.
    if (check.Width <= 0 || check.Height <= 0)
        return {};
    return QString::number(check.Width) + Text(" × ") + QString::number(check.Height);
}

std::string StateText(BatchFileList::State state, const std::string& reason) {
    // With no default label, a compiler can warn when a new State lacks its text.
    switch (state) {
    case BatchFileList::State::Waiting:
        return Msg::BatchFileWaiting();
    case BatchFileList::State::Done:
        return Msg::BatchFileDone();
    case BatchFileList::State::Unchanged:
        return Msg::BatchFileUnchanged();
    case BatchFileList::State::Skipped:
        return Msg::BatchFileSkipped(reason);
    case BatchFileList::State::Failed:
        return Msg::BatchFileFailed(reason);
    case BatchFileList::State::Untouched:
        break;
    }
    return Msg::BatchFileUntouched();
}

} // namespace

BatchFileList::BatchFileList(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(4);
    setHeaderLabels({Text("ファイル名"), Text("形式"), Text("大きさ"), Text("状態")});
    setRootIsDecorated(false);
    // The view measures one row and takes the others to be as high, which HeightFor counts on as
    // well.
    setUniformRowHeights(true);
    setAlternatingRowColors(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAllColumnsShowFocus(true);
    setTextElideMode(Qt::ElideMiddle);
    // The name and the state take what the format and the size leave; a long reason
    // reads whole in its tip.
    header()->setStretchLastSection(true);
    header()->setSectionResizeMode(FormatColumn, QHeaderView::ResizeToContents);
    header()->setSectionResizeMode(SizeColumn, QHeaderView::ResizeToContents);
    header()->resizeSection(NameColumn, 220);
    // The item is null when no row is current any more, and then nothing is told.
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item != nullptr)
            emit FileChosen(static_cast<std::size_t>(indexOfTopLevelItem(item)));
    });
}

void BatchFileList::SetFiles(const std::vector<std::string>& paths,
                             const std::vector<BatchFileCheck>& checks) {
    const QSignalBlocker quiet(this);
    clear();
    m_states.assign(paths.size(), State::Waiting);
    QList<QTreeWidgetItem*> items;
    // checks is indexed alongside paths, so it must hold at least as many entries, in the same
    // order.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const BatchFileCheck& check = checks[i];
        auto* item = new QTreeWidgetItem;
        item->setText(NameColumn, Text(std::filesystem::path(paths[i]).filename().string()));
        QString tip = Text(paths[i]);
        // The count is grouped in the Japanese manner whatever the system's locale, 1234567 as
        // 1,234,567; with 0 bytes the tip is the path alone.
        if (check.Bytes > 0)
            tip += "\n" +
                   QLocale(QLocale::Japanese).toString(static_cast<qulonglong>(check.Bytes)) +
                   Text(" バイト");
        item->setToolTip(NameColumn, tip);
        item->setText(FormatColumn, FormatText(check.Format, paths[i]));
        item->setText(SizeColumn, SizeText(check));
        item->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
        items.push_back(item);
    }
    // The tree takes ownership of the items here. SetState looks rows up in the tree, so it can
    // only run after this.
    addTopLevelItems(items);
    for (std::size_t i = 0; i < paths.size(); ++i)
        SetState(i, checks[i].Refusal ? State::Skipped : State::Waiting,
                 checks[i].Refusal.value_or(""));
}

void BatchFileList::SetState(std::size_t row, State state, const std::string& reason) {
    QTreeWidgetItem* item = topLevelItem(static_cast<int>(row));
    // A row the tree lacks is ignored; for the rest m_states[row] exists, as SetFiles gave both
    // the same length.
    if (item == nullptr)
        return;
    m_states[row] = state;
    const QString text = Text(StateText(state, reason));
    item->setText(StateColumn, text);
    item->setToolTip(StateColumn, text);
    // What went wrong stands out; what was left alone steps back.
    QVariant colour; // none: the palette's
    if (state == State::Failed)
        colour = QBrush(QColor(0xB0, 0x00, 0x00));
    else if (state == State::Skipped || state == State::Untouched)
        colour = palette().brush(QPalette::Disabled, QPalette::Text);
    // The colour belongs to a cell, so each column is set. An empty QVariant clears an earlier
    // one, as when a failed row goes back to waiting.
    for (int column = 0; column < columnCount(); ++column)
        item->setData(column, Qt::ForegroundRole, colour);
}

BatchFileList::State BatchFileList::StateOf(std::size_t row) const {
    // Unlike SetState, a row out of range throws std::out_of_range here.
    return m_states.at(row);
}

std::size_t BatchFileList::Count() const {
    return m_states.size();
}

void BatchFileList::MarkShown(std::size_t row) {
    const QSignalBlocker quiet(this);
    if (QTreeWidgetItem* item = topLevelItem(static_cast<int>(row)))
        setCurrentItem(item);
}

void BatchFileList::Follow(std::size_t row) {
    // Scrolling leaves the current row as it is, so no FileChosen comes of it.
    if (QTreeWidgetItem* item = topLevelItem(static_cast<int>(row)))
        scrollToItem(item);
}

int BatchFileList::HeightFor(int rows) const {
    // An empty list has no row to measure, and the font's height plus 4 stands in. With a header
    // of 24, rows of 20 and a frame of 1, five rows need 24 + 100 + 2 = 126.
    const int row = sizeHintForRow(0) > 0 ? sizeHintForRow(0) : fontMetrics().height() + 4;
    return header()->sizeHint().height() + rows * row + 2 * frameWidth();
}

} // namespace rindel::ui
