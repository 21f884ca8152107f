#pragma once

#include <QFont>
#include <QObject>
#include <QProxyStyle>
#include <QString>
#include <QStringList>

class QApplication;

namespace rindel::ui {

inline constexpr int kHintDelayMs = 500;
inline constexpr int kHintShownMs = 2500;
inline constexpr int kFontPoints = 9;

// The windows' font family: "ＭＳ Ｐゴシック" where installed, else the Japanese sans
// that is; empty when neither is, leaving the platform's own.
QString ChooseFontFamily(const QStringList& installedFamilies);
QFont RindelFont();

// Hints come up after the pointer has rested for kHintDelayMs.
class RindelStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

// Shows a widget's hint for kHintShownMs instead of Qt's length-dependent time.
class HintFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// What start-up calls once, before the windows are made: the font, the hints and
// Qt's own texts in Japanese.
void ApplyRindelStyle(QApplication& app);

} // namespace rindel::ui
