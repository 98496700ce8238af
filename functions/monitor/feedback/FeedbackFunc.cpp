#include "functions/monitor/feedback/FeedbackFunc.h"

#include "app/api/IApplication.h"
#include "app/api/IDeviceManager.h"
#include "device/model/DeviceModel.h"
#include "device/widgets/BaseMutiAxisWidget.h"
#include "devicelib/registers/ServoModel.h"
#include "functions/monitor/feedback/FeedbackAxisFunc.h"

FeedbackFunc::FeedbackFunc(int deviceIndex, QObject *app) : ZKTW::IFunction(deviceIndex, app)
{
    leaveTick(); // its tick slot does nothing
    DeviceModel *model = getDeviceModel();
    const int axes = model && model->servoModel ? model->servoModel->getAxisNum() : 1;
    QList<QWidget *> widgets;
    for (int axis = 0; axis < axes; ++axis) {
        auto *panel = new FeedbackAxisFunc(uint8_t(axis), this);
        m_panels.append(panel);
        widgets.append(panel->widget());
    }
    m_top = new BaseMutiAxisWidget(nullptr, widgets, false, nullptr);
    m_top->setTheme(currentTheme());
}

FeedbackFunc::~FeedbackFunc()
{
    // The panels own their widgets, which the multi-axis widget holds: panels go first, so
    // the multi-axis widget never deletes a panel's widget a second time.
    qDeleteAll(m_panels);
    m_panels.clear();
    delete m_top;
}

S_FuncInfo FeedbackFunc::info()
{
    return g_FuncInfoMap.value(FuncName_Feedback);
}

QPointer<QWidget> FeedbackFunc::widget()
{
    return m_top;
}

void FeedbackFunc::applyOption(QString option)
{
    // The axis buttons and titles carry the theme in their own style sheets.
    if (option == QLatin1String("option/app") && m_top)
        m_top->setTheme(currentTheme());
}

void FeedbackFunc::slot_commuStateChanged(int) {}

void FeedbackFunc::slot_appTimeout(int) {}
