#pragma once

#include "core/Bitmap.h"
#include "core/NearColours.h"
#include "core/Rgb.h"
#include "core/SpecifiedColorTable.h"
#include "files/ReadOnlyFile.h"
#include "formats/PictureFile.h"
#include "ui/document/History.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rindel::ui {

// Normal: one picture, executed and saved by hand. Batch: several files, each filled
// and written over itself by 連続実行.
enum class RunMode { Normal, Batch };

// The picture file as it was read: its identity, so that a backup can copy it byte for
// byte; its format, which overwriting writes; its frames, of which only the first was
// read; and the file at the path as the window last saw it, read or written by itself,
// the only one an overwrite goes over; whether that file holds the working picture,
// written by the last overwrite, untouched by any command since.
struct LoadedFile {
    FileIdentity Identity;
    PictureFormat Format = PictureFormat::Bmp;
    int Frames = 1;
    FileIdentity Current;
    bool HoldsWorkBmp = false;
};

// The result of an execution, made again from its recipe.
Bitmap RemadeResult(const Execution& run);

// The main window's working state, free of any window: the picture before and the
// working picture, the file they came from, the batch's files, the table of colours to
// keep, the fill colour's texts, the last execution and the steps undo and redo walk.
// Its acts keep these consistent with each other; the window shows them and forwards
// the user's acts. Pixels are shared between the copies a Bitmap makes, so that handing
// a picture to a view copies nothing.
class Document {
public:
    Document();

    // The picture before ("変更前"), exactly as read; empty at start and after an icon.
    const Bitmap& Before() const { return m_before; }
    // What the last load, reset, reload or execution made; what the saves write.
    const Bitmap& WorkBmp() const { return m_workBmp; }
    const std::string& FilePath() const { return m_filePath; }
    // The files of Batch mode; empty in Normal mode.
    const std::vector<std::string>& FileList() const { return m_fileList; }
    RunMode Mode() const { return m_fileList.size() >= 2 ? RunMode::Batch : RunMode::Normal; }
    const LoadedFile& File() const { return m_file; }
    // The table of colours to keep. Edits made through the reference are no step of
    // undo: the acts below are.
    SpecifiedColorTable& Table() { return m_table; }
    const SpecifiedColorTable& Table() const { return m_table; }
    const FillTexts& Fill() const { return m_fill; }
    // The recipe of WorkBmp while it is the last execution's result.
    const std::optional<Execution>& LastRun() const { return m_lastRun; }
    // The rows the picture's file did not hold (black in the picture), 0 when whole.
    std::int32_t MissingRows() const { return m_missingRows; }
    // The status bar's text when nothing else is told: the missing rows, else the mode.
    std::string ModeText() const;

    // A load: the first of the chosen files read; Batch mode with two or more.
    void Open(const std::vector<std::string>& chosen, const PictureRead& read);
    // The picture's file read again, as Open reads it; mode and list stay.
    void Reload(const PictureRead& read);
    // Another file of the batch's list in the panes, read as Open reads its first.
    void ShowListed(std::size_t row, const PictureRead& read);
    // The row of the batch's list whose file is shown.
    std::size_t ShownRow() const { return m_shownRow; }
    // The shown file's row in files, the list now shown for the batch (the first row
    // when it is not there).
    void ListShown(const std::vector<std::string>& files);
    // やり直し: the working picture becomes the picture before again; a step of undo.
    void Reset();

    // The table's and the fill colour's acts, each a step of undo unless it changed
    // nothing. Cells are addressed as the table addresses them, column first.
    void EditCell(int col, int row, std::string text);
    void AddRow();
    // False, and nothing changed, when only one data row is left.
    bool DeleteRow();
    // The data rows named go in one step (DeleteRows of the table's operations).
    bool DeleteRows(const std::vector<int>& rows);
    void ResetTable();
    void ApplyPicks(const SpecifiedColorTable& picked);
    // The colours of a colour file or a picture's palette; a failed read changes nothing.
    void ReadColourFile(const std::string& path, std::uint64_t maxBytes);
    // One of the fill colour's texts, 0 red, 1 green, 2 blue. Typing on in the same box
    // is one step.
    void EditFill(int component, std::string text);

    // Undo and redo put back the table, the fill texts and which result is shown. A
    // result to be made again is left to the window, which may take a while over it:
    // meanwhile the working picture is the picture before.
    bool CanUndo() const { return m_history.CanUndo(); }
    bool CanRedo() const { return m_history.CanRedo(); }
    // False when there was nothing to undo (redo).
    bool Undo();
    bool Redo();
    // The execution whose result the window is to make now, once.
    std::optional<Execution> TakeResultToMake();
    // That result, made.
    void ResultMade(const Bitmap& filled, Execution run);
    // The window closes: the pictures it held go.
    void Close();

    // An execution in two steps, so that the fill may run while the window waits. The
    // first, given the fill colour and near options (the table is the document's),
    // hands out the last result's pixels, for the new result to be filled into, and
    // leaves the working picture as after a reset meanwhile: a huge picture is held
    // twice, never three times. Should the fill fail, nothing more is needed. An
    // execution that a change made by itself (asStep false) is no step of undo of its
    // own: it belongs to the change.
    Bitmap StartExecution(const PaintRecipe& recipe, bool asStep = true);
    // The result, filled from Before() as StartExecution was told.
    void FinishExecution(const Bitmap& filled);
    // Whether the working picture is the result an execution by the table of the moment
    // and recipe would make.
    bool ShowsResultOf(const PaintRecipe& recipe) const;

    // Before a read replaces the picture: when the working picture is the last
    // execution's result, made from the picture shown, it is let go (the working
    // picture is the picture before meanwhile) and true is returned. A result made
    // otherwise is kept through the read.
    bool LetResultGo();
    // The read failed after LetResultGo: the result made again, or, should that fail
    // too, the last execution forgotten (the window is then as after a reset).
    void ResultRemade(const Bitmap& filled);
    void ForgetLastRun() { m_lastRun.reset(); }

    // Whether an overwrite would write nothing new: the picture as read, over the file
    // as read (a file cut short is written, as it takes the missing rows); or the
    // picture the last overwrite wrote, over the file it left. now is the file at
    // FilePath() as it is; pixels are compared, so it may take a while.
    bool OverwriteWritesNothing(const std::optional<FileIdentity>& now) const;
    // The working picture was written over FilePath(), which is now as given.
    void Overwritten(const std::optional<FileIdentity>& now);
    // Save as wrote over the picture's own file, perhaps in another format than its
    // own: it is the file an overwrite now goes over.
    void SavedOverOwnFile(const FileIdentity& now);

private:
    void TakePicture(const PictureRead& read);
    DocumentState State() const;
    bool IsNow(const DocumentState& state) const;
    // Runs change as an act: a step of undo when it changed something.
    template <typename Change> void Act(Change&& change, int mergeKey = 0);
    // Undo's and redo's second half.
    void PutBack(DocumentState state);

    Bitmap m_before;
    Bitmap m_workBmp;
    std::string m_filePath;
    LoadedFile m_file;
    std::vector<std::string> m_fileList;
    SpecifiedColorTable m_table;
    FillTexts m_fill;
    std::optional<Execution> m_lastRun;
    History m_history;
    std::optional<Execution> m_toMake;
    std::optional<Execution> m_running;
    std::int32_t m_missingRows = 0;
    std::size_t m_shownRow = 0;
};

} // namespace rindel::ui
