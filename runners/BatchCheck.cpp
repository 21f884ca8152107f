#include "runners/BatchCheck.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "files/ReadOnlyFile.h"
#include "formats/FileNames.h"
#include "formats/FormatTable.h"
#include "formats/PictureFile.h"
#include "formats/PictureHead.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace rindel {

namespace {

// Whether the user may write path, as the system would decide on opening it (the
// effective user, read-only mounts, immutable files): the errno when not, else 0.
int WriteRefused(const std::string& path, int mode = W_OK) {
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

std::string FolderOf(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

// The backup is written over a file of its own that the user may write, or else made
// new in the picture's folder.
std::optional<std::string> BackupRefusal(const std::string& path) {
    const std::string backup = BackupName(path);
    const std::string name = std::filesystem::path(backup).filename().string();
    struct stat info {};
    int error = 0;
    if (::lstat(backup.c_str(), &info) != 0) {
        if (errno != ENOENT)
            error = errno;
        else
            error = WriteRefused(FolderOf(path), W_OK | X_OK);
    } else if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
    } else if (S_ISREG(info.st_mode)) {
        // Written over in place, should the folder take no new file.
        error = WriteRefused(backup);
    } else if (S_ISLNK(info.st_mode)) {
        // A link at a name made up from the picture's is never written through: a
        // file of its own takes its place.
        error = WriteRefused(FolderOf(path), W_OK | X_OK);
    } else {
        error = EINVAL;
    }
    if (error == 0)
        return std::nullopt;
    return Msg::BackupNotWritable(name, Msg::SystemText(error));
}

BatchFileCheck CheckFile(const std::string& path, bool backup) {
    BatchFileCheck check;
    // The names the batch reads as ReadPicture does: a picture format's, or an icon's
    // or metafile's, which reads as no picture.
    const std::string_view extension = Extension(path);
    if (SameIgnoringCase(extension, "ico") || SameIgnoringCase(extension, "emf") ||
        SameIgnoringCase(extension, "wmf")) {
        if (const auto size = IdentityAt(path))
            check.Bytes = size->Size;
        check.Refusal = Msg::CannotOverwriteIconOrMetafile();
        return check;
    }
    if (FormatForExtension(path) == PictureFormat::Unknown) {
        check.Refusal = Msg::UnknownPictureKind(extension);
        return check;
    }
    try {
        const ReadOnlyFile file(path);
        check.Bytes = file.Size();
        const PictureHead head = ReadPictureHead(file, path);
        check.Format = head.Format;
        check.Width = head.Width;
        check.Height = head.Height;
        check.Frames = head.Frames;
    } catch (const Error& e) {
        check.Refusal = e.what();
        return check;
    } catch (const std::bad_alloc&) {
        check.Refusal = Msg::OutOfResources();
        return check;
    }
    if ((check.Refusal = BatchOverwriteRefusal(check.Format, check.Frames)))
        return check;
    if (const int error = WriteRefused(path)) {
        check.Refusal = Msg::NotWritable(Msg::SystemText(error));
        return check;
    }
    if (backup)
        check.Refusal = BackupRefusal(path);
    return check;
}

} // namespace

std::vector<BatchFileCheck> CheckBatchFiles(const std::vector<std::string>& files, bool backup) {
    std::vector<BatchFileCheck> checks;
    checks.reserve(files.size());
    for (const std::string& path : files)
        checks.push_back(CheckFile(path, backup));
    return checks;
}

std::optional<std::string> BatchOverwriteRefusal(PictureFormat format, int frames) {
    if (const FormatDescriptor* row = Describe(format); row && !row->MayOverwrite)
        return Msg::BatchCannotOverwrite(row->Name);
    if (frames > 1)
        return Msg::BatchCannotOverwriteFrames(frames);
    return std::nullopt;
}

} // namespace rindel
