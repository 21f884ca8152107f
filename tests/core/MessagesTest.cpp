/*
 * Checks the finished texts shown to the user: file errors, colour errors with quoted cells, the
 * error box text and the program title. Expected strings are mostly spelt out, so a change of
 * wording fails here.
 */
#include "core/Messages.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace rindel {
namespace {

TEST(Messages, FileTemplatesQuoteThePathAndEmbedTheSystemText) {
    EXPECT_EQ(Msg::FileOpen("/a/b.bmp", "No such file"),
              "ファイル \"/a/b.bmp\". No such file は開けません");
    EXPECT_EQ(Msg::FileCreate("/a/b.bmp", "Permission denied"),
              "ファイル \"/a/b.bmp\". Permission denied を作成できません");
}

TEST(Messages, SystemTextLosesTrailingBlanksAndFullStops) {
    const std::string text = Msg::SystemText(ENOENT);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '.');
    // The cast matters where char is signed: bytes of a translated message from 0x80 up would be
    // negative and fail the comparison.
    EXPECT_GT(static_cast<unsigned char>(text.back()), 0x20);
}

TEST(Messages, RowTemplateReplacesOnlyItsNumber) {
    // The "%d" inside the quoted error must survive, so inserted text may not be treated as a
    // template again.
    EXPECT_EQ(Msg::TableRow(12, Component::Green, "'5%d' は整数ではありません"),
              "指定色の12行目のＧ値が異常です。エラーメッセージ\"'5%d' は整数ではありません\"");
    EXPECT_EQ(Msg::FillColor(Component::Blue, ""),
              "任意の色のＢ値が異常です。エラーメッセージ\"\"");
}

TEST(Messages, ACellIsQuotedToItsSixtyFourthCharacter) {
    // Each of these characters takes three bytes in UTF-8, so 64 of them are 192 bytes; a limit
    // counted in bytes would cut this text short.
    const std::string kana64 = [] {
        std::string text;
        for (int i = 0; i < 64; ++i)
            text += "あ";
        return text;
    }();
    const struct {
        std::string cell, quoted;
    } cases[] = {
        {std::string(64, 'x'), std::string(64, 'x')},
        {std::string(65, 'x'), std::string(64, 'x') + "…"},
        {std::string(10'000'000, '9'), std::string(64, '9') + "…"},
        {kana64, kana64},
        {kana64 + "い", kana64 + "…"}, // never cut inside a character
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Msg::NotInteger(c.cell), "'" + c.quoted + "' は整数ではありません")
            << c.cell.size();
}

// A full stop or exclamation mark at the end is enough, and an empty message stays empty; a digit
// or slash still gets a stop.
TEST(Messages, ErrorBoxAddsAFullStopAfterAJapaneseEnding) {
    const struct {
        std::string message, shown;
    } cases[] = {
        {Msg::BadBitmap(), Msg::BadBitmap() + "."},
        {"", ""},
        {"ends.", "ends."},
        {"ends!", "ends!"},
        {"ends 7", "ends 7."},
        {"ends/", "ends/."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Msg::ErrorBoxText(c.message), c.shown) << c.message;
}

TEST(Messages, ProgramTitleIsTheExecutablesNameCapitalisedOnce) {
    // The name ends at its first dot, so "rindel.tar.gz" gives "rindel". The first letter stays as
    // spelt and the others become lower case.
    const struct {
        const char* path;
        const char* title;
    } cases[] = {
        {"/usr/bin/Rindel", "Rindel"},
        {"/opt/x.y/RINDEL.EXE", "Rindel"},
        {"rindel.tar.gz", "rindel"},
        {"/a/b/", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Msg::ProgramTitle(c.path), c.title) << c.path;
}

} // namespace
} // namespace rindel
