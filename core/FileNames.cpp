#include "core/FileNames.h"

#include "formats/Formats.h"

#include <algorithm>

namespace rindel {

std::string BackupName(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    const bool dotInName =
        dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
    std::string name(dotInName ? path.substr(0, dot) : path);
    // A backup is a copy of the file's bytes: pictures of the other formats keep their
    // extension, so that the copy opens as what it is.
    const PictureFormat named = FormatForExtension(path);
    if (named != PictureFormat::Unknown && named != PictureFormat::Bmp) {
        name += "_backup";
        name += path.substr(dot);
        return name;
    }
    name += "_backup.bmp";
    return name;
}

std::string_view Extension(std::string_view path) {
    const auto last = path.find_last_of("./\\:");
    if (last == std::string_view::npos || path[last] != '.')
        return {};
    return path.substr(last + 1);
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

} // namespace rindel
