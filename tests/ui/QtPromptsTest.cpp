/*
 * Checks how the program's message boxes look and what each way of closing them means. The boxes
 * are opened with show() and not exec(), so control comes straight back to the test, which presses
 * a key, clicks or closes and then reads the answer with AnsweredYes or AnswerOf. Buttons are
 * found by their place on the screen, so a box has to be shown before they are looked up. The look
 * is checked by one parameterised test over a table of boxes, the answers by tables inside their
 * own tests.
 */
#include "ui/platform/QtPrompts.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace rindel::ui {
namespace {

// The buttons from left to right as the shown box lays them out.
std::vector<QAbstractButton*> ButtonsLeftToRight(QMessageBox& box) {
    std::vector<QAbstractButton*> buttons;
    // The order of buttons() need not be the order on the screen, which Qt's layout settles by
    // button role and style. In a box that is not shown no button is visible, and the result is
    // empty.
    for (QAbstractButton* b : box.buttons())
        if (b->isVisible())
            buttons.push_back(b);
    std::sort(buttons.begin(), buttons.end(), [&](QAbstractButton* a, QAbstractButton* b) {
        // A button's own x is relative to its parent widget. Mapping its corner to the box gives
        // all of them one origin, so the values can be compared.
        return a->mapTo(&box, QPoint()).x() < b->mapTo(&box, QPoint()).x();
    });
    return buttons;
}

std::vector<std::string> Texts(const std::vector<QAbstractButton*>& buttons) {
    std::vector<std::string> texts;
    for (QAbstractButton* b : buttons)
        texts.push_back(b->text().toStdString());
    return texts;
}

struct BoxCase {
    const char* Name;
    // A function and not a finished box, since gtest copies its parameters and a unique_ptr cannot
    // be copied. Each test makes its own box from it.
    std::function<std::unique_ptr<QMessageBox>()> Make;
    bool ProgramCaption; // otherwise "確認"
    QMessageBox::Icon Icon;
    std::string Text;
    // From left to right, with the & that marks the shortcut key, as text() returns it.
    std::vector<std::string> Buttons;
    // Default and Escape are indexes into Buttons, counted from the left. The question box has 0
    // and 2: Enter takes the first button, Esc the third.
    int Default;
    int Escape;
};

// Lets gtest print the case's name in its messages; without it, it would print the raw bytes of
// the struct.
std::ostream& operator<<(std::ostream& os, const BoxCase& c) {
    return os << c.Name;
}

class BoxLook : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxLook, CaptionIconTextAndButtons) {
    const BoxCase& c = GetParam();
    const auto box = c.Make();
    // Must come before the checks on buttons and position, which read what the layout has done.
    box->show();

    const QString caption = c.ProgramCaption ? ProgramTitle() : QStringLiteral("確認");
    EXPECT_EQ(box->windowTitle(), caption);
    EXPECT_EQ(box->icon(), c.Icon);
    EXPECT_EQ(box->text().toStdString(), c.Text);
    // With Qt's default format, text such as "<b>a & b</b>" would be taken for markup and shown in
    // bold.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);

    const auto buttons = ButtonsLeftToRight(*box);
    // An ASSERT, because the indexes below would run past the end if a button were missing.
    ASSERT_EQ(Texts(buttons), c.Buttons);
    EXPECT_EQ(box->defaultButton(), buttons[static_cast<std::size_t>(c.Default)]);
    EXPECT_EQ(box->escapeButton(), buttons[static_cast<std::size_t>(c.Escape)]);

    // Centred on the screen, whatever its parent would have been.
    const QPoint centre = box->screen()->availableGeometry().center();
    // Halving whole pixels can put the centre off by one in each direction, which adds up to 2.
    EXPECT_LE((box->frameGeometry().center() - centre).manhattanLength(), 2);
}

// Each Name becomes part of a test name, so it must be unique and made of letters, digits or
// underscores. The error rows show the full stop rule: it is added to a text without one, "bad."
// keeps its single one, and an empty text stays empty.
INSTANTIATE_TEST_SUITE_P(
    Boxes, BoxLook,
    ::testing::Values(BoxCase{"Message",
                              [] { return MakeMessageBox("これ以上削除はできません！"); },
                              true,
                              QMessageBox::NoIcon,
                              "これ以上削除はできません！",
                              {"OK"},
                              0,
                              0},
                      // Markup characters stay as they are.
                      BoxCase{"MessageWithMarkup",
                              [] { return MakeMessageBox("<b>a & b</b>"); },
                              true,
                              QMessageBox::NoIcon,
                              "<b>a & b</b>",
                              {"OK"},
                              0,
                              0},
                      BoxCase{"Confirm",
                              [] { return MakeConfirmBox("終了しますか？"); },
                              false,
                              QMessageBox::Question,
                              "終了しますか？",
                              {"はい(&Y)", "いいえ(&N)"},
                              0,
                              1},
                      BoxCase{"Question",
                              [] { return MakeQuestionBox("適用しますか？"); },
                              false,
                              QMessageBox::Question,
                              "適用しますか？",
                              {"はい(&Y)", "いいえ(&N)", "キャンセル"},
                              0,
                              2},
                      BoxCase{"ErrorEndingInJapanese",
                              [] { return MakeErrorBox("ストリームへの書き込みエラー"); },
                              true,
                              QMessageBox::Critical,
                              "ストリームへの書き込みエラー.",
                              {"OK"},
                              0,
                              0},
                      BoxCase{"ErrorEndingInFullStop",
                              [] { return MakeErrorBox("bad."); },
                              true,
                              QMessageBox::Critical,
                              "bad.",
                              {"OK"},
                              0,
                              0},
                      BoxCase{"ErrorEmpty",
                              [] { return MakeErrorBox(""); },
                              true,
                              QMessageBox::Critical,
                              "",
                              {"OK"},
                              0,
                              0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(QtPrompts, ProgramTitleComesFromTheExecutableName) {
    const QString title = ProgramTitle();
    const QString file = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // An empty title would pass all the checks below, since every string starts with the empty
    // one.
    ASSERT_FALSE(title.isEmpty());
    EXPECT_FALSE(title.contains('/'));
    // The title may be shorter than the file name, so a dropped extension passes, and it may
    // differ from it in case.
    EXPECT_TRUE(file.startsWith(title, Qt::CaseInsensitive));
    // Everything after the first letter is lower case: "Rindel" would pass, "RinDel" would not.
    // The first letter itself is not checked.
    EXPECT_EQ(title.mid(1), title.mid(1).toLower());
}

// Only Yes lets a command go on: Esc, the close box and No all answer No.
TEST(QtPrompts, ConfirmationAnswers) {
    const struct {
        const char* Name;
        std::function<void(QMessageBox&)> Answer;
        bool Yes;
    } cases[] = {
        {"Enter", [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Return); }, true},
        {"Escape", [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Escape); }, false},
        {"CloseBox", [](QMessageBox& b) { b.close(); }, false},
        {"ClickYes", [](QMessageBox& b) { ButtonsLeftToRight(b)[0]->click(); }, true},
        {"ClickNo", [](QMessageBox& b) { ButtonsLeftToRight(b)[1]->click(); }, false},
    };
    for (const auto& c : cases) {
        // A new box for each case, so that an answer given in one cannot be read in the next.
        const auto box = MakeConfirmBox("よろしいですか？");
        box->show();
        // A box still waiting for its answer does not count as Yes, so a Yes read further down
        // comes from the act itself.
        EXPECT_FALSE(AnsweredYes(*box)) << c.Name;
        c.Answer(*box);
        EXPECT_FALSE(box->isVisible()) << c.Name;
        EXPECT_EQ(AnsweredYes(*box), c.Yes) << c.Name;
    }
}

// Only the two answers mean what they say: Esc and the close box call the act off.
TEST(QtPrompts, QuestionAnswers) {
    using Answer = Prompts::Answer;
    // Three results are told apart here: Esc gives Cancel, whereas in the confirmation box it
    // gives the same as No.
    const struct {
        const char* Name;
        std::function<void(QMessageBox&)> Act;
        Answer Expected;
    } cases[] = {
        {"Enter", [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Return); }, Answer::Yes},
        {"Escape", [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Escape); }, Answer::Cancel},
        {"CloseBox", [](QMessageBox& b) { b.close(); }, Answer::Cancel},
        {"ClickYes", [](QMessageBox& b) { ButtonsLeftToRight(b)[0]->click(); }, Answer::Yes},
        {"ClickNo", [](QMessageBox& b) { ButtonsLeftToRight(b)[1]->click(); }, Answer::No},
        {"ClickCancel", [](QMessageBox& b) { ButtonsLeftToRight(b)[2]->click(); }, Answer::Cancel},
    };
    for (const auto& c : cases) {
        const auto box = MakeQuestionBox("適用しますか？");
        box->show();
        c.Act(*box);
        // Each act must also close the box; the answer is read only after that.
        EXPECT_FALSE(box->isVisible()) << c.Name;
        EXPECT_EQ(AnswerOf(*box), c.Expected) << c.Name;
    }
}

} // namespace
} // namespace rindel::ui
