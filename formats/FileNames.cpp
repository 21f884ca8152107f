#include "formats/FileNames.h"

#include "formats/FormatTable.h"
#include "formats/Formats.h"

namespace rindel {

namespace {

// The path without the extension of its file name, if it has one.
std::string WithoutExtension(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    const bool dotInName =
        dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
    return std::string(dotInName ? path.substr(0, dot) : path);
}

std::string_view ExtensionOf(PictureFormat format) {
    const FormatDescriptor* row = Describe(format);
    return row ? row->Extensions.front() : "bmp";
}

} // namespace

std::string BackupName(std::string_view path) {
    std::string name = WithoutExtension(path);
    // A backup is a copy of the file's bytes: pictures of the other formats keep their
    // extension, so that the copy opens as what it is.
    const PictureFormat named = FormatForExtension(path);
    if (named != PictureFormat::Unknown && named != PictureFormat::Bmp) {
        name += "_backup";
        name += path.substr(path.find_last_of('.'));
        return name;
    }
    name += "_backup.bmp";
    return name;
}

std::string BackupName(std::string_view path, PictureFormat format) {
    if (FormatForExtension(path) != PictureFormat::Unknown)
        return BackupName(path);
    std::string name = WithoutExtension(path);
    name += "_backup.";
    name += ExtensionOf(format);
    return name;
}

} // namespace rindel
