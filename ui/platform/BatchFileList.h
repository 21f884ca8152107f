#pragma once

#include "runners/BatchCheck.h"

#include <QTreeWidget>
#include <cstddef>
#include <string>
#include <vector>

namespace rindel::ui {

// The files of a batch, one row each in their order: the name, the format, the
// picture's size, and what became of the file. Choosing a row (a click, the arrow keys)
// is told, so that the window can show that file.
class BatchFileList : public QTreeWidget {
    Q_OBJECT
public:
    // Waiting for the run; done; done with nothing to write; left out by the check
    // before the run; failed, which ended the run; not reached by a run that ended.
    enum class State { Waiting, Done, Unchanged, Skipped, Failed, Untouched };
    enum Column { NameColumn, FormatColumn, SizeColumn, StateColumn };

    explicit BatchFileList(QWidget* parent = nullptr);

    // One row a file, each waiting or, where the check refused it, skipped.
    void SetFiles(const std::vector<std::string>& paths, const std::vector<BatchFileCheck>& checks);
    // reason for Skipped and Failed.
    void SetState(std::size_t row, State state, const std::string& reason = {});
    State StateOf(std::size_t row) const;
    std::size_t Count() const;
    // Makes row the current one without telling of it.
    void MarkShown(std::size_t row);
    // Brings row into view, as the run reaches it.
    void Follow(std::size_t row);
    // The height that shows rows rows whole, with the header.
    int HeightFor(int rows) const;

signals:
    void FileChosen(std::size_t row);

private:
    std::vector<State> m_states;
};

} // namespace rindel::ui
