/*
 * Reads and writes yes-or-no settings by key through a QSettings opened afresh for each call, so
 * no state is held here between calls.
 */
#include "ui/platform/RememberedChoice.h"

#include <QSettings>
#include <QVariant>

namespace rindel::ui {

namespace {

QSettings RindelSettings() {
    return QSettings(QSettings::UserScope, QStringLiteral("Rindel"), QStringLiteral("Rindel"));
}

} // namespace

bool RememberedChoice(const QString& key, bool byDefault) {
    const QVariant kept = RindelSettings().value(key);
    // A hand-edited "maybe" is no choice.
    const QString text = kept.toString().toLower();
    // A stored bool and its text form both read as "true"; a missing key gives empty text.
    if (text == QStringLiteral("true"))
        return true;
    if (text == QStringLiteral("false"))
        return false;
    return byDefault;
}

void KeepChoice(const QString& key, bool chosen) {
    RindelSettings().setValue(key, chosen);
}

} // namespace rindel::ui
