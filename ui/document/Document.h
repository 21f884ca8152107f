#pragma once

#include "core/Bitmap.h"
#include "core/NearColours.h"
#include "core/Rgb.h"
#include "core/SpecifiedColorTable.h"
#include "files/ReadOnlyFile.h"
#include "formats/PictureFile.h"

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

// How the working picture was made from the picture before by an execution: enough to
// make it again.
struct Execution {
    Bitmap Before;
    SpecifiedColorTable Table;
    Rgb Fill;
    NearOptions Near;
};

// The result of an execution, made again from its recipe.
Bitmap RemadeResult(const Execution& run);

// The main window's working state, free of any window: the picture before and the
// working picture, the file they came from, the batch's files, the table of colours to
// keep and the last execution. Its acts keep these consistent with each other; the
// window shows them and forwards the user's acts. Pixels are shared between the copies
// a Bitmap makes, so that handing a picture to a view copies nothing.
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
    // The table of colours to keep, edited in place by the grid and the table commands.
    SpecifiedColorTable& Table() { return m_table; }
    const SpecifiedColorTable& Table() const { return m_table; }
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
    // やり直し: the working picture becomes the picture before again.
    void Reset();
    // The window closes: the pictures it held go.
    void Close();

    // An execution in two steps, so that the fill may run while the window waits. The
    // first hands out the last result's pixels, for the new result to be filled into,
    // and leaves the working picture as after a reset meanwhile: a huge picture is held
    // twice, never three times. Should the fill fail, nothing more is needed.
    Bitmap StartExecution();
    // The result filled from Before() by the table of the moment, fill and near.
    void FinishExecution(const Bitmap& filled, Rgb fill, const NearOptions& near);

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

    Bitmap m_before;
    Bitmap m_workBmp;
    std::string m_filePath;
    LoadedFile m_file;
    std::vector<std::string> m_fileList;
    SpecifiedColorTable m_table;
    std::optional<Execution> m_lastRun;
    std::int32_t m_missingRows = 0;
    std::size_t m_shownRow = 0;
};

} // namespace rindel::ui
