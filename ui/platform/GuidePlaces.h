#pragma once

#include <string>
#include <vector>

namespace rindel::ui {

// Where the guide may be, first found wins: the installed copy beside the program
// (prefix/share/doc/rindel), then the source tree's, for a program run from its build.
std::vector<std::string> GuidePlaces();
// The first place that is a regular file, or nothing.
std::string FirstExistingFile(const std::vector<std::string>& places);

} // namespace rindel::ui
