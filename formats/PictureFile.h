#pragma once

#include "core/Bitmap.h"
#include "files/ReadOnlyFile.h"
#include "files/SafeFile.h"
#include "formats/Formats.h"

#include <cstdint>
#include <optional>
#include <string>

namespace rindel {

// A picture file as read: the picture, the format its content was read as (Unknown
// for icons and metafiles, which give an empty picture), how many frames the file
// holds (only the first is read), and the file as it was. MissingRows counts the rows
// of a file cut short that its data did not hold (they are black in the picture).
struct PictureRead {
    Bitmap Picture;
    PictureFormat Format = PictureFormat::Bmp;
    int Frames = 1;
    FileIdentity Identity;
    std::int32_t MissingRows = 0;
};

// The extension decides whether the file is opened at all: one of the picture
// formats', or .ico, .emf, .wmf, else the unknown-kind message before the file is
// touched. A picture format's file is then read by its content, whatever the name
// says. ReadPictureFile (below) keeps to the kinds the window has always opened
// (.bmp read as BMP, .ico, .emf, .wmf).
PictureRead ReadPicture(const std::string& path);

// Reads a picture file by the kind its extension names: bitmaps are read, icons
// and metafiles are checked and give an empty bitmap.
Bitmap ReadPictureFile(const std::string& path);

// Writes the picture in the format given, through the safe replacement, as what role
// says the file is to the picture file read. JPEG is refused: a lossy format would
// bring back the colours a fill removed.
void WritePicture(const Bitmap& picture, const std::string& path, PictureFormat format,
                  const FileRole& role = {});

// As WritePicture, but the new file is only prepared (written and flushed); it is put
// in place by the Commit of what is returned, and destroying that leaves the file as
// it was.
FileReplacement PreparePicture(const Bitmap& picture, const std::string& path, PictureFormat format,
                               const FileRole& role = {});

// Why a file read as this is not written back over itself, if it is not: JPEG would
// bring back removed colours, and only the first of several frames was read.
std::optional<std::string> OverwriteRefusal(PictureFormat format, int frames);

} // namespace rindel
