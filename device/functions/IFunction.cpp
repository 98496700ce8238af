/*
 * Ties a function to the application's services: construction connects the tick, the option
 * changes and the log line, and each tick passes through onTick before it reaches the subclass's
 * slot_appTimeout. Lookups go from the application to one of its managers and give null or an
 * empty text when a step of that chain is missing. The label styles follow the theme read at the
 * time of the call. adaptLabelColor recognises a label by the text labelStyleSheet produced, so
 * the two must be changed together.
 */
#include "device/functions/IFunction.h"

#include "app/api/AppTimer.h"
#include "app/api/IApplication.h"
#include "app/api/IDeviceManager.h"
#include "app/api/IOptionManager.h"
#include "app/api/Theme.h"
#include "devicelib/nodes/CommuNode.h"

#include <QPalette>
#include <QSettings>

namespace ZKTW {

ZKapi::IApplication *IDevice::application() const
{
    return qobject_cast<ZKapi::IApplication *>(m_app);
}

IFunction::IFunction(int deviceIndex, QObject *app) : IDevice(deviceIndex, app)
{
    ZKapi::IApplication *a = application();
    // Nothing is connected without an application; m_tick stays null and leaveTick has nothing to
    // undo.
    if (!a)
        return;
    if (AppTimer *timer = a->appTimer()) {
        // Connected to onTick, not to slot_appTimeout, which would bypass the check for limited
        // waits.
        connect(timer, &AppTimer::signal_timeout, this, &IFunction::onTick);
        m_tick = timer;
    }
    if (ZKapi::IOptionManager *options = a->optionManager())
        connect(options, &ZKapi::IOptionManager::applyOption, this, &IFunction::applyOption);
    connect(this, &IDevice::signal_addLogMsg, a, &ZKapi::IApplication::slot_addLogMsg);
}

IFunction::~IFunction()
{
    // Off the tick before QObject's destructor: that one, meeting a tick the timer's thread is
    // queueing for this object, leaves the queued call's slot object behind for good (Qt 5.15).
    leaveTick();
}

void IFunction::leaveTick()
{
    // Null after an earlier call or once the timer is gone, so the destructor may call this again
    // after a subclass already left the tick.
    if (m_tick)
        disconnect(m_tick, &AppTimer::signal_timeout, this, &IFunction::onTick);
    m_tick.clear();
}

void IFunction::onTick(int ms)
{
    ZKapi::IApplication *a = application();
    IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    // A device without a node is not held back: its tick goes straight through.
    if (const QPointer<CommuNode> node = devices ? devices->getCommuNode(m_deviceIndex) : QPointer<CommuNode>())
        if (node->waitsLimited())
            return;
    slot_appTimeout(ms);
}

QString IFunction::currentTheme() const
{
    ZKapi::IApplication *a = application();
    QSettings *settings = a ? a->settings() : nullptr;
    return settings ? settings->value(QStringLiteral("App/Qss")).toString() : QString();
}

DeviceModel *IFunction::getDeviceModel() const
{
    ZKapi::IApplication *a = application();
    IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    return devices ? devices->getDeviceModel(m_deviceIndex) : nullptr;
}

static bool isLightTheme(const QString &theme)
{
    // Any other name, the empty text of an unset theme included, gets the light text meant for a
    // dark background.
    return theme == QLatin1String("Light") || theme == QLatin1String("Normal");
}

QString IFunction::labelStyleSheet(bool highlighted) const
{
    // The orange reads on the dark theme; the light ones get a darker orange.
    if (highlighted)
        return QStringLiteral("QLabel{color:%1;font-size:16px;font-weight:bold;border-radius:5px;"
                              "border: 4px solid #48b0f5;}")
            .arg(themeReadable(QColor(0xff, 0x5f, 0x43), currentTheme()).name());
    const QString color = isLightTheme(currentTheme()) ? QStringLiteral("#19232D") : QStringLiteral("#DFE1E2");
    return QStringLiteral("QLabel{color:%1;font-size:9px;border:none;border-radius:none;}").arg(color);
}

void IFunction::adaptLabelColor(QWidget *label) const
{
    if (!label)
        return;
    // A state lamp styled by labelStyleSheet keeps its look, lit or not, in the new theme.
    const QString own = label->styleSheet();
    // Both fragments occur in either style of labelStyleSheet, and bold only in the highlighted
    // one, which tells which to rebuild. The plain colour style set further down has no
    // border-radius and so takes the palette path again.
    if (own.startsWith(QLatin1String("QLabel{color:")) && own.contains(QLatin1String("border-radius:"))) {
        label->setStyleSheet(labelStyleSheet(own.contains(QLatin1String("font-weight:bold"))));
        return;
    }
    const QString theme = currentTheme();
    const QString name = label->palette().color(label->palette().currentColorGroup(), QPalette::WindowText).name();
    // QColor::name() answers in lower case, hence these literals. Only the two default text
    // colours are swapped; a label of another colour keeps it.
    if (name == QLatin1String("#19232d") && theme == QLatin1String("Dark"))
        label->setStyleSheet(QStringLiteral("QLabel{%1}").arg(QStringLiteral("color: #DFE1E2")));
    else if (name == QLatin1String("#dfe1e2") && isLightTheme(theme))
        label->setStyleSheet(QStringLiteral("QLabel{%1}").arg(QStringLiteral("color: #19232D")));
}

} // namespace ZKTW
