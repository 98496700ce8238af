#pragma once

// A drive with its trace recording and the device's task manager with the trace tasks, on
// the simulated bus. GUI thread.

#include "devicelib/protocol/MemobusProtocol.h"
#include "devicelib/records/DriveTaskTable.h"
#include "devicelib/records/TraceFormat.h"
#include "oscilloscope/trace/OscilloscopeTasks.h"
#include "oscilloscope/trace/TraceTask.h"
#include "oscilloscope/trace/TriggerTraceTask.h"
#include "tasks/core/TaskManager.h"
#include "tasks/core/TaskRegistry.h"
#include "tests/support/NodeRig.h"

#include <QtTest>

// Collects the batches and states of a trace task in the thread it lives in.
class TraceRecorder : public QObject
{
    Q_OBJECT
public:
    QList<S_TraceOriData> batches;
    QList<int> states;

    void follow(TraceTaskBase *task)
    {
        connect(task, &TraceTaskBase::signal_traceOriData, this, &TraceRecorder::batch);
        connect(task, &BaseTaskObj::signal_stateChanged, this, &TraceRecorder::state);
    }
    int samples() const
    {
        int n = 0;
        for (const S_TraceOriData &b : batches)
            n += b.time.size();
        return n;
    }
    QVector<double> times() const
    {
        QVector<double> t;
        for (const S_TraceOriData &b : batches)
            t += b.time;
        return t;
    }
    QVector<double> values(int slot) const
    {
        QVector<double> v;
        for (const S_TraceOriData &b : batches)
            v += b.values[slot];
        return v;
    }

public slots:
    void batch(const S_TraceOriData &b) { batches.append(b); }
    void state(int, int, int s) { states.append(s); }
};

struct TraceRig
{
    NodeRig node;
    std::shared_ptr<SimDrive> drive;
    std::shared_ptr<SimTraceBuffer> buffer;
    TaskRegistry registry;
    std::unique_ptr<TaskManager> manager;

    // A drive of `axes` axes whose base sampling period is `sampTime` (0.1 us) and whose trace
    // buffer holds `bufferWords` words, online, with the device's task manager; plugged at
    // `ports` on USB bus 1 (SimDriveBus::setPlace), without a place when empty.
    explicit TraceRig(int axes = 1, quint16 sampTime = 625, quint16 bufferWords = 0x4000,
                      const QList<quint8> &ports = {})
        : node(axes)
    {
        drive = rig::plugDrive(*node.harness, QStringLiteral("SN-TRACE"), axes, &buffer, false);
        drive->setValue(0, RegArea_Op, 0x104, sampTime);
        drive->setValue(0, RegArea_Op, 0x10B, bufferWords);
        if (!ports.isEmpty())
            node.harness->bus()->setPlace(drive.get(), 1, ports);
        OscilloscopeTasks::registerTasks(registry);
        TaskDeviceParts parts;
        parts.commuNode = node.commu;
        parts.servoModel = node.model();
        manager.reset(new TaskManager(0, nullptr, parts, registry));
        node.harness->bus()->plug(drive);
    }

    ~TraceRig()
    {
        manager.reset();
        drive.reset();
    }

    bool online() { return rig::waitOnline(node.commu); }
    TraceTask *trace() const { return qobject_cast<TraceTask *>(manager->getTask(Task_ContinuousTrace)); }
    TriggerTraceTask *trigger() const { return qobject_cast<TriggerTraceTask *>(manager->getTask(Task_TriggerTrace)); }
};

namespace tracerig {

// A setting of `slotCount` slots on axis 0: value slot i traces register 0x10 + i, IO slot i
// bit i.
inline S_TraceSetting setting(int slotCount, int dataLength, int uploadFormat, int ringWords, quint16 sampTime = 625,
                              int multiple = 8)
{
    S_TraceSetting s;
    s.TrcChNum = qint16(slotCount);
    s.DataLength = dataLength;
    s.UploadFormat = uploadFormat;
    s.TrcBuffSize = qint16(quint16(ringWords));
    s.SampTime = qint16(sampTime);
    s.SampMultiple = qint16(multiple);
    for (int i = 0; i < 16; ++i) {
        s.ValChIndex[i] = qint16(0x10 + i);
        s.IoChIndex[i] = qint16(i);
    }
    return s;
}

// Trace-area reads the drive logged from frame `from` on: (word position in slot 0, words).
inline QList<QPair<int, int>> slotZeroReads(const SimDrive &drive, int from, int ringWords)
{
    QList<QPair<int, int>> out;
    const QList<SimRequest> log = drive.frameLog();
    for (int i = from; i < log.size(); ++i) {
        const SimRequest &r = log.at(i);
        quint8 axis = 0;
        uint area = 0;
        int index = 0;
        if (r.subFunction != 1 || r.busAddrs.isEmpty() || !DecodeVirtualAddr(r.busAddrs.first(), axis, area, index)
            || area != RegArea_Trace || index >= ringWords)
            continue;
        out.append({index, r.count});
    }
    return out;
}

// The operation registers written from frame `from` on, in order, as (index, value).
inline QList<QPair<int, quint32>> opWrites(const SimDrive &drive, int from)
{
    QList<QPair<int, quint32>> out;
    const QList<SimRequest> log = drive.frameLog();
    for (int i = from; i < log.size(); ++i) {
        const SimRequest &r = log.at(i);
        if (r.function != 0x42 || (r.subFunction != 2 && r.subFunction != 4))
            continue;
        const bool consecutive = r.subFunction == 2;
        for (int k = 0; k < r.values.size(); ++k) {
            quint8 axis = 0;
            uint area = 0;
            int index = 0;
            if (DecodeVirtualAddr(r.busAddrs.value(consecutive ? 0 : k), axis, area, index) && area == RegArea_Op)
                out.append({index + (consecutive ? k : 0), r.values.at(k)});
        }
    }
    return out;
}

// A filter for the drive's faults: writes of `value` to operation register `index`.
inline std::function<bool(const SimRequest &)> writeOf(int index, qint64 value = -1)
{
    return [index, value](const SimRequest &r) {
        if (r.subFunction != 2 && r.subFunction != 4)
            return false;
        quint8 axis = 0;
        uint area = 0;
        int first = 0;
        if (r.busAddrs.isEmpty() || !DecodeVirtualAddr(r.busAddrs.first(), axis, area, first) || area != RegArea_Op
            || first != index)
            return false;
        return value < 0 || (!r.values.isEmpty() && r.values.first() == quint32(value));
    };
}

// Reads (consecutive or listed) whose first register is operation register `index`.
inline std::function<bool(const SimRequest &)> readOf(int index)
{
    return [index](const SimRequest &r) {
        if (r.subFunction != 1 && r.subFunction != 3)
            return false;
        quint8 axis = 0;
        uint area = 0;
        int first = 0;
        return !r.busAddrs.isEmpty() && DecodeVirtualAddr(r.busAddrs.first(), axis, area, first)
               && area == RegArea_Op && first == index;
    };
}

inline bool isTraceRead(const SimRequest &r)
{
    quint8 axis = 0;
    uint area = 0;
    int index = 0;
    return r.subFunction == 1 && !r.busAddrs.isEmpty() && DecodeVirtualAddr(r.busAddrs.first(), axis, area, index)
           && area == RegArea_Trace;
}

} // namespace tracerig
