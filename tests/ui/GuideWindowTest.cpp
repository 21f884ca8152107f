/*
 * Drives GuideWindow with Markdown guides, checking how headings, tables and pictures are
 * rendered, where in-page links lead, and what happens when a file is refused. Except for the
 * direct check of HeadingAnchor, the tests load a guide from disk through ShowGuide and then read
 * the outcome from the window's Browser or from Shown(). The small helpers walk the resulting
 * QTextDocument, so the expectations rest on what was actually built from the text.
 */
#include "ui/platform/GuideWindow.h"
#include "core/Error.h"
#include "formats/PictureFile.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>
#include <QVariant>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace rindel::ui::test {
namespace {

using rindel::test::TempDir;
using rindel::test::WriteText;

// The headings' anchors of a document, as its links name them.
std::set<QString> AnchorsOf(const QTextDocument& document) {
    std::set<QString> anchors;
    // Qt keeps anchor names in the character format of text fragments, not in the block, so each
    // block's fragments have to be visited too.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto part = block.begin(); !part.atEnd(); ++part)
            for (const QString& name : part.fragment().charFormat().anchorNames())
                anchors.insert(name);
    return anchors;
}

// The first block whose whole text matches decides. -1 means no such block, which stays distinct
// from the 0 Qt gives for an ordinary paragraph.
int HeadingLevelOf(const QTextDocument& document, const QString& text) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        if (block.text() == text)
            return block.blockFormat().headingLevel();
    return -1;
}

// Looks only at frames directly under the root, so a table nested inside another frame would not
// count.
bool HasTable(const QTextDocument& document) {
    for (QTextFrame* frame : document.rootFrame()->childFrames())
        if (qobject_cast<QTextTable*>(frame) != nullptr)
            return true;
    return false;
}

// Anchor is written without the leading '#'. Besides losing marks, a heading has its Latin letters
// lowered and its spaces turned into hyphens: "PNG と GIF" becomes "png-と-gif".
struct AnchorCase {
    const char* Heading;
    const char* Anchor;
};

// As the guide's contents write them: marks, full-width ones included, dropped.
const AnchorCase kAnchors[] = {
    {"起動する", "起動する"},
    {"近い色も残す（許容差）", "近い色も残す許容差"},
    {"拡大・縮小・スクロール", "拡大縮小スクロール"},
    {"rindel-cli（コマンドライン版）", "rindel-cliコマンドライン版"},
    {"Rindel 使い方ガイド", "rindel-使い方ガイド"},
    {"PNG と GIF", "png-と-gif"},
};

TEST(GuideWindowTest, HeadingAnchorsAreTheOnesTheContentsLinkTo) {
    for (const AnchorCase& c : kAnchors)
        EXPECT_EQ(HeadingAnchor(QString::fromUtf8(c.Heading)).toStdString(), c.Anchor) << c.Heading;
}

TEST(GuideWindowTest, ShowsHeadingsTablesAndThePicturesBesideIt) {
    TempDir dir;
    // Columns 0 to 19 are red over all 20 rows, which gives 400 pure red pixels to look for in the
    // rendered view.
    const Bitmap picture = rindel::test::MakePicture(40, 20, [](int x, int) {
        return x < 20 ? Rgb{255, 0, 0} : Rgb{0, 0, 255};
    });
    WritePicture(picture, dir.File("shot.png"), PictureFormat::Png);
    const std::string path = dir.File("guide.md");
    WriteText(path, "# ガイド\n\n## 表の作り方\n\n| 列 | 意味 |\n|---|---|\n| R | 赤 |\n\n"
                    "![画面](shot.png)\n\n[表へ](#表の作り方)\n");
    GuideWindow window;
    window.ShowGuide(path);
    EXPECT_TRUE(window.isVisible());
    const QTextDocument& document = *window.Browser->document();
    EXPECT_EQ(HeadingLevelOf(document, QString::fromUtf8("ガイド")), 1);
    EXPECT_EQ(HeadingLevelOf(document, QString::fromUtf8("表の作り方")), 2);
    EXPECT_TRUE(HasTable(document));
    // The picture is found beside the guide, whatever the working folder, and drawn.
    const QImage drawn = window.Browser->viewport()->grab().toImage();
    int red = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            red += drawn.pixelColor(x, y) == QColor(255, 0, 0);
    // A lower bound, so a picture drawn larger still passes, while one that is missing or cut into
    // its red half does not.
    EXPECT_GE(red, 20 * 20);
    EXPECT_TRUE(AnchorsOf(document).count(QString::fromUtf8("表の作り方")));
}

TEST(GuideWindowTest, AContentsLinkScrollsToItsHeading) {
    TempDir dir;
    std::string text = "# 上\n\n[下へ](#下)\n\n";
    // The 300 paragraphs make the document taller than the small window; without them the scroll
    // bar would have no range and could not leave 0.
    for (int i = 0; i < 300; ++i)
        text += "行\n\n";
    text += "## 下\n\n終わり\n";
    WriteText(dir.File("guide.md"), text);
    GuideWindow window;
    window.resize(400, 300);
    window.ShowGuide(dir.File("guide.md"));
    QScrollBar* bar = window.Browser->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    // Emitting the signal stands in for a mouse click on the link. The next check relies on the
    // scroll being done when the emit returns.
    emit window.Browser->anchorClicked(QUrl(QString::fromUtf8("#下")));
    EXPECT_GT(bar->value(), 0);
    // A link out of the guide leaves it where it is, and hands nothing to the desktop.
    const int at = bar->value();
    emit window.Browser->anchorClicked(QUrl("https://example.org/"));
    EXPECT_EQ(bar->value(), at);
    EXPECT_EQ(window.Shown(), dir.File("guide.md"));
}

// Every link of the guide's contents leads to one of its headings.
TEST(GuideWindowTest, EveryLinkOfTheShippedGuideFindsItsHeading) {
    const std::string path = std::string(RINDEL_SOURCE_DIR) + "/docs/guide.ja.md";
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    const QString text = QString::fromUtf8(file.readAll());
    GuideWindow window;
    window.ShowGuide(path);
    const std::set<QString> anchors = AnchorsOf(*window.Browser->document());
    // Captures what stands between "](#" and ")", so "[表へ](#表の作り方)" yields "表の作り方". Links that do
    // not start with '#' are passed over.
    const QRegularExpression link(QStringLiteral("\\]\\(#([^)]+)\\)"));
    int links = 0;
    for (auto match = link.globalMatch(text); match.hasNext(); ++links) {
        const QString anchor = match.next().captured(1);
        EXPECT_TRUE(anchors.count(anchor)) << anchor.toStdString();
    }
    // Guards against an empty pass: if the pattern matched nothing, the loop above would check
    // nothing.
    EXPECT_GT(links, 0);
}

TEST(GuideWindowTest, AGuideTooLargeToBeOursIsRefusedAndTheWindowStaysAsItWas) {
    TempDir dir;
    WriteText(dir.File("guide.md"), "# 前\n");
    GuideWindow window;
    window.ShowGuide(dir.File("guide.md"));
    const std::string large = dir.File("large.md");
    {
        // The inner scope closes the file before ShowGuide opens it.
        QFile file(QString::fromStdString(large));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 17 << 20 is 17,825,792 bytes, reached by setting the length without writing any content.
        ASSERT_TRUE(file.resize(qint64{17} << 20)); // sparse
    }
    EXPECT_THROW(window.ShowGuide(large), Error);
    // Path and text are both checked, since a refusal halfway through could change one and leave
    // the other.
    EXPECT_EQ(window.Shown(), dir.File("guide.md"));
    EXPECT_TRUE(window.Browser->toPlainText().contains(QString::fromUtf8("前")));
}

} // namespace
} // namespace rindel::ui::test
