#include "ScriptedPrompts.h"

#include "ui/platform/FillSwatch.h"
#include "ui/uMain.h"
#include "ui/uSMain1.h"

#include <QLineEdit>
#include <gtest/gtest.h>

#include <optional>

namespace rindel::ui {
namespace {

using test::ScriptedPrompts;

struct SwatchCase {
    const char* Red;
    const char* Green;
    const char* Blue;
    std::optional<Rgb> Shown;
};

const SwatchCase kSwatchCases[] = {
    {"255", "0", "255", Rgb{255, 0, 255}},
    {"0", "0", "0", Rgb{0, 0, 0}},
    {"12", "200", "7", Rgb{12, 200, 7}},
    {"12", "034", "7", Rgb{12, 34, 7}},
    // Refused by the execution's check, so not shown either.
    {" 12 ", "0", "7", std::nullopt},
    {"256", "0", "0", std::nullopt},
    {"0", "-1", "0", std::nullopt},
    {"0", "0", "", std::nullopt},
    {"0", "0", "x", std::nullopt},
    {"0", "99999999999999999999", "0", std::nullopt},
    {"1.5", "0", "0", std::nullopt},
};

// Both windows' swatches follow what is typed, and an unusable text empties the
// square without any box.
TEST(FillSwatch, ShowsTheColourTypedInBothWindows) {
    ScriptedPrompts prompts;
    TMain1 main(prompts, prompts);
    TSubMain1 picking(prompts, &main);
    for (QWidget* window : {static_cast<QWidget*>(&main), static_cast<QWidget*>(&picking)}) {
        auto* swatch = window->findChild<FillSwatch*>("FillSwatch");
        ASSERT_NE(swatch, nullptr) << window->objectName().toStdString();
        auto* red = window->findChild<QLineEdit*>("eRed");
        auto* green = window->findChild<QLineEdit*>("eGreen");
        auto* blue = window->findChild<QLineEdit*>("eBlue");
        ASSERT_TRUE(red && green && blue);
        // The default fill, before anything is typed.
        EXPECT_EQ(swatch->Shown(), (Rgb{255, 0, 255}));
        for (const SwatchCase& c : kSwatchCases) {
            red->setText(QString::fromUtf8(c.Red));
            green->setText(QString::fromUtf8(c.Green));
            blue->setText(QString::fromUtf8(c.Blue));
            EXPECT_EQ(swatch->Shown(), c.Shown) << window->objectName().toStdString() << ": "
                                                << c.Red << "," << c.Green << "," << c.Blue;
        }
    }
    EXPECT_TRUE(prompts.Log.empty());
}

// What is drawn is the colour, framed, and nothing at all for a bad text.
TEST(FillSwatch, PaintsTheColourOrNothing) {
    QLineEdit red("10"), green("20"), blue("30");
    QWidget parent;
    FillSwatch swatch(red, green, blue, &parent);
    const QPoint inside(FillSwatch::kSide / 2, FillSwatch::kSide / 2);
    EXPECT_EQ(swatch.grab().toImage().pixelColor(inside), QColor(10, 20, 30));
    green.setText("300");
    const QImage empty = swatch.grab().toImage();
    EXPECT_NE(empty.pixelColor(inside), QColor(10, 20, 30));
    EXPECT_EQ(empty.pixelColor(inside), empty.pixelColor(1, 1));
}

} // namespace
} // namespace rindel::ui
