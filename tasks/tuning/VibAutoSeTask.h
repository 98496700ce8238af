#pragma once

#include "tasks/tuning/TuningTask.h"

// One axis of the vibration detection.
struct S_VibAutoSeAxis : OperationAxis
{
    RegisterCell *detectCell = nullptr; // operation 0x017: 0 done, 2 error, 3 no result, else running
    RegisterCell *pn408 = nullptr;
    RegisterCell *pn409 = nullptr;
    QList<RegisterCell *> resultCells; // Pn401, Pn408, Pn409
};

// Vibration detection (task 27, mode 0x1207, channel B). Commands: 0 detect, 1 EEPROM save.
// Results: 0 detection finished (true), 1 saved (true), 2 Pn409, 3 bit 0 of Pn408, 4 error
// text. States: 0 idle, 1 waiting, 2 detecting.
//
// Threads: start, stop and the dialogs in the GUI thread, the run step on the channel B
// thread; the recursive axis lock keeps them apart.
class VibAutoSeTask : public TuningTask<S_VibAutoSeAxis>
{
    Q_OBJECT
public:
    static constexpr quint32 kMode = 0x1207;
    static constexpr int kDetectRegister = 0x017; // operation register
    explicit VibAutoSeTask(const TaskContext &context);

    static QString description();

    bool InitAxisKvx() override;
    bool uiCheckRunCondition(int axis, QString &error) override;
    bool uiSaveRunResult(int axis) override;
    bool taskStartTask(int axis) override;
    bool taskStopTask(int axis) override;
    // The results read back, then idle.
    void afterStopWrites(int axis, S_VibAutoSeAxis &a, bool modeLeft) override;
    bool taskRunTask(int axis, int periodMs) override;
};
