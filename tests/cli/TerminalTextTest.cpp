/*
 * Runs a table of texts through Printable and checks that control characters and bytes that are
 * not valid UTF-8 come out as visible escapes, while ordinary and multibyte text passes unchanged.
 */
#include "cli/TerminalText.h"

#include <gtest/gtest.h>

namespace rindel::cli {
namespace {

TEST(TerminalText, ControlsAndStrayBytesAreWrittenOut) {
    const struct {
        // A std::string, not a char pointer, so the case built with length 5 keeps its NUL and the
        // character after it.
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain/path.bmp", "plain/path.bmp"},
        {"指定色の2行目", "指定色の2行目"},
        {"a\x1b[2Jb", "a\\x1b[2Jb"},
        {"line\nnext\r\tend", "line\\nnext\\r\\tend"},
        {std::string("nul\0!", 5), "nul\\x00!"},
        {"del\x7f", "del\\x7f"},
        // U+009B, the one-character escape of some terminals, and a cut-off sequence.
        {"c1\xc2\x9b", "c1\\xc2\\x9b"},
        {"cut\xe6\x8c", "cut\\xe6\\x8c"},
        {"\xff\xfe", "\\xff\\xfe"},
        {"overlong\xc0\xaf", "overlong\\xc0\\xaf"},
        {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80"},
        {"emoji\xf0\x9f\x8e\xa8", "emoji\xf0\x9f\x8e\xa8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Printable(c.text), c.shown) << c.shown;
}

} // namespace
} // namespace rindel::cli
