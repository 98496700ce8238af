#pragma once

#include "tasks/tuning/TuningTask.h"

// What the one-parameter page reads of one axis; copied out whole.
struct S_OneTunningStatus
{
    int state = 0;
    int notchStatus3 = 0; // operation 0x054 bits 12-15
    int notchStage2 = 0;  // bits 8-11: 0 not done, 1 set, 2 failed
    int notchStage1 = 0;  // bits 4-7
    int notchDetect = 0;  // bits 0-3: 0 none, 1 detecting, 2 not settable, 3 error
    int typeADetect = 0;  // operation 0x055 bits 0-3
    int typeAResult = 0;  // bits 4-7
    int endMark = 0;      // 6 after the drive ended with completion code 2
    int endCode = 0;      // operation 0x053 as last read
    int modeMin = 0;
    int modeMax = 3;
    int tuningMode = 0; // operation 0x050 bits 0-3: 1 one level, else two
    QString modeText;
    QString op95Text;
    QString pn408Text;
    QString controlText; // "PI控制", "IP控制" or "??"
    QString gainText;    // "第一增益", "第二增益" or "??"
    int level1 = 1;
    int level2 = 1;
};

// One axis of the one-parameter tuning.
struct S_OneTunningAxis : OperationAxis
{
    RegisterCell *modeSelect = nullptr; // operation 0x050
    RegisterCell *level1Cell = nullptr; // operation 0x051
    RegisterCell *level2Cell = nullptr; // operation 0x052
    RegisterCell *endCell = nullptr;    // operation 0x053
    RegisterCell *notchCell = nullptr;  // operation 0x054
    RegisterCell *aTypeCell = nullptr;  // operation 0x055
    RegisterCell *op095 = nullptr;
    RegisterCell *pn000 = nullptr;
    RegisterCell *pn00C = nullptr;
    RegisterCell *pn170 = nullptr;
    RegisterCell *pn10B = nullptr;
    RegisterCell *pn103 = nullptr;
    RegisterCell *pn408 = nullptr;
    RegisterCell *pn460 = nullptr;
    RegisterCell *mon01D = nullptr;
    QList<RegisterCell *> resultCells; // the 24 tuned parameters
    quint32 level1Cmd = 1;
    quint32 level2Cmd = 1;
    S_OneTunningStatus status;
};

// One-parameter tuning (task 23, mode 0x1203, channel B). Commands, one per run step and only
// in states 1 and 4: 0 vibration detection, 1 gain setting, 2 / 3 the two levels. Results:
// 0 / 1 whether the cycle started, 4 configuration done, 5 false when the drive ended a cycle
// without results (Op 0x053 = 2; the task goes back to waiting). States: 0 idle, 1 waiting,
// 2 detecting, 3 setting gains, 4 finished.
//
// Threads: the ui steps, start, stop and getTunningStatus in the GUI thread, the run step on
// the channel thread; each axis record has one recursive lock.
class OneTunningTask : public TuningTask<S_OneTunningAxis>
{
    Q_OBJECT
public:
    static constexpr quint32 kMode = 0x1203;
    explicit OneTunningTask(const TaskContext &context);

    // A copy of the axis's status, the lock tried for 10 ms; the default record when missed.
    S_OneTunningStatus getTunningStatus(int axis, bool *ok = nullptr);
    static QString controlText(quint32 pn10B);
    static QString gainText(quint32 mon01D);

    bool InitAxisKvx() override;
    bool uiCheckRunCondition(int axis, QString &error) override;
    bool uiSetRunConfig(int axis, QString &error) override;
    bool uiSaveRunResult(int axis) override;
    bool taskStartTask(int axis) override;
    bool taskStopTask(int axis) override;
    // Idle once the mode write was confirmed; the status record back to its start.
    void afterStopWrites(int axis, S_OneTunningAxis &a, bool modeLeft) override;
    bool taskRunTask(int axis, int periodMs) override;

protected:
    void showHeld(int axis, S_OneTunningAxis &a) override { enterState(axis, a, 1); }

private:
    void handleCommand(int axis, S_OneTunningAxis &a);
    bool snapshotResults(S_OneTunningAxis &a);
};
