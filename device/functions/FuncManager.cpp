#include "device/functions/FuncManager.h"

#include "app/api/IApplication.h"
#include "app/api/IDeviceManager.h"
#include "app/api/IOptionManager.h"
#include "device/docking/CDockWidgetCell.h"
#include "device/functions/IFunction.h"
#include "device/project/DeviceApplication.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/nodes/ZKServoNode.h"
#include "devicelib/registers/ServoModel.h"

#include <QAction>
#include <QDebug>

namespace {

// The user level of the system (the communication console is offered only there).
constexpr int kSystemLevel = 4;

} // namespace

FuncManager::FuncManager(int deviceIndex, QObject *app, DeviceApplication *plugin) : ZKTW::IDevice(deviceIndex, app)
{
    ZKapi::IApplication *a = application();
    m_plugin = plugin ? plugin : (a ? qobject_cast<DeviceApplication *>(a->deviceManager()) : nullptr);

    auto newAction = [a](const char *icon, const QString &text) {
        return a ? a->newAction(QString::fromLatin1(icon), text, nullptr) : new QAction(text, nullptr);
    };
    m_commuSwitch = newAction("Connect", tr("通信连接开关"));
    m_softwareReset = newAction("Resetting", tr("软件复位"));
    m_alarmReset = newAction("AlarmClean", tr("报警复位"));
    m_alarmReset->setToolTip(tr("当前报警复位"));

    if (a && a->optionManager())
        connect(a->optionManager(), SIGNAL(applyOption(QString)), this, SLOT(slot_applyOption(QString)));

    const int level = a ? a->userLevel() : 1;
    QList<int> ids = {FuncName_DeviceInfo, FuncName_Updata};
    if (level == kSystemLevel)
        ids << FuncName_Commu;
    ids << FuncName_Watch << FuncName_Feedback << FuncName_Voltage << FuncName_UserParam << FuncName_DigitalIO
        << FuncName_Check << FuncName_MotorEncoder << FuncName_MotorIdentify << FuncName_CurAdj << FuncName_Home
        << FuncName_EncoderClr << FuncName_Trial;
    if (axisCount() >= 2)
        ids << FuncName_MultiAxisPJog;
    ids << FuncName_Tunning << FuncName_GainAdjust << FuncName_PosCor << FuncName_Ripple << FuncName_MFC
        << FuncName_Error << FuncName_AlrmClr;
    for (int id : qAsConst(ids))
        addDeviceFuncAction(id, true);
}

FuncManager::~FuncManager()
{
    // The cells first: each takes its function's widget back out of its dock before the dock
    // goes, so no dock is left showing a deleted window and no widget is deleted twice.
    for (CDockWidgetCell *cell : qAsConst(m_cells))
        delete cell;
    m_cells.clear();
    for (ZKTW::IFunction *function : qAsConst(m_functions))
        delete function;
    m_functions.clear();
    delete m_commuSwitch;
    delete m_softwareReset;
    delete m_alarmReset;
}

int FuncManager::axisCount() const
{
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    if (m_plugin)
        devices = m_plugin;
    const QPointer<CommuNode> node = devices ? devices->getCommuNode(m_deviceIndex) : QPointer<CommuNode>();
    ZKServoNode *servo = node ? node->getServoNode() : nullptr;
    const QPointer<ServoModel> model = servo ? servo->getServoModel() : QPointer<ServoModel>();
    return model ? model->getAxisNum() : 0;
}

void FuncManager::addDeviceFuncAction(int funcName, bool withDock)
{
    if (m_functions.contains(funcName)) {
        qDebug() << "FuncManager::addDeviceFuncAction" << "Error";
        return;
    }
    m_functions.insert(funcName, nullptr);
    m_order.append(funcName);
    if (!withDock)
        return;
    QObject *dockManager = m_plugin ? m_plugin->dockManager() : nullptr;
    QString deviceName;
    if (m_plugin) {
        if (const QPointer<CommuNode> node = m_plugin->getCommuNode(m_deviceIndex))
            deviceName = node->getServoBaseInfo().controllerName;
    }
    auto *cell = new CDockWidgetCell(m_app, this, dockManager, g_FuncInfoMap.value(funcName), m_deviceIndex,
                                     deviceName, E_FuncName(funcName));
    m_cells.insert(funcName, cell);
}

ZKTW::IFunction *FuncManager::getIFunction(int funcName)
{
    const auto it = m_functions.find(funcName);
    if (it == m_functions.end()) {
        qDebug() << "FuncManager::getIFunction" << "Error";
        return nullptr;
    }
    if (!*it && m_plugin) {
        ZKTW::IFunction *function =
            m_plugin->functionRegistry().createDeviceFunction(E_FuncName(funcName), m_deviceIndex, m_app);
        if (function) {
            if (const QPointer<CommuNode> node = m_plugin->getCommuNode(m_deviceIndex))
                connect(node.data(), &CommuNode::signal_commuStateChanged, function,
                        &ZKTW::IFunction::slot_commuStateChanged);
            *it = function;
        }
    }
    return *it;
}

void FuncManager::slot_appTimeout(int)
{
}

void FuncManager::slot_applyOption(QString option)
{
    if (option != QLatin1String("option/app"))
        return;
    ZKapi::IApplication *a = application();
    if (!a)
        return;
    m_commuSwitch->setIcon(a->icon(QStringLiteral("Connect")));
    m_softwareReset->setIcon(a->icon(QStringLiteral("Resetting")));
    m_alarmReset->setIcon(a->icon(QStringLiteral("AlarmClean")));
}
