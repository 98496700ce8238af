/*
 * Builds one tuning hub for each servo axis, hands their widgets to a multi-axis widget and relays
 * the application tick. The hubs get a pointer to m_hubs, through which a hub sees whether another
 * axis is busy before it starts a page.
 */
#include "functions/tuning/hub/AATFunc.h"

#include "device/model/DeviceModel.h"
#include "device/widgets/BaseMutiAxisWidget.h"
#include "devicelib/registers/ServoModel.h"
#include "functions/tuning/hub/TunningWin.h"

AATFunc::AATFunc(int deviceIndex, QObject *app, const TuningPages::Registry &pages) : ZKTW::IFunction(deviceIndex, app)
{
    const DeviceModel *model = getDeviceModel();
    // Without a device or servo model the count is 0: no hub is built and the multi-axis widget
    // gets an empty list.
    const int axes = model && model->servoModel ? model->servoModel->getAxisNum() : 0;
    QList<QWidget *> panels;
    for (int a = 0; a < axes; ++a) {
        m_hubs << new TunningWin(uint8_t(a), this, pages, &m_hubs);
        TuningPages::takeOffTick(m_hubs.last());
        panels << m_hubs.last()->widget();
    }
    m_widget = new BaseMutiAxisWidget(nullptr, panels, true, nullptr);
    m_widget->setTheme(currentTheme());
}

AATFunc::~AATFunc()
{
    // The member is emptied before the deletes, so a hub being destroyed cannot reach an already
    // deleted sibling through its pointer to the list.
    const QList<TunningWin *> hubs = m_hubs;
    m_hubs.clear();
    qDeleteAll(hubs);
    delete m_widget;
}

S_FuncInfo AATFunc::info()
{
    return g_FuncInfoMap.value(FuncName_Tunning);
}

QPointer<QWidget> AATFunc::widget()
{
    return m_widget;
}

void AATFunc::applyOption(QString option)
{
    if (option == QLatin1String("option/app"))
        m_widget->setTheme(currentTheme());
}

void AATFunc::slot_commuStateChanged(int commuState)
{
    Q_UNUSED(commuState)
}

void AATFunc::slot_appTimeout(int ms)
{
    // The hubs, and through them the pages, get the tick from here.
    const QPointer<AATFunc> self(this);
    for (TunningWin *hub : qAsConst(m_hubs)) {
        hub->slot_appTimeout(ms);
        // If the tick led to this object's deletion, the next loop step would read a freed m_hubs.
        if (!self)
            return;
    }
}
