/*
 * Counts what a batch run has done and turns it into status bar text. Finished gathers the cut and
 * unchanged files during the run, Shown and AskStop hold the window's side, and EndText joins the
 * two once the run has ended.
 */
#include "ui/document/BatchProgress.h"

#include "core/Messages.h"

#include <filesystem>
#include <utility>

namespace rindel::ui {

namespace {

std::string FileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

} // namespace

BatchProgress::BatchProgress(std::vector<std::string> files) : m_files(std::move(files)) {}

void BatchProgress::Finished(std::size_t done, std::int32_t missingRows, FileOutcome outcome) {
    // The old count of 0 marks the first such file. done starts at 1, so the third file is kept as
    // index 2.
    if (missingRows > 0 && m_cutFiles++ == 0)
        m_firstCut = done - 1;
    if (outcome == FileOutcome::Unchanged && m_unchangedFiles++ == 0)
        m_firstUnchanged = done - 1;
}

bool BatchProgress::AskStop() {
    if (m_stopping)
        return false;
    m_stopping = true;
    return true;
}

std::string BatchProgress::Text() const {
    const int shown = static_cast<int>(m_shown), total = static_cast<int>(Count());
    return m_stopping ? Msg::BatchStopping(shown, total) : Msg::BatchProgress(shown, total);
}

std::string BatchProgress::EndText(bool failed, std::size_t done, const std::string& shown) const {
    std::string text = shown;
    const int total = static_cast<int>(Count());
    // A run that stopped says so; a run stopped after its last file shows its count
    // in place of the stopping text.
    std::string ended;
    if (!failed) {
        if (done < Count())
            ended = Msg::BatchStopped(static_cast<int>(done), total);
        else if (m_stopping)
            ended = Msg::BatchProgress(static_cast<int>(done), total);
        if (!ended.empty())
            text = ended;
    }
    // The cut files are told over the last count, after where the run stopped.
    if (m_cutFiles > 0) {
        const std::string cuts =
            Msg::BatchMissingRowsNotice(FileName(m_files[m_firstCut]), m_cutFiles);
        // Stopped after 3 of 10, the text is the stopped count and then the cut notice; after a
        // full or failed run the cut notice stands alone.
        const std::string before = !failed && done < Count() ? ended : std::string();
        text = before.empty() ? cuts : before + "　" + cuts;
    }
    if (m_unchangedFiles > 0) {
        const std::string notice =
            Msg::BatchUnchangedNotice(FileName(m_files[m_firstUnchanged]), m_unchangedFiles);
        // Appended to whatever text stands, so it follows the cut notice when both are due.
        text = text.empty() ? notice : text + "　" + notice;
    }
    return text;
}

} // namespace rindel::ui
