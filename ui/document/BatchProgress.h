#pragma once

#include "runners/BatchFill.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rindel::ui {

// A batch run's progress as the status bar tells it. The run's thread reports each file
// finished (Finished); the window's thread reports the counts it has shown (Shown) and
// the user's stop (AskStop), and reads the texts. The two sides touch different fields,
// and the window reads the run's only once the run has ended.
class BatchProgress {
public:
    // The files the run does, in its order.
    explicit BatchProgress(std::vector<std::string> files);

    std::size_t Count() const { return m_files.size(); }

    // On the run's thread: the done-th file (from 1) is finished.
    void Finished(std::size_t done, std::int32_t missingRows, FileOutcome outcome);

    // On the window's thread: the count it shows now.
    void Shown(std::size_t done) { m_shown = done; }
    std::size_t ShownDone() const { return m_shown; }
    // The user asked to stop; false when that was asked already.
    bool AskStop();
    bool Stopping() const { return m_stopping; }
    // "状況：3/10", or that the run stops after the file it writes.
    std::string Text() const;

    // The status text once the run has ended, done files done, or failed (with the
    // error to be shown), shown being the text the status bar held then.
    std::string EndText(bool failed, std::size_t done, const std::string& shown) const;

private:
    std::vector<std::string> m_files;
    // The run's side: the files written with black rows where their data ended, and
    // those left as they were, their fill having changed nothing.
    std::size_t m_cutFiles = 0;
    std::size_t m_firstCut = 0;
    std::size_t m_unchangedFiles = 0;
    std::size_t m_firstUnchanged = 0;
    // The window's side.
    std::size_t m_shown = 0;
    bool m_stopping = false;
};

} // namespace rindel::ui
