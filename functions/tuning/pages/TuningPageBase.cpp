/*
 * Looks up the task a page works on and holds back its results while a box or dialog of the page
 * is open. Pages take results on their tick through takeResults; every box and guarded step raises
 * m_modal for its duration, which makes that call return nothing.
 */
#include "functions/tuning/pages/TuningPageBase.h"

#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "app/api/IDeviceManager.h"
#include "devicelib/nodes/CommuNode.h"
#include "tasks/core/BaseTaskObj.h"
#include "tasks/core/TaskManager.h"

#include <QLabel>
#include <QMainWindow>

TuningPageBase::TuningPageBase(uint8_t axis, ZKTW::IFunction *owner, int taskId)
    : BaseAxisFunc(axis, owner, 300)
{
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    // Each lookup falls back to null, so a page can exist without a task and must test task()
    // before using it.
    TaskManager *tasks = devices ? devices->getTaskManager(deviceIndex()) : nullptr;
    m_task = tasks ? tasks->getTask(taskId) : nullptr;
}

TuningPageBase::~TuningPageBase()
{
    // The pointer is null if the widget was already deleted, and deleting null does nothing.
    delete m_widget.data();
}

QList<S_TaskMsg> TuningPageBase::takeResults()
{
    // Returning early leaves the messages with the task for a later tick.
    if (!m_task || m_modal > 0)
        return {};
    return m_task->takeResults(axis);
}

void TuningPageBase::information(const QString &title, const QString &text)
{
    Modal modal(this);
    ZKapi::Dialogs::information(dialogParent(), title, text);
}

void TuningPageBase::critical(const QString &title, const QString &text)
{
    Modal modal(this);
    ZKapi::Dialogs::critical(dialogParent(), title, text);
}

QPointer<CommuNode> TuningPageBase::commuNode() const
{
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    return devices ? devices->getCommuNode(deviceIndex()) : QPointer<CommuNode>();
}

void TuningPageBase::showState(const QMap<int, QLabel *> &labels, int state) const
{
    for (auto it = labels.cbegin(); it != labels.cend(); ++it)
        it.value()->setStyleSheet(labelStyleSheet(it.key() == state));
}

void TuningPageBase::adaptLabels(const QMap<int, QLabel *> &labels) const
{
    for (QLabel *label : labels)
        adaptLabelColor(label);
}

QWidget *TuningPageBase::dialogParent() const
{
    ZKapi::IApplication *a = application();
    return a ? a->mainWindow() : nullptr;
}
