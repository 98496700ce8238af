#include "functions/jog/curadj/CurAdjFunc.h"

#include "device/model/DeviceModel.h"
#include "device/widgets/BaseMutiAxisWidget.h"
#include "devicelib/registers/ServoModel.h"
#include "functions/jog/curadj/CurAdjAxisFunc.h"

CurAdjFunc::CurAdjFunc(int deviceIndex, QObject *app) : ZKTW::IFunction(deviceIndex, app)
{
    const DeviceModel *model = getDeviceModel();
    const int axes = model && model->servoModel ? model->servoModel->getAxisNum() : 0;
    QList<QWidget *> panels;
    for (int a = 0; a < axes; ++a) {
        auto *axis = new CurAdjAxisFunc(uint8_t(a), this);
        m_axes << axis;
        panels << axis->widget();
    }
    m_widget = new BaseMutiAxisWidget(nullptr, panels, false, nullptr);
    m_widget->setTheme(currentTheme());
}

CurAdjFunc::~CurAdjFunc()
{
    qDeleteAll(m_axes);
    m_axes.clear();
    delete m_widget;
}

S_FuncInfo CurAdjFunc::info()
{
    return g_FuncInfoMap.value(FuncName_CurAdj);
}

QPointer<QWidget> CurAdjFunc::widget()
{
    return m_widget;
}

void CurAdjFunc::applyOption(QString option)
{
    Q_UNUSED(option)
}

void CurAdjFunc::slot_commuStateChanged(int commuState)
{
    Q_UNUSED(commuState)
}

void CurAdjFunc::slot_appTimeout(int ms)
{
    Q_UNUSED(ms)
}
