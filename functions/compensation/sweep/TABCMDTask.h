#pragma once

#include "oscilloscope/model/FftCalc.h"
#include "devicelib/nodes/CommuNode.h"
#include "tasks/core/BaseTaskObj.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QList>
#include <QMap>
#include <QRecursiveMutex>
#include <QSharedPointer>

#include <atomic>
#include <functional>

class QCPGraphData;
class RegisterCell;
template <class DataType>
class QCPDataContainer;
using QCPGraphDataContainer = QCPDataContainer<QCPGraphData>;

// The settings of one frequency sweep, filled by the analysis window.
struct S_SweepSetting
{
    qint32 axis = 0;
    quint32 ctrlMode = 1;       // 1 torque, 2 speed, 3 position (YEC), 4 position (NCT), 5 torque disturbance
    quint32 feedbackCode = 0;   // trace-value code of the recorded signal
    qint32 posLimit = 0;
    quint32 injectPos = 3;      // 0, 2 or 3
    quint32 sampMultiple = 1;   // g
    quint32 beginFreq = 10;     // Hz
    quint32 endFreq = 8000;     // Hz
    qint16 amplitude = 0;
    qint16 offset = 0;
    bool closeUntune = false;
    bool closeEGear = false;
    bool closePosFilter = false;
    qint32 dataLen = 4096;      // N
};

// One axis's sweep: its operation cells, settings and the curves of the last configuration
// and run. `lock` is held by a run for its whole duration and by the window while it copies.
struct S_SweepAxisRecord
{
    enum Cell { Mode, Command, ChannelMask, TraceSlots, TraceFormat, TraceMultiple, TraceLength,
                CtrlMode, PosLimit, RunState, InjectPos, CellCount };
    static const uint CellIndex[CellCount];

    QRecursiveMutex lock;
    RegisterCell *cells[CellCount] = {};
    QList<RegisterCell *> saveList; // always empty
    QSharedPointer<QCPGraphDataContainer> excitation; // key ms, command word
    QSharedPointer<QCPGraphDataContainer> feedback;   // key ms, recorded word
    QSharedPointer<QCPGraphDataContainer> gain;       // key Hz, dB
    QSharedPointer<QCPGraphDataContainer> phase;      // key Hz, degrees
    S_FFTResult excitationFFT;
    S_FFTResult feedbackFFT;
    S_SweepSetting setting;
    // The drive refused a word of the last configuration: the axis has no table to play.
    bool tableRefused = false;
};

// Task 34, the frequency sweep. The window configures it (setSweepConfig, its writes on the
// task manager's worker while the GUI thread serves events) and starts one sweep (startRun), which plays the excitation table in the
// drive's table-run mode, reads the recorded feedback and divides the two spectra. It never
// passes through TaskManager::startTask.
//
// One sweep per device: every axis shares axis 0's trace tables and the trace buffer, so a
// configuration or a start is refused while a sweep is pending or running.
//
// Threads: the object lives in the GUI thread (constructor, setSweepConfig, startRun, the
// collect handler, signal_finished, the stop requests); run() runs on Qt's global thread pool
// and holds the axis record's lock. The clock (pauses and the wait limit) can be replaced for
// tests.
class TABCMDTask : public BaseTaskObj
{
    Q_OBJECT
public:
    struct Clock
    {
        std::function<void(int ms)> sleep;
        std::function<qint64()> nowMs;
    };

    explicit TABCMDTask(const TaskContext &context);
    ~TABCMDTask() override;

    // Empty when the drive took every word of the settings (by its answer, or where an answer
    // was lost, by reading the words back); else "任务正在执行！", a length beyond the 4096-word
    // table (nothing written), for a write the drive refused or did not take
    // "激励功能启动失败 请检查相关寄存器错误！", or, where neither the answer nor the read-back
    // came, "驱动器未应答，激励表是否写入未知！" (a later run of that axis then fails before it
    // writes anything). Empty too when a close deleted the task meanwhile.
    QString setSweepConfig(const S_SweepSetting &s);
    // Empty when a sweep was started, else "任务正在执行！", or the refusal while a transfer holds
    // the drive.
    QString startRun(int axis);
    // The worker; empty on success, else the failure text.
    QString run(int axis);

    // Null for an axis outside the device.
    S_SweepAxisRecord *record(int axis) const { return m_records.value(axis); }
    QMap<int, QString> traceValueNames() const { return m_traceNames; }
    bool isBusy() const { return m_busy.load(); }
    void setClock(const Clock &clock);
    // The base sampling period in microseconds (the drive's SampTime / 10).
    double basePeriodUs() const;

    bool InitAxisKvx() override;
    bool uiCheckRunCondition(int axis, QString &error) override;
    bool uiSetRunConfig(int axis, QString &error) override;
    bool uiSaveRunResult(int axis) override;
    bool taskStartTask(int axis) override;
    bool taskStopTask(int axis) override;
    bool taskRunTask(int axis, int periodMs) override;
    // The sweep runs on the pool, beside the manager's threads: the stop phase ends it with its
    // end sequence (command 0, mode 0), a lost link ends it without a write. An axis that may
    // still hold the sweep's mode (an end the drive did not confirm, a mode found at link-up)
    // is listed too, and the stop phase ends it with the same sequence on the pool.
    QList<int> ownRunAxes() const override;
    void requestOwnRunStop(bool linkLost) override;
    bool waitOwnRun(QDeadlineTimer deadline) override;
    bool adoptHeldMode(int axis, quint32 mode) override;

    // Axes that may still hold the sweep's mode while no run of theirs is running. Any thread.
    QList<int> heldAxes() const;
    // What the drive reports at a link-up, both ways: the axes holding the sweep's mode are
    // held, the others not; read in one frame (GUI thread). False when the read went unanswered:
    // the marks stay as they were.
    bool followDriveModes();
    // How an axis whose end the drive did not confirm is named.
    static QString endUnconfirmedText(int axis);

signals:
    void signal_finished(QString error);

private:
    void collect();
    bool probe(int axis, int ms);
    // One write of the start; one the drive did not answer is settled by reading it back.
    CommuNode::WriteOutcome startWrite(RegisterCell *cell, quint32 value);
    // The end sequence (command 0, mode 0) as end frames, repeated until the drive confirmed
    // it; an axis left unconfirmed while the link is up stays held. True when confirmed.
    bool endRun(int axis);
    // `text`, and the axis named when the end just tried was not confirmed.
    QString ended(int axis, bool confirmed, const QString &text) const;
    void setHeld(int axis, bool held);

    QMap<int, QString> m_traceNames;
    QList<QFuture<QString>> m_pending;
    QFutureWatcher<QString> m_watcher;
    QList<S_SweepAxisRecord *> m_records;
    std::atomic_bool m_busy{false};
    enum Cancel { RunOn, StopWithEnd, StopSilently };
    // Set by the GUI thread, read by the run between its steps.
    std::atomic_int m_cancel{RunOn};
    std::atomic_int m_runAxis{-1};
    // Checks the cancel request in the run: true when the run must end now (after the end
    // sequence, unless the link was lost).
    bool cancelled(int axis);
    // One bit per axis that may hold the sweep's mode.
    std::atomic<quint32> m_held{0};
    // The stop phase's end of held axes without a run (GUI thread).
    QFuture<void> m_ending;
    Clock m_clock;
};
