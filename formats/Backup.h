#pragma once

#include "core/Bitmap.h"
#include "files/ReadOnlyFile.h"
#include "files/SafeFile.h"

#include <string>

namespace rindel {

// Writes the backup of the picture file at path (BackupName): a byte copy of the file
// when it is still the file that was read, so that nothing of it is lost (its depth,
// alpha, compression); otherwise, the file having changed or gone since, the picture
// that was read, written in the format the backup's name says (BMP for a .bmp).
void WriteBackup(const std::string& path, const FileIdentity& read, const Bitmap& picture);
// The same backup only prepared: put in place by the Commit of what is returned.
FileReplacement PrepareBackup(const std::string& path, const FileIdentity& read,
                              const Bitmap& picture);

} // namespace rindel
