#pragma once

#include "tasks/operation/OperationTask.h"

#include <array>

// The copy of an axis's program jog settings handed to windows.
struct S_ProgJogConfig
{
    int state = 0;
    int mode = 0;      // Pn 0x530
    int distance = 0;  // Pn 0x531
    int speed = 0;     // Pn 0x533
    int accTime = 0;   // Pn 0x534
    int waitTime = 0;  // Pn 0x535
    int moveCount = 0; // Pn 0x536
};

// One axis of the program jog: status and parameter cells, the state mirror and the last
// parameter values (same order as the cells).
struct S_ProgJogAxisRecord : OperationAxis
{
    RegisterCell *runStatusCell = nullptr;
    std::array<RegisterCell *, 6> paramCells{};
    int state = 0;
    std::array<int, 6> config{};
};

// Program jog (task 4, mode 0x1004): the drive moves the motor by the pattern of six Pn
// parameters. The task writes them for the window, enables the axis, starts and stops runs
// on command (0 run, 1 stop) and follows the drive's program jog status (operation register
// 49) in its states: 0 idle, 5 enabled, 1 running, 2 run finished, 3 error. A start the drive
// refuses puts command 0 and mode 0 back and answers false (no thread, the channel stays free).
//
// Threads: the configuration write and the start's writes and 1000 ms settling wait run on
// the task manager's worker, getConfig, the stop's call, the ui steps and slot_reflashConfig in
// the GUI thread, the run step on the channel A thread; all use the recursive axis lock with
// the short time limits below.
class ProgJogTask : public AxisTask<S_ProgJogAxisRecord>
{
    Q_OBJECT
public:
    static constexpr quint32 kMode = 0x1004;
    static constexpr int kStatusRegister = 49; // operation register
    static const std::array<int, 6> &paramRegisters();

    explicit ProgJogTask(const TaskContext &context);

    // Asks for the six parameters once; the answers refresh the copy (signal_reflashConfig).
    void readConfig(int axis);
    // Writes the six parameters to EEPROM; true when the drive took them: it answered the
    // write, or, its answer lost, the registers read back hold the values. `unknown`, when
    // given, tells a false whose read-back went unanswered too (the drive may hold them).
    // Any thread; a window calls it on the task manager's worker.
    bool writeConfig(int axis, int distance, ushort speed, ushort accTime, ushort waitTime, ushort moveCount,
                     ushort mode, bool *unknown = nullptr);
    // The state and last parameters of the axis; all zeros (ok false) when the lock is busy.
    S_ProgJogConfig getConfig(int axis, bool *ok = nullptr);

    bool InitAxisKvx() override;
    bool uiCheckRunCondition(int axis, QString &error) override;
    bool uiSetRunConfig(int axis, QString &error) override;
    bool taskStartTask(int axis) override;
    // The start's writes and settling wait touch what the stop touches: on the manager's worker.
    bool startsOffGuiThread() const override { return true; }
    bool taskStopTask(int axis) override;
    // The stop step's writes (command 0 twice, then mode 0 twice); then idle.
    QList<PhaseStep> stopPhaseWrites(int axis) override;
    bool stopPhaseEnd(int axis, bool confirmed) override;
    bool taskRunTask(int axis, int periodMs) override;
    // The program jog mode left on the drive shows as enabled (5): its off button stops it.
    bool adoptHeldMode(int axis, quint32 mode) override;

signals:
    void signal_reflashConfig(int axis);

public slots:
    // Connected to the parameter cells: copies the axis's values, then announces them.
    void slot_reflashConfig();

private:
    using Axis = S_ProgJogAxisRecord;
    bool valid(int axis) const { return axisAt(axis) != nullptr; }
    void setAxisState(int axis, int state);
    quint32 runCode(const Axis &a) const;
    QList<RegisterCell *> params(const Axis &a) const;
    bool tryPassLock(int axis, const char *what);
};
