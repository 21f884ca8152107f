/*
 * Runs each command with --help through RunCli and searches its standard output for fixed Japanese
 * and English passages. A table pairs each command with the passages it must show, so a failure
 * names both the command and the passage that is gone.
 */
#include "cli/CliRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rindel::test {
namespace {

// The help's lists of formats, word for word: what each command reads, what it
// writes and what it never writes over.
TEST(CliFormatHelp, ListsTheFormatsAsEver) {
    // The search is for an exact run of bytes, so a passage has to lie within one line of the help
    // as printed. Wrapping the help elsewhere breaks the match even when the wording stays.
    const std::string reads = "入力の画像ファイル（BMP PNG JPEG GIF WebP TIFF を内容で判別。";
    const std::string readsEnglish = "Input pictures (BMP, PNG, JPEG, GIF, WebP, TIFF, told by";
    const std::string format = "結果をこの形式で書き込みます（bmp png gif webp tiff。--out-dir";
    const std::string formatEnglish =
        "Write the results in this format (bmp png gif webp tiff; with";
    const struct {
        const char* command;
        std::vector<std::string> texts;
    } cases[] = {
        {"fill",
         {reads, readsEnglish, format, formatEnglish,
          "置き換えます（JPEG と複数の画像を含むファイルは置き換えません。",
          "in its own format (not JPEG files, nor files of several frames;"}},
        {"remap", {reads, readsEnglish, format, formatEnglish}},
        {"check", {reads, readsEnglish}},
        {"convert",
         {format, formatEnglish,
          "出力の画像ファイル（.bmp .png .gif .webp .tif .tiff。- は標準出力で",
          "Output picture (.bmp .png .gif .webp .tif .tiff; - is standard output"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const CliRun help = RunCli(dir, {c.command, "--help"});
        // Not fatal, so the passages are still looked for.
        EXPECT_EQ(help.status, 0) << c.command;
        for (const std::string& text : c.texts)
            EXPECT_NE(help.out.find(text), std::string::npos) << c.command << ": " << text;
    }
}

} // namespace
} // namespace rindel::test
