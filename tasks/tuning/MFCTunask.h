#pragma once

#include "tasks/tuning/TuningTask.h"

// One axis of the residual-vibration (MFC) setting.
struct S_MFCAxisCells : OperationAxis
{
    RegisterCell *freqCell = nullptr;     // operation 0xB0, 0.1 Hz
    RegisterCell *resultCell = nullptr;   // operation 0xB1: 0 done, 2 timed out, else busy
    RegisterCell *measuredCell = nullptr; // monitor 0x107, 0.1 Hz
    QList<RegisterCell *> paramCells;     // Pn140, Pn141, Pn145, Pn146
};

// Residual vibration (MFC) setting (task 25, mode 0x1205, channel B). Commands: 0 apply,
// 2 frequency (int, 0.1 Hz), 3 EEPROM save. Results: 0 apply confirmed (true), 1 measured
// frequency, 2 frequency read back, 3 saved (""), 4 error text. States: 0 idle, 1 waiting for
// a configuration, 2 waiting for the drive to apply. A confirmed apply queues its own save.
//
// Threads: start, stop and the dialogs in the GUI thread, the run step on the channel B
// thread; the recursive axis lock keeps them apart.
class MFCTunask : public TuningTask<S_MFCAxisCells>
{
    Q_OBJECT
public:
    static constexpr quint32 kMode = 0x1205;
    static constexpr int kFreqRegister = 0xB0;     // operation register
    static constexpr int kResultRegister = 0xB1;   // operation register
    static constexpr int kMeasuredRegister = 0x107; // monitor register
    explicit MFCTunask(const TaskContext &context);

    static QString description();
    static QString notes();

    bool InitAxisKvx() override;
    bool uiCheckRunCondition(int axis, QString &error) override;
    bool uiSaveRunResult(int axis) override;
    bool taskStartTask(int axis) override;
    bool taskStopTask(int axis) override;
    // The parameters read back, then idle.
    void afterStopWrites(int axis, S_MFCAxisCells &a, bool modeLeft) override;
    bool taskRunTask(int axis, int periodMs) override;

private:
    // Requests the next reading of the measured frequency and reports the one held now.
    void reportMeasured(int axis, S_MFCAxisCells &a);
};
