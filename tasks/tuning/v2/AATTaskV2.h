#pragma once

#include "msgbus/Handles.h"
#include "tasks/operation/OperationTask.h"
#include "tasks/tuning/v2/AATMessages.h"

#include <QVector>

#include <atomic>

namespace V2 {

// One axis of the second-generation auto-tuning: its lock and the values read at the last
// start (kept for the next start's message when a read fails; 0 before any read).
struct S_AATAxisV2
{
    std::unique_ptr<OperationTask::AxisLock> lock = std::make_unique<OperationTask::AxisLock>();
    QVector<int> startValues = QVector<int>(14, 0); // in the order of the start reads
    // Monotonic ns of the current start; requests sent before it are stale.
    std::atomic<std::int64_t> startStampNs{0};
};

// What the page reaches of an axis: its two topics and its service.
struct S_AATHandles
{
    std::shared_ptr<QMsgSchedule::TopicHandle<Topic_AAT_Init>> initTopic;
    std::shared_ptr<QMsgSchedule::TopicHandle<Topic_AAT_Monitor>> monitorTopic;
    std::shared_ptr<QMsgSchedule::ServiceHandle<Srv_AAT_Set, QString>> setService;
};

// Second-generation auto-tuning (drives whose firmware word is above 0x4B150000). Mode 0 is
// task 21 (the drive moves the motor itself, operation mode 0x1201, channel A); any other mode
// is task 22 (motion from the host controller, 0x1202, channel B, yet its mode also goes to
// operation register 0). No command or result queues: the page talks to it over the task's
// own message bus, per axis "Topic_Init_N", "Topic_Monitor_N" and "Service_Set_N". Every
// register is accessed alone, waited, priority 1, 5000 ms.
//
// A start request is served only while its axis runs and when it was sent after that axis's
// current start; any other one is timed out without a write, so the drive never starts tuning
// (task 21 moves the motor) on settings left over from an earlier run. A start the drive took
// is answered done at once (empty text), however long its writes took.
//
// Threads: constructed, started, stopped and checked in the GUI thread (start, stop and the
// check take the axis lock); the run step runs on the channel thread without the axis lock
// and pumps the bus, so the service handler of any axis runs there under the bus's service
// lock. The console delivers to the page in the GUI thread.
class AATTask : public OperationTask
{
    Q_OBJECT
public:
    static constexpr quint32 kModeNoHost = 0x1201;
    static constexpr quint32 kModeHost = 0x1202;
    static constexpr int kPeriodMs = 500;
    static constexpr int kEnterWaitMs = 100;
    static constexpr int kStopRequestWaitMs = 500;
    static constexpr int kStopWaitMs = 50;

    // Op registers
    static constexpr int kOpMode = 0x000;
    static constexpr int kOpCommand = 0x001;
    static constexpr int kOpInertiaReported = 0x090;
    static constexpr int kOpTuningMode = 0x091;
    static constexpr int kOpMechanism = 0x095;
    static constexpr int kOpRangeMax = 0x098;
    static constexpr int kOpRangeMin = 0x099;
    static constexpr int kOpInertia = 0x09A;
    static constexpr int kOpStart = 0x09B;
    // Mon registers
    static constexpr int kMonProgress = 0x094;
    static constexpr int kMonStartInfo = 0x705; // 4 bytes
    // Pn registers
    static constexpr int kPnDistance = 0x6B2;
    static constexpr int kPnGainLevel = 0x6B3;
    static constexpr int kPnInertiaLevel = 0x6B4;
    static constexpr int kPnPositioningLevel = 0x6B5;
    static constexpr int kPnGainSave = 0x6B6;
    static constexpr int kPnReserved = 0x6B7;
    static constexpr int kPnExtra = 0xF03;

    AATTask(const TaskContext &context, int mode);
    ~AATTask() override;

    int mode() const { return m_mode; }
    quint32 operationMode() const { return m_mode == 0 ? kModeNoHost : kModeHost; }
    const std::shared_ptr<QMsgSchedule::Console> &console() const { return m_console; }
    // Empty handles outside 0..n-1.
    S_AATHandles handles(int axis) const;

    // (area, index) of the fourteen start reads, in order.
    QList<QPair<int, int>> startReads() const;

    bool InitAxisKvx() override;
    bool uiCheckRunCondition(int axis, QString &error) override;
    bool taskStartTask(int axis) override;
    bool taskRunTask(int axis, int periodMs) override;
    bool taskStopTask(int axis) override;

    // The service handler of an axis (run by the pump).
    void onSrvAATSet(int axis, std::shared_ptr<QMsgSchedule::ServiceContext> context,
                     std::shared_ptr<const Srv_AAT_Set> request);

private:
    bool read(int axis, int area, int index, int *out) const;
    bool write(int axis, int area, int index, int value) const;
    // Whether a request of the axis may be served: the axis runs and it was sent after its start.
    bool fresh(int axis, const QMsgSchedule::ServiceContext &context);
    void respond(int axis, const std::shared_ptr<QMsgSchedule::ServiceContext> &context, const QString &text);

    const int m_mode;
    std::shared_ptr<QMsgSchedule::Console> m_console;
    std::vector<std::unique_ptr<S_AATAxisV2>> m_axes;
    std::vector<S_AATHandles> m_handles;
};

} // namespace V2
