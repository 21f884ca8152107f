/*
 * Checks the font choice, the tooltip delay and the event filter that shows tooltips. The family
 * is chosen from a list of names alone, so made-up lists can test it, and the font really built is
 * then held against the same function fed with the machine's families. The filter is called
 * directly with hand-made events.
 */
#include "ui/platform/Style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>
#include <gtest/gtest.h>

namespace rindel::ui {
namespace {

TEST(Style, FontFamilyPrefersMsPGothicThenTheJapaneseSans) {
    // The order of the installed names does not matter, and neither does their case: "noto sans
    // cjk jp" matches and comes back in the preferred spelling.
    const struct {
        QStringList Installed;
        QString Chosen;
    } cases[] = {
        {{"Noto Sans CJK JP", "ＭＳ Ｐゴシック", "Arial"}, "ＭＳ Ｐゴシック"},
        {{"DejaVu Sans", "Noto Sans CJK JP"}, "Noto Sans CJK JP"},
        {{"noto sans cjk jp"}, "Noto Sans CJK JP"},
        // Not a Japanese sans: the platform's font stays.
        {{"Noto Sans CJK KR", "Noto Serif CJK JP"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseFontFamily(c.Installed), c.Chosen) << c.Installed.join(",").toStdString();
}

TEST(Style, RindelFontIsNinePointsOfTheChosenFamily) {
    const QFont font = RindelFont();
    EXPECT_EQ(font.pointSize(), 9);
    const QString family = ChooseFontFamily(QFontDatabase::families());
    // With neither family installed the font's family depends on the machine, so only the size is
    // checked.
    if (!family.isEmpty()) {
        EXPECT_EQ(font.family(), family);
    }
}

TEST(Style, HintsWakeUpAfterHalfASecond) {
    RindelStyle style;
    EXPECT_EQ(style.styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
    // Everything else is the base style's.
    EXPECT_EQ(style.styleHint(QStyle::SH_ToolTip_FallAsleepDelay),
              style.baseStyle()->styleHint(QStyle::SH_ToolTip_FallAsleepDelay));
}

TEST(Style, HintFilterShowsTheWidgetsHint) {
    HintFilter filter;
    QWidget withHint;
    withHint.setToolTip("1倍、2倍、4倍、8倍まで変化します。");
    withHint.resize(50, 20);
    withHint.show();
    QWidget withoutHint;
    withoutHint.show();

    QHelpEvent event(QEvent::ToolTip, QPoint(5, 5), withHint.mapToGlobal(QPoint(5, 5)));
    EXPECT_TRUE(filter.eventFilter(&withHint, &event));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), withHint.toolTip());
    // The tooltip is shared by the whole process, so it is dismissed before the next checks.
    QToolTip::hideText();

    // Without a hint, and for other events, the widget handles the event itself.
    EXPECT_FALSE(filter.eventFilter(&withoutHint, &event));
    QEvent other(QEvent::Enter);
    EXPECT_FALSE(filter.eventFilter(&withHint, &other));
}

} // namespace
} // namespace rindel::ui
