#pragma once

#include "core/NearColours.h"

#include <QObject>
#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QWidget;

namespace rindel::ui {

// The near-colour controls as both the main window and the picking window show them:
// 許容差 with its metric, and the two snapping boxes, the second working only with the
// first. Made unplaced; each window lays them out.
struct NearControls {
    QLabel* Label = nullptr;             // 許容差
    QDoubleSpinBox* Tolerance = nullptr; // 0 to 442
    QComboBox* Metric = nullptr;         // RGB, チャンネル, CIEDE2000
    QCheckBox* Snap = nullptr;           // 近い色に揃える
    QCheckBox* Edges = nullptr;          // 境界は隣の指定色に揃える
};

NearControls MakeNearControls(QWidget* parent);
// What the controls say; Threads is left at 0, one per processor.
NearOptions ReadNear(const NearControls& controls);
// Shows options; told, the controls' change signals go out as for the user's change,
// else nobody hears of it (what is shown is already so).
void ShowNear(const NearControls& controls, const NearOptions& options, bool told = false);
// Calls changed whenever the user changes any of them, while context lives.
void OnNearChanged(const NearControls& controls, QObject* context, std::function<void()> changed);

} // namespace rindel::ui
