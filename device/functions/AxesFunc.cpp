/*
 * Builds one part per axis of the device model and gathers their panels in a single multi-axis
 * widget. Stop requests and queries go through sequenceParts(), so parts that own no drive
 * sequence are skipped. Link states are not relayed from here, since each part connects to the
 * node itself.
 */
#include "device/functions/AxesFunc.h"

#include "device/functions/BaseAxisFunc.h"
#include "device/model/DeviceModel.h"
#include "device/widgets/BaseMutiAxisWidget.h"
#include "devicelib/registers/ServoModel.h"

AxesFunc::AxesFunc(int deviceIndex, QObject *app, E_FuncName id, const AxisMaker &makeAxis)
    : ZKTW::IFunction(deviceIndex, app), m_id(id)
{
    const DeviceModel *model = getDeviceModel();
    // Without a device model or servo model the count is 0: no part is made and the widget gets an
    // empty panel list.
    const int axes = model && model->servoModel ? model->servoModel->getAxisNum() : 0;
    QList<QWidget *> panels;
    for (int a = 0; a < axes; ++a) {
        BaseAxisFunc *axis = makeAxis(uint8_t(a), this);
        m_axes << axis;
        panels << axis->widget();
    }
    m_widget = new BaseMutiAxisWidget(nullptr, panels, false, nullptr);
    m_widget->setTheme(currentTheme());
}

AxesFunc::~AxesFunc()
{
    qDeleteAll(m_axes);
    m_axes.clear();
    delete m_widget;
}

S_FuncInfo AxesFunc::info()
{
    return g_FuncInfoMap.value(m_id);
}

QPointer<QWidget> AxesFunc::widget()
{
    return m_widget;
}

QList<IDriveSequenceOwner *> AxesFunc::sequenceParts() const
{
    QList<IDriveSequenceOwner *> owners;
    for (BaseAxisFunc *a : m_axes) {
        if (auto *owner = dynamic_cast<IDriveSequenceOwner *>(a))
            owners << owner;
    }
    return owners;
}

QStringList AxesFunc::runningSequences() const
{
    QStringList lines;
    for (IDriveSequenceOwner *owner : sequenceParts())
        lines << owner->runningSequences();
    return lines;
}

void AxesFunc::requestSequenceStop()
{
    for (IDriveSequenceOwner *owner : sequenceParts())
        owner->requestSequenceStop();
}

bool AxesFunc::waitSequencesStopped(QDeadlineTimer deadline)
{
    bool all = true;
    // The wait stands left of &&, so a later owner is still waited for after an earlier one
    // failed: false, then true, gives false. All owners share one deadline.
    for (IDriveSequenceOwner *owner : sequenceParts())
        all = owner->waitSequencesStopped(deadline) && all;
    return all;
}

void AxesFunc::applyOption(QString option)
{
    // The axis buttons and titles carry the theme in style sheets of their own.
    if (option == QLatin1String("option/app") && m_widget)
        m_widget->setTheme(currentTheme());
}

void AxesFunc::slot_commuStateChanged(int commuState)
{
    Q_UNUSED(commuState)
}

void AxesFunc::slot_appTimeout(int ms)
{
    Q_UNUSED(ms)
}
