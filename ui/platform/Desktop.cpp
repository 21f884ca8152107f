/*
 * Opens local files through the desktop and looks for the guide on disk, GuidePlaces giving the
 * candidates in order and FirstExistingFile picking from them, with an empty string when none
 * exists.
 */
#include "ui/platform/Desktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QString>
#include <QUrl>
#include <filesystem>

namespace rindel::ui {

bool QtDesktop::OpenFile(const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

std::vector<std::string> GuidePlaces() {
    std::vector<std::string> places;
    // Relative to the program, so that an install under any prefix finds its own copy.
    const QString installed =
        QCoreApplication::applicationDirPath() + "/../" + QString::fromUtf8(RINDEL_GUIDE_INSTALLED);
    // Folds the ".." as text, without touching the disk: /usr/bin/../share becomes /usr/share.
    places.push_back(QDir::cleanPath(installed).toStdString());
    places.push_back(RINDEL_GUIDE_SOURCE);
    return places;
}

std::string FirstExistingFile(const std::vector<std::string>& places) {
    for (const std::string& place : places) {
        std::error_code error;
        // With the error_code overload a place that cannot be queried is passed over instead of
        // throwing.
        if (std::filesystem::is_regular_file(place, error))
            return place;
    }
    return {};
}

} // namespace rindel::ui
