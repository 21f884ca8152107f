#include "ui/platform/Style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QToolTip>
#include <QTranslator>
#include <QWidget>

namespace rindel::ui {

QString ChooseFontFamily(const QStringList& installedFamilies) {
    const QString preferred[] = {QStringLiteral("ＭＳ Ｐゴシック"),
                                 QStringLiteral("Noto Sans CJK JP")};
    for (const QString& family : preferred)
        if (installedFamilies.contains(family, Qt::CaseInsensitive))
            return family;
    return {};
}

QFont RindelFont() {
    QFont font = QApplication::font();
    const QString family = ChooseFontFamily(QFontDatabase::families());
    if (!family.isEmpty())
        font.setFamily(family);
    font.setPointSize(kFontPoints);
    return font;
}

int RindelStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returnData) const {
    if (hint == SH_ToolTip_WakeUpDelay)
        return kHintDelayMs;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

bool HintFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QObject::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->toolTip().isEmpty())
        return QObject::eventFilter(watched, event);
    const auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), widget->toolTip(), widget, QRect(), kHintShownMs);
    return true;
}

void ApplyRindelStyle(QApplication& app) {
    // The application owns the style it is given; the font goes on after it, so
    // that no style's own font replaces it.
    app.setStyle(new RindelStyle);
    app.setFont(RindelFont());
    app.installEventFilter(new HintFilter(&app));
    // Qt's own texts (the file dialogs' buttons, the replace question) in Japanese,
    // where Qt's translations are installed.
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Japanese), "qtbase", "_",
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(translator);
}

} // namespace rindel::ui
