#include "ui/platform/GuidePlaces.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <filesystem>

namespace rindel::ui {

std::vector<std::string> GuidePlaces() {
    std::vector<std::string> places;
    // Relative to the program, so that an install under any prefix finds its own copy.
    const QString installed =
        QCoreApplication::applicationDirPath() + "/../" + QString::fromUtf8(RINDEL_GUIDE_INSTALLED);
    places.push_back(QDir::cleanPath(installed).toStdString());
    places.push_back(RINDEL_GUIDE_SOURCE);
    return places;
}

std::string FirstExistingFile(const std::vector<std::string>& places) {
    for (const std::string& place : places) {
        std::error_code error;
        if (std::filesystem::is_regular_file(place, error))
            return place;
    }
    return {};
}

} // namespace rindel::ui
