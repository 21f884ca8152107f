#pragma once

#include "core/CompiledTable.h"
#include "core/NearColours.h"
#include "core/Rgb.h"
#include "formats/PictureFile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace rindel {

// How a picture file is read: ReadPicture, unless the caller reads its files otherwise.
using PictureReader = std::function<PictureRead(const std::string& path)>;
// The file (counted from 0) whose failure ended the batch, and the failure's message,
// which does not name it.
using FailedFile = std::function<void(std::size_t file, const std::string& reason)>;

// What became of a file done: written (with its backup), or left as it was, backup and
// all, as its fill changed none of its pixels.
enum class FileOutcome { Written, Unchanged };

// The window's batch: every file filled and written over itself in its own format, as
// one file at a time would do it. A file is read, refused when it cannot be written
// back (an icon or metafile, JPEG, several frames), filled, its backup written first
// when asked, then the file itself. The first failure ends the batch with an error that
// names its file and tells what became of the others (failed hears of it first); the
// files after it are left untouched, backups included. Several files are read,
// filled and written ahead on other threads, a few at a time, and put in place in
// their order on the calling thread, which hears of each finished file (done counts
// from 1) with the rows its file did not hold, which were filled as black ones, and
// what became of it. A file whose fill changes nothing (a run again over files it has
// done) is not written, nor is its backup, so that a retry keeps the backups of the
// files as they were first; one cut short is, as its missing rows are black now.
// A stop ends the batch between two files: every file before is replaced whole, with
// its backup, and none after it is touched. Returns how many files were done.
std::size_t FillFilesInPlace(const std::vector<std::string>& files, const CompiledTable& table,
                             Rgb fill, const NearOptions& near, bool backup,
                             const std::function<void(std::size_t done, std::int32_t missingRows,
                                                      FileOutcome outcome)>& finished,
                             std::stop_token stop = {}, const PictureReader& read = {},
                             const FailedFile& failed = {});

} // namespace rindel
