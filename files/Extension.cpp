/*
 * Cuts out extensions and compares text bytewise, without allocating or consulting the locale.
 */
#include "files/Extension.h"

#include <algorithm>

namespace rindel {

std::string_view Extension(std::string_view path) {
    // Whichever of the four comes last decides: "a.b/c" stops at "/", giving empty.
    const auto last = path.find_last_of("./\\:");
    if (last == std::string_view::npos || path[last] != '.')
        return {};
    // Points into the caller's characters, so it must not outlive them.
    return path.substr(last + 1);
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

} // namespace rindel
