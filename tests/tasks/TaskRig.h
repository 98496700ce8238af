#pragma once

// A device's task manager against the simulated drive: a node on the simulated bus, a drive
// with operation registers, a registry with the monitor task and probe tasks, and the manager.

#include "devicelib/records/DriveTaskTable.h"
#include "tasks/core/BaseTaskObj.h"
#include "tasks/core/TaskManager.h"
#include "tasks/core/TaskRegistry.h"
#include "tasks/monitor/MonitorTasks.h"
#include "tasks/monitor/WatchTask.h"
#include "tests/support/NodeRig.h"
#include "tests/support/SimOperation.h"

#include <QMutex>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <mutex>

// A stand-in for the drive operation tasks: its start writes the operation mode of its table
// row (waited), every run step sends a direction command (not waited) and takes the commands
// queued for it, and its stop writes mode 0 (waited). Counts every call.
class ProbeTask : public PlainTaskObj
{
    Q_OBJECT
public:
    ProbeTask(const TaskContext &c, int id, int periodMs = 100) : PlainTaskObj(c, id, periodMs) {}

    std::atomic_int starts{0};
    std::atomic_int stops{0};
    std::atomic_int runs{0};
    std::atomic_bool startResult{true};
    std::atomic_int firstStepMs{0}; // the first run step takes this long

    QList<S_TaskMsg> taken()
    {
        std::lock_guard<std::mutex> lock(takenLock);
        return m_taken;
    }

    bool taskStartTask(int axis) override
    {
        ++starts;
        write(axis, 0, quint32(g_DriveTaskMap.value(taskId()).cmdCode), true);
        setState(axis, 1);
        return startResult.load();
    }
    bool taskStopTask(int axis) override
    {
        ++stops;
        write(axis, 0, 0, true);
        setState(axis, 0);
        return true;
    }
    bool taskRunTask(int axis, int) override
    {
        if (runs.fetch_add(1) == 0 && firstStepMs.load() > 0)
            QThread::msleep(ulong(firstStepMs.load()));
        const QList<S_TaskMsg> msgs = takeAllCommands(axis);
        {
            std::lock_guard<std::mutex> lock(takenLock);
            m_taken += msgs;
        }
        write(axis, 1, 2, false);
        return false;
    }

private:
    void write(int axis, int index, quint32 value, bool wait)
    {
        CommuNode *node = commuNode().data();
        const int a = axis < 0 ? 0 : axis;
        if (!node)
            return;
        if (wait)
            node->WriteOneParmBlock(VirtualAddrCell(quint8(a), RegArea_Op, index, 2), {value}, 2,
                                    CommuIF::DFPriority_Normal, 5000);
        else
            node->WriteOneParam(quint8(a), RegArea_Op, uint(index), value, false, 0, CommuIF::DFPriority_Normal, 5000);
    }

    std::mutex takenLock;
    QList<S_TaskMsg> m_taken;
};

// Records task state signals in the GUI thread, wherever they were emitted.
class TaskStateRecorder : public QObject
{
    Q_OBJECT
public:
    struct Entry
    {
        int axis, task, state;
        bool operator==(const Entry &o) const { return axis == o.axis && task == o.task && state == o.state; }
    };
    QList<Entry> entries;

    void follow(BaseTaskObj *task)
    {
        connect(task, &BaseTaskObj::signal_stateChanged, this, &TaskStateRecorder::record, Qt::QueuedConnection);
    }
    int count(int axis, int task, int state) const { return entries.count(Entry{axis, task, state}); }

public slots:
    void record(int axis, int task, int state) { entries.append({axis, task, state}); }
};

struct TaskRig
{
    NodeRig node;
    std::shared_ptr<SimDrive> drive;
    std::shared_ptr<SimOperation> op;
    TaskRegistry registry;
    std::unique_ptr<TaskManager> manager;
    QList<quint32> visible;

    explicit TaskRig(int axes = 2, quint32 firmware = 0x4B150000u) : node(axes)
    {
        drive = rig::plugDrive(*node.harness, QStringLiteral("SN-TASK"), axes, nullptr, false);
        drive->setValue(0, RegArea_Info, 5, firmware);
        op = std::make_shared<SimOperation>(drive, node.harness->bus());
        drive->addBehaviour(op);
        MonitorTasks::registerTasks(registry);
    }

    ~TaskRig()
    {
        manager.reset();
        drive.reset();
    }

    // Registers a probe task under each id.
    void addProbes(const QList<int> &ids, int periodMs = 100)
    {
        for (int id : ids)
            registry.add(id, [id, periodMs](const TaskContext &c) { return new ProbeTask(c, id, periodMs); });
    }

    void build()
    {
        TaskDeviceParts parts;
        parts.commuNode = node.commu;
        parts.servoModel = node.model();
        const QList<quint32> *pn = &visible;
        parts.visiblePnIndexes = [pn] { return *pn; };
        manager.reset(new TaskManager(0, nullptr, parts, registry));
    }

    bool plugAndWaitOnline()
    {
        node.harness->bus()->plug(drive);
        return rig::waitOnline(node.commu);
    }

    // Returns once every request queued on the link before it has gone to the drive: a read at
    // the lowest priority, waited for, leaves after all of them.
    bool flushLink()
    {
        int value = 0;
        return node.commu
            && node.commu->ReadOneParamBlock(VirtualAddrCell(0, RegArea_Pn, 0x100), &value, CommuIF::DFPriority_Low,
                                             30000);
    }

    // Manager first, then the drive comes online, as in a project.
    bool start()
    {
        build();
        return plugAndWaitOnline();
    }

    ProbeTask *probe(int id) const { return qobject_cast<ProbeTask *>(manager->getTask(id)); }
    WatchTask *watch() const { return qobject_cast<WatchTask *>(manager->getTask(Task_Monitor)); }

    S_TaskThreadState channel(int axis, bool b = false) const
    {
        const S_TaskManagerState s = manager->getThreadStates();
        return b ? s.channelB.value(axis) : s.channelA.value(axis);
    }
};

namespace taskrig {

struct OpWrite
{
    int axis;
    int index;
    quint32 value;
    bool operator==(const OpWrite &o) const { return axis == o.axis && index == o.index && value == o.value; }
};

// Whether the drive received any register write from frame `from` on.
inline bool anyWriteSince(const SimDrive &drive, int from)
{
    const QList<SimAccess> all = drive.accessesSince(from);
    return std::any_of(all.begin(), all.end(), [](const SimAccess &a) { return a.write; });
}

// The operation-register writes the drive received from frame `from` on, in order.
inline QList<OpWrite> opWritesSince(const SimDrive &drive, int from)
{
    QList<OpWrite> out;
    for (const SimAccess &a : drive.accessesSince(from)) {
        if (a.write && a.area == RegArea_Op)
            out.append({a.axis, a.index, a.value});
    }
    return out;
}

inline QString describe(const OpWrite &w)
{
    return QStringLiteral("axis %1 op %2 := 0x%3").arg(w.axis).arg(w.index).arg(w.value, 0, 16);
}

// Found by QtTest through argument-dependent lookup.
inline char *toString(const OpWrite &w)
{
    return QTest::toString(describe(w));
}

inline char *toString(const QList<OpWrite> &list)
{
    QStringList parts;
    for (const OpWrite &w : list)
        parts.append(describe(w));
    return QTest::toString(parts.join(QStringLiteral("; ")));
}

} // namespace taskrig

Q_DECLARE_METATYPE(QList<taskrig::OpWrite>)
