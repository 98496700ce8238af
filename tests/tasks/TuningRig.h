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

// Runs `probe` once, in the driver's thread, when the drive is asked for one register: a step
// of the task that holds its axis lock around that read is caught with the lock held.
class ReadProbe : public SimBehaviour
{
public:
    ReadProbe(int axis, int index, std::function<void()> probe) : m_axis(axis), m_index(index), m_probe(std::move(probe)) {}
    bool readRegister(SimDrive &, int axis, int area, int index, quint32 &) override
    {
        if (m_probe && axis == m_axis && index == m_index && (area == RegArea_Pn || area == RegArea_PnEEPROM)) {
            const std::function<void()> probe = std::move(m_probe);
            m_probe = nullptr;
            probe();
        }
        return false;
    }

private:
    int m_axis, m_index;
    std::function<void()> m_probe;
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

// The results the task gave for an axis so far, gathered in `all` over calls: waited on until
// they are the expected ones, as the task may add its last one just after its new state shows.
inline QString resultsSoFar(BaseTaskObj *task, int axis, QList<S_TaskMsg> &all)
{
    all << task->takeResults(axis);
    return describe(all);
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
