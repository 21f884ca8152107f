#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace rindel::ui {

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path,
// else ~/.config when $HOME is one; empty when the user has none.
QString UserConfigFolder(const QProcessEnvironment& environment);

// Qt's own dialogs keep what they remember (the folders visited) in the user's
// settings. Left alone, without a home they would write /.config/QtProject.conf;
// here they write only into the user's configuration folder, and nowhere without one.
void KeepSettingsInUserConfig(
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

} // namespace rindel::ui
