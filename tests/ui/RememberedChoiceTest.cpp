/*
 * Checks that a yes-or-no choice is kept in the settings and read back, and that the caller's
 * default stands in for a missing or unusable value.
 */
#include "ui/platform/RememberedChoice.h"
#include "ui/platform/SettingsPlace.h"

#include "support/TempDir.h"

#include <QProcessEnvironment>
#include <QSettings>
#include <gtest/gtest.h>

namespace rindel::ui {
namespace {

// Settings in a scratch home of their own, put back to the user's on leaving.
class RememberedChoiceTest : public ::testing::Test {
protected:
    RememberedChoiceTest() {
        QProcessEnvironment environment;
        // m_home is a member, so its folder already exists when this body runs.
        environment.insert("HOME", QString::fromStdString(m_home.File("home")));
        KeepSettingsInUserConfig(environment);
    }
    ~RememberedChoiceTest() override { KeepSettingsInUserConfig(); }

    test::TempDir m_home;
};

TEST_F(RememberedChoiceTest, AChoiceKeptIsTheNextRunsAndAnythingElseIsTheDefault) {
    // Nothing is kept yet, so the default comes back. Further down the default is the opposite of
    // the kept choice, so the two cannot be confused.
    EXPECT_TRUE(RememberedChoice(kLiveResultKey, true));
    EXPECT_FALSE(RememberedChoice(kLiveResultKey, false));
    KeepChoice(kLiveResultKey, false);
    EXPECT_FALSE(RememberedChoice(kLiveResultKey, true));
    KeepChoice(kLiveResultKey, true);
    EXPECT_TRUE(RememberedChoice(kLiveResultKey, false));
    // A hand-edited value that is no choice.
    for (const char* kept : {"maybe", "", "2"}) {
        // Written past KeepChoice, which is only given true or false here.
        QSettings(QSettings::UserScope, QStringLiteral("Rindel"), QStringLiteral("Rindel"))
            .setValue(kLiveResultKey, QString::fromUtf8(kept));
        EXPECT_TRUE(RememberedChoice(kLiveResultKey, true)) << kept;
        EXPECT_FALSE(RememberedChoice(kLiveResultKey, false)) << kept;
    }
}

} // namespace
} // namespace rindel::ui
