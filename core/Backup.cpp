#include "core/Backup.h"

#include "core/Error.h"
#include "core/FileNames.h"
#include "core/SafeFile.h"

#include <memory>

namespace rindel {

void WriteBackup(const std::string& path, const FileIdentity& read, const Bitmap& picture) {
    std::unique_ptr<ReadOnlyFile> file;
    try {
        file = std::make_unique<ReadOnlyFile>(path);
    } catch (const Error&) {
        // Gone or no longer readable: what was read is all there is.
    }
    if (file && file->Identity() == read)
        ReplaceFileWithCopy(BackupName(path), *file);
    else
        picture.WriteBmpFile(BackupName(path));
}

} // namespace rindel
