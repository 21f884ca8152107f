#pragma once

#include "core/Rgb.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Every text the user can see from the core, each template written once.
namespace rindel::Msg {

std::string ScanLineRange();
std::string UnknownPictureKind(std::string_view extension);
// A file whose first bytes carry no signature of a format we read.
std::string UnknownPictureContent();
// A format only read, by the name users know it ("JPEG"): a picture is not saved in
// it, and a picture read from it is not written back over its file.
std::string CannotSaveAs(std::string_view format);
std::string CannotOverwrite(std::string_view format);
// A file of several frames (an animation, pages): only the first was read, and the
// file is never overwritten, which would drop the others.
std::string FirstFrameOnly(int frames);
std::string CannotOverwriteFrames(int frames);
// The batch's refusals of a file it cannot write back: as above, without the advice
// that only one file at a time can take.
std::string BatchCannotOverwrite(std::string_view format);
std::string BatchCannotOverwriteFrames(int frames);
// An icon or metafile reads as no picture: written back, its file would be emptied.
std::string CannotOverwriteIconOrMetafile();
// A file the user may not write, and a backup (its name without its folder) that
// could not be written; systemText is SystemText's.
std::string NotWritable(std::string_view systemText);
std::string BackupNotWritable(std::string_view backupName, std::string_view systemText);
std::string FileOpen(std::string_view path, std::string_view systemText);
std::string FileCreate(std::string_view path, std::string_view systemText);
// Why a file is not written through a symbolic link (in place of the system's text in
// FileCreate): another user's link where others may write, and a link at a name made
// up from a picture's (a backup, a result).
std::string OthersLinkNotFollowed();
std::string LinkAtNameNotWritten();
// A picture file to be written over that another program changed, replaced or removed
// since it was read: nothing was written.
std::string ChangedSinceRead(std::string_view path);
std::string BadBitmap();
std::string StreamRead();
std::string StreamWrite();
// The same, naming the file that could not be written and the system's reason.
std::string StreamWriteTo(std::string_view path, std::string_view systemText);
// A file rewritten in place failed part-way; the complete new content is kept at copyPath.
std::string StreamWriteCopyKept(std::string_view path, std::string_view systemText,
                                std::string_view copyPath);
std::string BadIcon();
std::string BadMetafile();

// The picture formats' messages; format is the name users know ("GIF"). The library's
// own text, when there is one, follows ours.
std::string BadPicture(std::string_view format, std::string_view libraryText = {});
std::string UnsupportedPicture(std::string_view format, std::string_view libraryText = {});
std::string PictureTooLarge(std::string_view format, long long width, long long height);
// The file holds too few bytes for the width x height pixels its header claims, however
// well they were compressed.
std::string PictureDataTooShort(std::string_view format, long long width, long long height);
// A progressive JPEG passes over its picture once a scan, whatever few bytes the scan
// holds: refused when its scans are far more than its data pays for.
std::string TooManyJpegScans(int scans);
std::string CannotEncode(std::string_view format, std::string_view libraryText = {});
std::string SideTooLongForFormat(std::string_view format, int maxSide);
std::string TooManyGifColours();

std::string NotInteger(std::string_view text);
std::string ComponentRange();
std::string FillColor(Component component, std::string_view errorText);
std::string TableRow(int row, Component component, std::string_view errorText);

std::string CannotDeleteRow();

// Tables of colours from other programs (files/ColourTables). format is the format's own
// name, as users see it in those programs ("GIMP Palette"); line counts from 1.
std::string BadColourTableLine(std::string_view path, long long line, std::string_view format);
// The file ended, after lines lines, before all that the format promised.
std::string ColourTableEndsEarly(std::string_view path, long long lines, std::string_view format);
std::string BadAdobeTableSize(std::string_view path, unsigned long long size);
std::string BadAdobeTableCount(std::string_view path, int count);
// A Microsoft palette: recognised, so that it is refused rather than read as text.
std::string RiffPaletteNotRead(std::string_view path);

// The windows' messages.
std::string NoPictureShown();
std::string LoadAPicture();
std::string NoSaveAsInBatchMode();
std::string NothingToSave();
std::string CannotEnlarge();
std::string CannotReduce();
// The status bar's notice when the wheel or a zoom key is at its limit, 32 or 1/16.
std::string ViewZoomAtMost();
std::string ViewZoomAtLeast();
std::string OutOfResources();
std::string ConfirmClose();
std::string ConfirmApply();
std::string ConfirmCloseWindow();
// The picking window closed by its close box with picks the main table has not taken.
std::string AskApplyOnClose();
// The picking window's readout of a marked pixel: the kept colour that marks it.
std::string MarkedBy(Rgb kept);
std::string NormalMode();
// After 実　行 refused a table of blank rows only: how to put in a colour to keep.
std::string HowToAddAColour();
std::string BatchMode();
std::string BatchProgress(int done, int total);
// The batch's progress once a stop was asked for, and where it stopped.
std::string BatchStopping(int done, int total);
std::string BatchStopped(int done, int total);
// A file a box names (without its folder) and why.
struct NamedReason {
    std::string Name;
    std::string Reason;
};
// The batch's question before it writes anything, when files cannot be written back:
// the first kBoxNames of them, then how many more; toDo files would be done. And the
// notice when none of the files can be.
inline constexpr std::size_t kBoxNames = 10;
std::string BatchSkipQuestion(std::span<const NamedReason> refused, std::size_t toDo);
std::string BatchNothingToDo(std::span<const NamedReason> refused);
// The failure that ended a batch at a file: done files before it were done, untouched
// after it were not touched.
std::string BatchFailedAt(const NamedReason& failed, std::size_t done, std::size_t untouched);
// The states of the batch's list of files: before the run, done, done with nothing to
// write, left out by the check, failed, not reached.
std::string BatchFileWaiting();
std::string BatchFileDone();
std::string BatchFileUnchanged();
std::string BatchFileSkipped(std::string_view reason);
std::string BatchFileFailed(std::string_view reason);
std::string BatchFileUntouched();
// The main window's title: nothing loaded, one file (its name without its folder), a batch.
std::string MainTitle();
std::string MainTitleOfFile(std::string_view fileName);
std::string MainTitleOfFiles(std::size_t count);
// The status bar's notice after a picture or a table was written (the name without its folder).
std::string SavedNotice(std::string_view fileName);
// ... and after an overwrite that wrote nothing, neither the file nor its backup, as the
// picture was the file's as read.
std::string UnchangedNotice(std::string_view fileName);
// The status bar's notice while a picture is shown whose file ended before its last rows.
std::string MissingRowsNotice(std::int64_t rows);
// The status bar's notice after a batch that wrote files which ended before their last
// rows: the first such file (its name without its folder) and how many there were.
std::string BatchMissingRowsNotice(std::string_view firstFileName, std::size_t files);
// The status bar's notice after a batch that left files as they were, their fill having
// changed nothing: the first such file and how many there were.
std::string BatchUnchangedNotice(std::string_view firstFileName, std::size_t files);
// rindel-cli's notice of such a file, whose result it wrote, and its refusal to write
// one over the file itself unless --allow-missing-rows is given.
std::string MissingRowsFilled(std::int64_t rows);
std::string MissingRowsNotReplaced(std::int64_t rows);
// rindel-cli's notice of a file given --in-place that its change would leave as it is:
// neither it nor its backup is written.
std::string UnchangedNotWritten();
// F1 when neither the installed guide nor the source tree's is there.
std::string GuideNotFound(std::string_view path);
// What Rindel prints for --help and --version, and when it refuses its command line.
std::string WindowProgramHelp(std::string_view formats);
std::string WindowProgramVersion(std::string_view version);
std::string UnknownStartOption(std::string_view option);

// rindel-cli's own messages.
std::string ColourFileTooLarge(std::string_view path, int limitMiB);
std::string EmptyPicture();
std::string NeedsThreeComponents(std::string_view option, std::string_view text);
std::string OneTargetNeeded();
std::string OutputTakesOneInput();
std::string SameOutputTwice(std::string_view path);
std::string OutputIsAnotherInput(std::string_view output, std::string_view input);
// A result that replaces its own input keeps the input's format.
std::string OutputIsInputOfAnotherFormat(std::string_view output);
std::string BackupOverwrites(std::string_view backup, std::string_view path);
std::string SameStreamTwice(std::string_view path);
std::string StreamNotReplaced(std::string_view path);
std::string StreamTooLarge(int limitMiB);
std::string PictureToTerminal();
std::string NothingKept();
// The format a result is written in: its file's extension or --format. extensions
// and names list what is written (".bmp .png", "bmp png").
std::string UnknownOutputFormat(std::string_view path, std::string_view extensions);
std::string UnknownFormatName(std::string_view name, std::string_view names);
std::string FormatDisagrees(std::string_view name, std::string_view path);
std::string SeeHelp(std::string_view problem);

// What the error box shows: a full stop is added when the message is not empty and
// its last byte is above "." as an unsigned value, so every Japanese ending gets one.
std::string ErrorBoxText(std::string_view message);
// The program title: the executable's name without its folder and without
// everything from its first ".", every character after the first in lower case.
std::string ProgramTitle(std::string_view executablePath);

// The boxes' buttons and the confirmation's caption.
std::string ConfirmCaption();
std::string OkButton();
std::string YesButton();
std::string NoButton();
std::string CancelButton();
// The picture dialogs: the descriptions of the filter's entries and the preview.
// PictureFilesKind is the open dialog's first entry, every format it reads.
std::string PictureFilesKind();
std::string AllPictureFiles();
std::string BitmapKind();
std::string IconKind();
std::string EnhancedMetafileKind();
std::string MetafileKind();
std::string NoPreview();
std::string PreviewSize(int width, int height);
// The colour-file dialogs' filter entry and preset file name.
std::string ColourFileFilter();
std::string ColourFileName();

// The system's description of an errno value, with trailing blanks, control
// characters and full stops removed, as the file messages embed it.
std::string SystemText(int errorNumber);

// A picture read as a table of colours to keep, and a palette picture written in a
// given order.
std::string TooManyPictureColours(int limit);
std::string TooManyPaletteColours(int limit);
std::string NotInPalette(long long pixels);
std::string PartlyTransparentInPalette(long long pixels);

// rindel-cli's near colours and palette results.
std::string BadTolerance(std::string_view text);
std::string UnknownMetric(std::string_view name);
std::string EdgesNeedSnap();
std::string ListedIsExact();
std::string IndexedNeedsPng();

} // namespace rindel::Msg
