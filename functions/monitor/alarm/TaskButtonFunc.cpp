/*
 * Builds a window of one-button panes, one per drive axis, and routes each click to the concrete
 * window. build() asks the servo model for the axis count, makes a TaskButtonAxisFunc for each
 * axis and hands their widgets to one multi-axis widget; a click then ends in the virtual run()
 * with the axis number. Code there can fetch its task through task() and parent its message boxes
 * on dialogParent(), both of which may return null.
 */
#include "functions/monitor/alarm/TaskButtonFunc.h"

#include "app/api/IApplication.h"
#include "device/model/DeviceModel.h"
#include "device/widgets/BaseMutiAxisWidget.h"
#include "devicelib/registers/ServoModel.h"
#include "functions/monitor/common/DeviceParts.h"
#include "tasks/core/TaskManager.h"

#include <QGridLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QSpacerItem>

namespace {
constexpr int kAxisPeriodMs = 300;
}

TaskButtonAxisFunc::TaskButtonAxisFunc(uint8_t axis_, ZKTW::IFunction *owner_, const QString &caption)
    : BaseAxisFunc(axis_, owner_, kAxisPeriodMs), m_pane(new QWidget)
{
    m_pane->setWindowTitle(QStringLiteral("Form"));
    QFont font = m_pane->font();
    font.setPointSize(12);
    m_pane->setFont(font);
    auto *grid = new QGridLayout(m_pane);
    pushButton = new QPushButton(caption, m_pane);
    pushButton->setObjectName(QStringLiteral("pushButton"));
    pushButton->setMinimumHeight(40);
    grid->addWidget(pushButton, 0, 0);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 1);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 0);
}

TaskButtonAxisFunc::~TaskButtonAxisFunc()
{
    // The pane may already sit in the multi-axis widget; it is deleted here, before that one.
    delete m_pane;
}

TaskButtonFunc::TaskButtonFunc(int deviceIndex, QObject *app) : ZKTW::IFunction(deviceIndex, app) {}

TaskButtonFunc::~TaskButtonFunc()
{
    // The axis functions go first because they delete their panes; a deleted child leaves its Qt
    // parent, so m_widget does not delete it a second time.
    qDeleteAll(m_axes);
    m_axes.clear();
    delete m_widget;
}

void TaskButtonFunc::build(const QString &caption)
{
    DeviceModel *model = getDeviceModel();
    // Without a device model or servo model the count is 0, and the window is built with no panes.
    const int axes = model && model->servoModel ? model->servoModel->getAxisNum() : 0;
    QList<QWidget *> panes;
    for (int a = 0; a < axes; ++a) {
        auto *f = new TaskButtonAxisFunc(uint8_t(a), this, caption);
        // The axis is captured by value, since the loop variable is gone when the click comes.
        connect(f->pushButton, &QPushButton::clicked, this, [this, a] { run(a); });
        m_axes << f;
        panes << f->widget();
    }
    m_widget = new BaseMutiAxisWidget(nullptr, panes, false, nullptr);
    m_widget->setTheme(currentTheme());
}

void TaskButtonFunc::applyOption(QString option)
{
    if (option == QLatin1String("option/app") && m_widget)
        m_widget->setTheme(currentTheme());
}

QPointer<QWidget> TaskButtonFunc::widget()
{
    return m_widget;
}

BaseTaskObj *TaskButtonFunc::task(int taskId) const
{
    TaskManager *tasks = DeviceParts::taskManager(this);
    return tasks ? tasks->getTask(taskId) : nullptr;
}

QWidget *TaskButtonFunc::dialogParent() const
{
    ZKapi::IApplication *a = application();
    return a ? a->mainWindow() : nullptr;
}
