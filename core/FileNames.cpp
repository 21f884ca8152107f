#include "core/FileNames.h"

namespace rindel {

std::string BackupName(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    const bool dotInName =
        dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
    std::string name(dotInName ? path.substr(0, dot) : path);
    name += "_backup.bmp";
    return name;
}

} // namespace rindel
