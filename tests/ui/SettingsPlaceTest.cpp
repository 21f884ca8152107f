/*
 * Checks which folder a given environment yields for the user's configuration, and that Qt's own
 * settings file follows it. The first test compares what UserConfigFolder returns for made-up
 * environments. The second redirects the settings with KeepSettingsInUserConfig, lets a file
 * dialog come and go, and then looks on disk.
 */
#include "ui/platform/SettingsPlace.h"

#include "support/TempDir.h"

#include <QFileDialog>
#include <QSettings>
#include <gtest/gtest.h>

#include <filesystem>

namespace rindel::ui {
namespace {

using test::TempDir;

QProcessEnvironment Environment(std::initializer_list<std::pair<QString, QString>> values) {
    QProcessEnvironment environment;
    for (const auto& [name, value] : values)
        environment.insert(name, value);
    return environment;
}

TEST(SettingsPlace, TheUsersConfigurationFolderOrNone) {
    // XDG_CONFIG_HOME counts only as a full path: "relative" and "" both fall back to HOME with
    // /.config. A HOME that is missing, empty, relative or just / gives no folder.
    const struct {
        QProcessEnvironment environment;
        QString folder;
    } cases[] = {
        {Environment({{"HOME", "/home/u"}}), "/home/u/.config"},
        {Environment({{"HOME", "/home/u/"}, {"XDG_CONFIG_HOME", "/cfg/"}}), "/cfg"},
        {Environment({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "relative"}}), "/home/u/.config"},
        {Environment({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", ""}}), "/home/u/.config"},
        {Environment({}), ""},
        {Environment({{"HOME", ""}}), ""},
        {Environment({{"HOME", "/"}}), ""},
        {Environment({{"HOME", "home"}}), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UserConfigFolder(c.environment), c.folder)
            << c.environment.toStringList().join(" ").toStdString();
}

// A real file dialog remembers its folders when it goes: into the user's folder, and
// nowhere without one.
TEST(SettingsPlace, QtsDialogsWriteOnlyIntoTheUsersFolder) {
    TempDir home;
    // The dialog saves its state in its destructor, so it has to die inside the lambda, before the
    // disk is checked.
    const auto dialogComesAndGoes = [] {
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
    };

    KeepSettingsInUserConfig(Environment({{"HOME", QString::fromStdString(home.File("u"))}}));
    dialogComesAndGoes();
    EXPECT_TRUE(std::filesystem::is_regular_file(home.File("u/.config/QtProject.conf")));

    KeepSettingsInUserConfig(Environment({}));
    // Asked after the redirect, so this is the path a user-scope file would get now.
    const std::string nowhere =
        QSettings(QSettings::UserScope, "QtProject").fileName().toStdString();
    dialogComesAndGoes();
    EXPECT_FALSE(std::filesystem::exists(nowhere)) << nowhere;

    KeepSettingsInUserConfig();
}

} // namespace
} // namespace rindel::ui
