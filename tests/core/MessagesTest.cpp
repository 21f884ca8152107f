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
    EXPECT_GT(static_cast<unsigned char>(text.back()), 0x20);
}

TEST(Messages, RowTemplateReplacesOnlyItsNumber) {
    EXPECT_EQ(Msg::TableRow(12, Component::Green, "'5%d' は整数ではありません"),
              "指定色の12行目のＧ値が異常です。エラーメッセージ\"'5%d' は整数ではありません\"");
    EXPECT_EQ(Msg::FillColor(Component::Blue, ""),
              "任意の色のＢ値が異常です。エラーメッセージ\"\"");
}

} // namespace
} // namespace rindel
