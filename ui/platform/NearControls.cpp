/*
 * Builds the tolerance, metric and snapping controls and carries their state to and from
 * NearOptions. The metric table ties the two directions together: a drop-down index is a position
 * in that table, both when read and when shown. The snap box drives whether the edges box is
 * enabled through a signal, so code that blocks signals has to set that state itself. No state is
 * kept here beyond the widgets.
 */
#include "ui/platform/NearControls.h"

#include "ui/platform/Controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalBlocker>
#include <algorithm>
#include <iterator>

namespace rindel::ui {

namespace {

struct MetricEntry {
    const char* Text;
    ColourMetric Metric;
};

// In the drop-down's order; the first is the default.
const MetricEntry kMetrics[] = {
    {"RGB", ColourMetric::Rgb},
    {"チャンネル", ColourMetric::Channel},
    {"CIEDE2000", ColourMetric::Ciede2000},
};

} // namespace

NearControls MakeNearControls(QWidget* parent) {
    NearControls controls;
    controls.Label = new QLabel(Text("許容差"), parent);
    controls.Label->setObjectName("LblTolerance");
    controls.Label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    controls.Tolerance = Named(new QDoubleSpinBox(parent), "SeTolerance",
                               "許容差：この距離以内の色も残します。0 は完全一致です。");
    // 442 is past the farthest two colours can be in RGB (about 441.7).
    controls.Tolerance->setRange(0, 442);
    controls.Tolerance->setDecimals(1);
    controls.Tolerance->setSingleStep(1);
    controls.Tolerance->setValue(0);
    controls.Label->setBuddy(controls.Tolerance);

    controls.Metric =
        Named(new QComboBox(parent), "CbMetric",
              "距離の測り方：RGB は RGB 色空間の直線距離、チャンネルは成分ごとの差の最大、"
              "CIEDE2000 は見た目の色差です。");
    // Items go in by table order, which ReadNear relies on when it uses the current index as a
    // table position.
    for (const MetricEntry& entry : kMetrics)
        controls.Metric->addItem(Text(entry.Text));

    controls.Snap = MakeCheckBox(parent, "ChkBoxSnap", "近い色に揃える",
                                 "近い色を、いちばん近い指定色に置き換えます。");
    controls.Edges = MakeCheckBox(parent, "ChkBoxEdges", "境界は隣の指定色に揃える",
                                  "境界の中間色を、隣にある指定色のうち近いほうに揃えます。");
    // The toggled signal comes only with a change, so the starting state is set by hand.
    controls.Edges->setEnabled(false);
    QObject::connect(controls.Snap, &QCheckBox::toggled, controls.Edges, &QWidget::setEnabled);
    return controls;
}

NearOptions ReadNear(const NearControls& controls) {
    NearOptions options;
    options.Tolerance = controls.Tolerance->value();
    // With nothing selected the index is -1, which becomes 0, the default metric.
    options.Metric = kMetrics[std::max(0, controls.Metric->currentIndex())].Metric;
    // The edges box keeps its tick while disabled, so it counts only under a ticked snap box.
    if (controls.Snap->isChecked())
        options.Snap = controls.Edges->isChecked() ? Snapping::Edges : Snapping::Nearest;
    options.Threads = 0;
    return options;
}

void ShowNear(const NearControls& controls, const NearOptions& options, bool told) {
    // A blocker given null does nothing, so when told is true the signals pass; otherwise they
    // stay blocked until the function returns.
    const QSignalBlocker tolerance(told ? nullptr : controls.Tolerance);
    const QSignalBlocker metric(told ? nullptr : controls.Metric);
    const QSignalBlocker snap(told ? nullptr : controls.Snap);
    const QSignalBlocker edges(told ? nullptr : controls.Edges);
    controls.Tolerance->setValue(options.Tolerance);
    const auto entry =
        std::find_if(std::begin(kMetrics), std::end(kMetrics),
                     [&](const MetricEntry& e) { return e.Metric == options.Metric; });
    // A metric missing from the table gives the end distance, 3, and 3 % 3 is 0, the default
    // entry.
    controls.Metric->setCurrentIndex(static_cast<int>(std::distance(std::begin(kMetrics), entry)) %
                                     static_cast<int>(std::size(kMetrics)));
    // When told, going from Off to Edges signals twice: a listener calling ReadNear gets Nearest
    // first, then Edges.
    controls.Snap->setChecked(options.Snap != Snapping::Off);
    controls.Edges->setChecked(options.Snap == Snapping::Edges);
    // Blocked, the snap box may not have enabled this one.
    controls.Edges->setEnabled(controls.Snap->isChecked() && controls.Snap->isEnabled());
}

void OnNearChanged(const NearControls& controls, QObject* context, std::function<void()> changed) {
    // Each connection holds its own copy of changed, and Qt drops it when context is destroyed.
    QObject::connect(controls.Tolerance, &QDoubleSpinBox::valueChanged, context,
                     [changed](double) { changed(); });
    QObject::connect(controls.Metric, &QComboBox::currentIndexChanged, context,
                     [changed](int) { changed(); });
    QObject::connect(controls.Snap, &QCheckBox::toggled, context, [changed](bool) { changed(); });
    QObject::connect(controls.Edges, &QCheckBox::toggled, context, [changed](bool) { changed(); });
}

} // namespace rindel::ui
