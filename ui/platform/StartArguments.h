#pragma once

#include <string>
#include <vector>

namespace rindel::ui {

// What Rindel's command line asks for. Plain C++, so that help and version are
// answered before Qt looks for a display.
struct StartArguments {
    enum class Kind { Open, Help, Version, Refused };
    Kind What = Kind::Open;
    // The pictures to open, as full paths, in the order given; may be empty.
    std::vector<std::string> Files;
    // The option refused.
    std::string Refused;
};

// arguments without the program's own name. The first --help (or -h) or --version
// before "--" decides; else the first other option refuses the line; everything
// else, and everything after "--", is a file. A file manager passes full paths; a
// relative one is made full against the current folder, as the open dialog's are.
StartArguments ReadStartArguments(const std::vector<std::string>& arguments);

} // namespace rindel::ui
