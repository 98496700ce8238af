#include "functions/monitor/dio/ComboStyle.h"

#include <QWidget>

// The arrow images live in this static library: registered before a sheet names them.
static void initArrowImages()
{
    Q_INIT_RESOURCE(dio_arrows);
}

namespace {

bool isDark(const QString &theme)
{
    return theme == QLatin1String("Dark");
}

QString border(const QString &theme)
{
    return isDark(theme) ? QStringLiteral("#455364") : QStringLiteral("#C0C4C8");
}

QString arrow(const QString &theme)
{
    return isDark(theme) ? QStringLiteral("arrow_down_disabled") : QStringLiteral("arrow_down");
}

// The box's own border would hide the theme's focus frame, and its arrow alone changes too
// little to see: the focused box's border takes the theme's focus blue.
QString focusRule(const QString &theme)
{
    return QStringLiteral("QComboBox:focus {border: 1px solid %1;}")
        .arg(isDark(theme) ? QStringLiteral("#8cc4ff") : QStringLiteral("#0b3d66"));
}

// The three rules after the box's own: resting arrow (%1), drop-down, arrow in use (%2).
const char *const kArrowRules =
    "QComboBox::down-arrow {image: url(\":/qss_icons/light/rc/%1.png\");height: 8px;width: 8px;}"
    "QComboBox::drop-down {subcontrol-origin: padding;subcontrol-position: top right;width: 12px;"
    "border-left: 1px solid transparent;}"
    "QComboBox::down-arrow:on, QComboBox::down-arrow:hover, QComboBox::down-arrow:focus "
    "{image: url(\":/qss_icons/light/rc/%2.png\");}";

QString colouredSheet(const QString &theme, const QColor &colour, const QString &restingArrow)
{
    initArrowImages();
    return QStringLiteral("QComboBox { background-color: %1;border: 1px solid %2;padding-left: 4px;"
                          "padding-right: 4px;}")
               .arg(colour.name(), border(theme)) +
           QString::fromLatin1(kArrowRules).arg(restingArrow, arrow(theme)) + focusRule(theme);
}

} // namespace

QString comboBaseStyleSheet(const QString &theme)
{
    initArrowImages();
    return QStringLiteral("QComboBox {border: 1px solid %1;padding-left: 4px;padding-right: 4px;}").arg(border(theme)) +
           QString::fromLatin1(kArrowRules).arg(QStringLiteral("arrow_down_disabled"), arrow(theme)) + focusRule(theme);
}

void setComboBoxColor(QWidget *combo, const QString &theme, const QColor &colour)
{
    if (combo)
        combo->setStyleSheet(colouredSheet(theme, colour, arrow(theme)));
}

void setComboBoxColorFixedArrow(QWidget *combo, const QString &theme, const QColor &colour)
{
    if (combo)
        combo->setStyleSheet(colouredSheet(theme, colour, QStringLiteral("arrow_down_disabled")));
}
