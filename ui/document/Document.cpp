/*
 * Holds the picture as read, the working picture painted from it, the colour table and the fill,
 * with a history for undo. Edits go through Act, which records the state before them. An execution
 * runs from StartExecution to FinishExecution. The history keeps runs, not result pixels, so after
 * an undo or redo the window takes the run from TakeResultToMake, paints it and hands the pixels
 * to ResultMade.
 */
#include "ui/document/Document.h"

#include "core/Messages.h"
#include "formats/PictureColours.h"

#include <utility>

namespace rindel::ui {

namespace {

// Whether the two share one pixel image; reading through the const form copies nothing.
bool SamePixels(const Bitmap& a, const Bitmap& b) {
    return a.ImageData() == b.ImageData();
}

} // namespace

// Needs nothing but the run, which carries its own source picture, table and recipe.
Bitmap RemadeResult(const Execution& run) {
    Bitmap result;
    PaintFrom(run.Before, result, CompiledTable(run.Table), run.Recipe);
    return result;
}

// Row 0 holds the headings; row 1 is the first, still empty, colour row.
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

DocumentState Document::State() const {
    return {m_table, m_fill, m_lastRun};
}

bool Document::IsNow(const DocumentState& state) const {
    return state.Fill == m_fill && SameRun(state.Run, m_lastRun) && state.Table == m_table;
}

// The state is copied before the change and compared after it, so an edit that alters nothing,
// such as typing the same text again, adds no undo step.
template <typename Change> void Document::Act(Change&& change, int mergeKey) {
    DocumentState before = State();
    // A change that fails leaves the document as it was, and no step.
    std::forward<Change>(change)();
    if (!IsNow(before))
        m_history.Record(std::move(before), mergeKey);
}

void Document::TakePicture(const PictureRead& read) {
    // Nothing of the picture before is kept, not even by a fill that failed.
    m_lastRun.reset();
    m_toMake.reset();
    m_running.reset();
    m_before = read.Picture;
    m_workBmp.TakeCopy(read.Picture);
    m_file = {read.Identity, read.Format, read.Frames, read.Identity};
    m_missingRows = read.MissingRows;
    // Called last, so that the state handed over already has no run in it.
    m_history.ForgetRuns(State());
}

void Document::Open(const std::vector<std::string>& chosen, const PictureRead& read) {
    // A copy first: chosen may be this document's own list, which is replaced.
    std::vector<std::string> files = chosen;
    TakePicture(read);
    // chosen must hold at least one file. The path is set before the list is moved and before
    // ListShown, which searches for it. A single file leaves the list empty.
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
    // A row outside the list throws here, before the document has changed.
    std::string path = m_fileList.at(row);
    TakePicture(read);
    m_filePath = std::move(path);
    m_shownRow = row;
}

// With a path listed twice the first row wins, and a path not found gives row 0; ShowListed sets
// its row itself and so keeps duplicates apart.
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
    // Only dropping the run can be a step; the pixels below are no part of the state, so they are
    // put back outside Act.
    Act([&] { m_lastRun.reset(); });
    m_toMake.reset();
    m_workBmp.TakeCopy(m_before);
    m_file.HoldsWorkBmp = false;
}

void Document::EditCell(int col, int row, std::string text) {
    Act([&] { m_table.SetCell(col, row, std::move(text)); });
}

void Document::AddRow() {
    Act([&] { rindel::AddRow(m_table); });
}

bool Document::DeleteRow() {
    bool deleted = false;
    Act([&] { deleted = rindel::DeleteRow(m_table); });
    return deleted;
}

bool Document::DeleteRows(const std::vector<int>& rows) {
    bool deleted = false;
    Act([&] { deleted = rindel::DeleteRows(m_table, rows); });
    return deleted;
}

void Document::ResetTable() {
    Act([&] { rindel::ResetTable(m_table); });
}

void Document::ApplyPicks(const SpecifiedColorTable& picked) {
    Act([&] { CopyTable(picked, m_table); });
}

void Document::ReadColourFile(const std::string& path, std::uint64_t maxBytes) {
    Act([&] { ReadKeptColours(m_table, path, maxBytes); });
}

void Document::EditFill(int component, std::string text) {
    // component must be 0, 1 or 2. The merge key is one more, so red, green and blue edits carry
    // the keys 1, 2 and 3.
    std::string* const parts[] = {&m_fill.Red, &m_fill.Green, &m_fill.Blue};
    Act([&] { *parts[component] = std::move(text); }, 1 + component);
}

bool Document::Undo() {
    if (!m_history.CanUndo())
        return false;
    PutBack(m_history.Undo(State()));
    return true;
}

bool Document::Redo() {
    if (!m_history.CanRedo())
        return false;
    PutBack(m_history.Redo(State()));
    return true;
}

// When the run is the same, only the table and fill change and the working picture stays.
// Otherwise the picture as read is shown, with no last run, until ResultMade brings the new
// result.
void Document::PutBack(DocumentState state) {
    m_table = std::move(state.Table);
    m_fill = std::move(state.Fill);
    if (SameRun(state.Run, m_lastRun))
        return;
    // The result shown goes at once; the one to show is made by the window.
    m_workBmp.TakeCopy(m_before);
    m_file.HoldsWorkBmp = false;
    m_lastRun.reset();
    m_toMake = std::move(state.Run);
}

std::optional<Execution> Document::TakeResultToMake() {
    std::optional<Execution> run = std::move(m_toMake);
    // A moved-from optional still counts as filled, so without this reset the same run would be
    // handed out again.
    m_toMake.reset();
    return run;
}

void Document::ResultMade(const Bitmap& filled, Execution run) {
    m_workBmp.TakeCopy(filled);
    m_lastRun = std::move(run);
}

void Document::Close() {
    m_workBmp = Bitmap{};
    m_fileList.clear();
}

// Gives the old working picture's bitmap to the caller and shows the picture as read meanwhile.
// The step is recorded while m_lastRun still names the shown result, so undo can return to it.
Bitmap Document::StartExecution(const PaintRecipe& recipe, bool asStep) {
    Execution run{m_before, m_table, recipe};
    // Executing again what is shown is no step.
    if (asStep && !SameRun(run, m_lastRun))
        m_history.Record(State());
    m_running = std::move(run);
    m_toMake.reset();
    Bitmap pixels = std::move(m_workBmp);
    m_workBmp.TakeCopy(m_before);
    m_lastRun.reset();
    m_file.HoldsWorkBmp = false;
    return pixels;
}

void Document::FinishExecution(const Bitmap& filled) {
    m_workBmp.TakeCopy(filled);
    m_lastRun = std::move(m_running);
    m_running.reset();
}

bool Document::ShowsResultOf(const PaintRecipe& recipe) const {
    return SameRun(m_lastRun, Execution{m_before, m_table, recipe});
}

// Drops the result's pixels but keeps m_lastRun, from which they can be painted again; true tells
// the caller that ResultRemade has to follow.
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
    // Rows missing from the file were filled in when it was read, so equal pixels do not mean an
    // equal file.
    const bool asRead = m_file.Current == m_file.Identity && m_missingRows == 0;
    // Either the file is still the one read and the pixels are unchanged, or the last overwrite
    // put this working picture there and the file has not changed since. An empty now matches
    // neither, so the file is written.
    return (asRead && now == m_file.Identity && SamePicture(m_workBmp, m_before)) ||
           (m_file.HoldsWorkBmp && now == m_file.Current);
}

void Document::Overwritten(const std::optional<FileIdentity>& now) {
    // Without a new identity the former one stays.
    m_file.Current = now.value_or(m_file.Current);
    m_file.HoldsWorkBmp = true;
}

void Document::SavedOverOwnFile(const FileIdentity& now) {
    m_file.Current = now;
    m_file.HoldsWorkBmp = false;
}

} // namespace rindel::ui
