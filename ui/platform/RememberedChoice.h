#pragma once

#include <QString>

namespace rindel::ui {

// A yes-or-no choice of the user's, kept in the user's settings between runs under
// key; byDefault until one is kept, or when what is kept is not a choice.
bool RememberedChoice(const QString& key, bool byDefault);
void KeepChoice(const QString& key, bool chosen);

// The main window's 変更をすぐ反映.
inline const QString kLiveResultKey = QStringLiteral("Window/LiveResult");

} // namespace rindel::ui
