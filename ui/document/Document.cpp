#include "ui/document/Document.h"

#include "core/Messages.h"

#include <utility>

namespace rindel::ui {

namespace {

// Whether the two share one pixel image; reading through the const form copies nothing.
bool SamePixels(const Bitmap& a, const Bitmap& b) {
    return a.ImageData() == b.ImageData();
}

} // namespace

Bitmap RemadeResult(const Execution& run) {
    Bitmap result;
    result.CopyPixelsFrom(run.Before);
    FillFar(result, run.Table, run.Fill, run.Near);
    return result;
}

Document::Document() {
    m_table.SetCell(0, 0, "R");
    m_table.SetCell(1, 0, "G");
    m_table.SetCell(2, 0, "B");
    for (int col = 0; col < SpecifiedColorTable::kColumns; ++col)
        m_table.SetCell(col, 1, "");
}

std::string Document::ModeText() const {
    if (m_missingRows > 0)
        return Msg::MissingRowsNotice(m_missingRows);
    return Mode() == RunMode::Batch ? Msg::BatchMode() : Msg::NormalMode();
}

void Document::TakePicture(const PictureRead& read) {
    m_lastRun.reset();
    m_before = read.Picture;
    m_workBmp.TakeCopy(read.Picture);
    m_file = {read.Identity, read.Format, read.Frames, read.Identity};
    m_missingRows = read.MissingRows;
}

void Document::Open(const std::vector<std::string>& chosen, const PictureRead& read) {
    // A copy first: chosen may be this document's own list, which is replaced.
    std::vector<std::string> files = chosen;
    TakePicture(read);
    m_filePath = files.front();
    m_fileList.clear();
    if (files.size() >= 2) {
        m_fileList = std::move(files);
        ListShown(m_fileList);
    }
}

void Document::Reload(const PictureRead& read) {
    TakePicture(read);
}

void Document::ShowListed(std::size_t row, const PictureRead& read) {
    std::string path = m_fileList.at(row);
    TakePicture(read);
    m_filePath = std::move(path);
    m_shownRow = row;
}

void Document::ListShown(const std::vector<std::string>& files) {
    m_shownRow = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i] == m_filePath) {
            m_shownRow = i;
            break;
        }
    }
}

void Document::Reset() {
    m_workBmp.TakeCopy(m_before);
    m_lastRun.reset();
    m_file.HoldsWorkBmp = false;
}

void Document::Close() {
    m_workBmp = Bitmap{};
    m_fileList.clear();
}

Bitmap Document::StartExecution() {
    Bitmap pixels = std::move(m_workBmp);
    m_workBmp.TakeCopy(m_before);
    m_lastRun.reset();
    m_file.HoldsWorkBmp = false;
    return pixels;
}

void Document::FinishExecution(const Bitmap& filled, Rgb fill, const NearOptions& near) {
    m_workBmp.TakeCopy(filled);
    m_lastRun = Execution{m_before, m_table, fill, near};
}

bool Document::LetResultGo() {
    // Only a result made from the picture shown can be made again; any other working
    // picture is kept through the read.
    const bool remade = m_lastRun && !m_workBmp.IsEmpty() && !SamePixels(m_workBmp, m_before) &&
                        SamePixels(m_lastRun->Before, m_before);
    if (remade) {
        m_workBmp.TakeCopy(m_before);
        m_file.HoldsWorkBmp = false;
    }
    return remade;
}

void Document::ResultRemade(const Bitmap& filled) {
    m_workBmp.TakeCopy(filled);
}

bool Document::OverwriteWritesNothing(const std::optional<FileIdentity>& now) const {
    const bool asRead = m_file.Current == m_file.Identity && m_missingRows == 0;
    return (asRead && now == m_file.Identity && SamePicture(m_workBmp, m_before)) ||
           (m_file.HoldsWorkBmp && now == m_file.Current);
}

void Document::Overwritten(const std::optional<FileIdentity>& now) {
    m_file.Current = now.value_or(m_file.Current);
    m_file.HoldsWorkBmp = true;
}

void Document::SavedOverOwnFile(const FileIdentity& now) {
    m_file.Current = now;
    m_file.HoldsWorkBmp = false;
}

} // namespace rindel::ui
