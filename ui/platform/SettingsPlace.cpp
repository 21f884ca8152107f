/*
 * Derives the user's configuration folder from environment variables and points QSettings' native
 * user scope at it, or at a path that cannot be created when there is none. QSettings objects that
 * already exist keep their old path, so the redirection must come before they are made.
 */
#include "ui/platform/SettingsPlace.h"

#include <QDir>
#include <QSettings>

namespace rindel::ui {

namespace {

// A folder that cannot be made, by anyone: settings kept there are never written.
constexpr char kNowhere[] = "/proc/self/rindel-has-no-settings";

} // namespace

QString UserConfigFolder(const QProcessEnvironment& environment) {
    const QString config = environment.value("XDG_CONFIG_HOME");
    if (QDir::isAbsolutePath(config))
        return QDir::cleanPath(config);
    const QString home = environment.value("HOME");
    // A HOME that cleans to "/", such as "/usr/..", counts as no home.
    if (QDir::isAbsolutePath(home) && QDir::cleanPath(home) != "/")
        return QDir::cleanPath(home) + "/.config";
    return {};
}

void KeepSettingsInUserConfig(const QProcessEnvironment& environment) {
    const QString folder = UserConfigFolder(environment);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       folder.isEmpty() ? QString(kNowhere) : folder);
}

} // namespace rindel::ui
