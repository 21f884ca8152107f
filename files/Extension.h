#pragma once

#include <string_view>

namespace rindel {

// The text after the last "." of the file name, empty when it has none. "/" as well as
// the Windows separators end a folder, so a "." in a folder name never counts.
std::string_view Extension(std::string_view path);
// ASCII letters compared without their case; other bytes as they are.
bool SameIgnoringCase(std::string_view a, std::string_view b);

} // namespace rindel
