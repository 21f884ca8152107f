#include "ui/platform/StartArguments.h"

#include <filesystem>
#include <system_error>

namespace rindel::ui {

namespace {

std::string FullPath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    // A current folder that has gone leaves the path as given: opening it tells why.
    return error ? path : full.string();
}

} // namespace

StartArguments ReadStartArguments(const std::vector<std::string>& arguments) {
    StartArguments start;
    bool filesOnly = false;
    for (const std::string& argument : arguments) {
        // "-" alone is a name: Rindel reads no picture from standard input.
        const bool option = !filesOnly && argument.size() > 1 && argument[0] == '-';
        if (!option) {
            start.Files.push_back(FullPath(argument));
        } else if (argument == "--") {
            filesOnly = true;
        } else if (argument == "--help" || argument == "-h") {
            return {StartArguments::Kind::Help, {}, {}};
        } else if (argument == "--version") {
            return {StartArguments::Kind::Version, {}, {}};
        } else if (start.Refused.empty()) {
            start.Refused = argument;
        }
    }
    if (!start.Refused.empty()) {
        start.What = StartArguments::Kind::Refused;
        start.Files.clear();
    }
    return start;
}

} // namespace rindel::ui
