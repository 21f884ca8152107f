/*
 * Runs a table of command lines through ReadStartArguments and compares the kind, the files and
 * the refused option that come back. Relative names are put under the current folder before the
 * comparison, so the table depends on no particular machine.
 */
#include "ui/platform/StartArguments.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace rindel::ui {
namespace {

using Kind = StartArguments::Kind;
using Names = std::vector<std::string>;

struct ArgumentsCase {
    const char* Name;
    Names Arguments;
    Kind What;
    Names Files; // relative ones under the current folder
    const char* Refused;
};

// Help beats an unknown option that stands before it. Where the answer is help or a refusal, the
// files are dropped: /p/cat.png with -h gives no files.
const ArgumentsCase kCases[] = {
    {"nothing", {}, Kind::Open, {}, ""},
    {"full paths kept", {"/p/cat.png", "/p/dog.bmp"}, Kind::Open, {"/p/cat.png", "/p/dog.bmp"}, ""},
    {"relative made full", {"cat.png", "sub/dog.bmp"}, Kind::Open, {"cat.png", "sub/dog.bmp"}, ""},
    {"help", {"--help"}, Kind::Help, {}, ""},
    {"short help after a file", {"/p/cat.png", "-h"}, Kind::Help, {}, ""},
    {"version", {"--version"}, Kind::Version, {}, ""},
    {"help wins over an unknown option", {"--frobnicate", "--help"}, Kind::Help, {}, ""},
    {"the first unknown option refuses", {"/p/a.png", "-x", "--y"}, Kind::Refused, {}, "-x"},
    {"after -- every name is a file",
     {"--", "--help", "-x", "/p/a.png"},
     Kind::Open,
     {"--help", "-x", "/p/a.png"},
     ""},
    {"a lone dash is a name", {"-"}, Kind::Open, {"-"}, ""},
    {"an option after -- is no longer one", {"--", "--version"}, Kind::Open, {"--version"}, ""},
};

TEST(StartArguments, TellFilesFromHelpVersionAndRefusedOptions) {
    const std::filesystem::path here = std::filesystem::current_path();
    for (const ArgumentsCase& c : kCases) {
        SCOPED_TRACE(c.Name);
        const StartArguments start = ReadStartArguments(c.Arguments);
        EXPECT_EQ(start.What, c.What);
        Names expected;
        // front() needs a character, so no expected name may be empty. From the folder /w,
        // sub/dog.bmp would become /w/sub/dog.bmp, while /p/cat.png stays.
        for (const std::string& file : c.Files)
            expected.push_back(file.front() == '/' ? file : (here / file).string());
        EXPECT_EQ(start.Files, expected);
        EXPECT_EQ(start.Refused, c.Refused);
    }
}

} // namespace
} // namespace rindel::ui
