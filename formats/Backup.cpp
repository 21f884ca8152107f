#include "formats/Backup.h"

#include "core/Error.h"
#include "files/SafeFile.h"
#include "formats/FileNames.h"
#include "formats/FormatTable.h"
#include "formats/PictureFile.h"

#include <memory>

namespace rindel {

void WriteBackup(const std::string& path, const FileIdentity& read, const Bitmap& picture) {
    PrepareBackup(path, read, picture).Commit();
}

FileReplacement PrepareBackup(const std::string& path, const FileIdentity& read,
                              const Bitmap& picture) {
    std::unique_ptr<ReadOnlyFile> file;
    try {
        file = std::make_unique<ReadOnlyFile>(path);
    } catch (const Error&) {
        // Gone or no longer readable: what was read is all there is.
    }
    const std::string backup = BackupName(path);
    if (file && file->Identity() == read) {
        FileReplacement replacement(backup, FileRole::BackupOf(read));
        replacement.WriteCopyOf(*file);
        replacement.Prepare();
        return replacement;
    }
    // Written in the format its name says, so that the backup opens as what it is.
    PictureFormat format = FormatForExtension(backup);
    if (!Writable(format))
        format = PictureFormat::Bmp;
    return PreparePicture(picture, backup, format, FileRole::BackupOf(read));
}

} // namespace rindel
