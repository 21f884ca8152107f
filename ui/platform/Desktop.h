#pragma once

#include <string>
#include <vector>

namespace rindel::ui {

// What the window asks of the desktop beyond its own boxes. Behind an interface, so
// that tests read what was asked and no test starts a browser.
class Desktop {
public:
    virtual ~Desktop() = default;
    // Opens a local file in the desktop's program for it; false when none took it.
    virtual bool OpenFile(const std::string& path) = 0;
};

// The desktop's own, through QDesktopServices.
class QtDesktop : public Desktop {
public:
    bool OpenFile(const std::string& path) override;
};

// Where the guide may be, first found wins: the installed copy beside the program
// (prefix/share/doc/rindel), then the source tree's, for a program run from its build.
std::vector<std::string> GuidePlaces();
// The first place that is a regular file, or nothing.
std::string FirstExistingFile(const std::vector<std::string>& places);

} // namespace rindel::ui
