#pragma once

// The tuning tasks of one device against the simulated drive: the operation rig (write and
// read refusals) with the drive's tuning scripts and the tuning tasks registered.

#include "tasks/tuning/TuningTasks.h"
#include "tests/support/SimTuning.h"
#include "tests/support/SimAutoTuning.h"
#include "tests/tasks/OperationRig.h"

#include <QDialog>
#include <QGroupBox>

struct TuningRig : OperationRig
{
    std::shared_ptr<SimTuning> tuning;
    std::shared_ptr<SimAutoTuning> autoTuning = std::make_shared<SimAutoTuning>();

    explicit TuningRig(int axes = 2) : OperationRig(axes)
    {
        tuning = std::make_shared<SimTuning>(*drive);
        drive->addBehaviour(tuning);
        drive->addBehaviour(autoTuning);
        TuningTasks::registerTasks(registry);
    }

    bool startTuning()
    {
        if (!start())
            return false;
        for (int id : {Task_Rigidity, Task_MFC, Task_VMonitor, Task_AdvTuningNoHost, Task_AdvTuningHost, Task_OneParamTuning})
            if (BaseTaskObj *t = manager->getTask(id))
                states.follow(t);
        return true;
    }

    quint32 pn(int axis, int index) const { return drive->value(axis, RegArea_Pn, index); }
};

namespace tuningrig {

// Results as "type:value, ...".
inline QString describe(const QList<S_TaskMsg> &list)
{
    QStringList parts;
    for (const S_TaskMsg &m : list)
        parts << QStringLiteral("%1:%2").arg(m.type).arg(m.value.toString());
    return parts.join(QStringLiteral(", "));
}

// The register rows of a run-condition dialog.
inline int conditionRows(QDialog *dialog)
{
    int rows = 0;
    for (QGroupBox *box : dialog->findChildren<QGroupBox *>())
        if (box->title().startsWith(QStringLiteral("Pn0x")))
            ++rows;
    return rows;
}

} // namespace tuningrig
