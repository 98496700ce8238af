#pragma once

#include "tasks/tuning/TuningTask.h"

// One axis of the drive's quick frequency analysis.
struct S_EasyFFTAxis : OperationAxis
{
    RegisterCell *stateCell = nullptr;     // operation 0x061: 0 done, 2 no vibration, 3 execution error
    RegisterCell *amplitudeCell = nullptr; // operation 0x062
    RegisterCell *resonanceCell = nullptr; // operation 0x410
    RegisterCell *notch1Cell = nullptr;    // operation 0x411 (0: not set)
    RegisterCell *notch2Cell = nullptr;    // operation 0x412 (0: not set)
    RegisterCell *pn456 = nullptr;         // amplitude setting
    RegisterCell *pn453 = nullptr;         // start frequency
    RegisterCell *pn454 = nullptr;         // end frequency
    RegisterCell *servoCell = nullptr;     // monitor 0x51B, read by the monitor task only
    QList<RegisterCell *> resultCells;     // Pn408, Pn409, Pn40C
    quint16 amplitude = 0;
};

// EasyFFT (task 26, mode 0x1206, channel A, not beside a trace). States: 0 idle, 1 servo off,
// 2 servo on and ready, 3 analysing. The servo state is the monitor task's last reading of
// monitor 0x51B (7: on). Commands: 0 switch the servo (any running state), in state 2 only:
// 2 amplitude (int), 5 start (bool: true forward), 9 EEPROM save (queued by the task itself
// after an analysis). Results: 1 servo on (bool, every step), 2-4 amplitude setting, start and
// end frequency (at start), 6 resonance, 7 notch frequency, 8 which notch (texts), 5 finished,
// 10 error text.
//
// Threads: start, stop and the dialogs in the GUI thread, the run step on the channel A
// thread; the recursive axis lock keeps them apart.
class EasyFFTask : public TuningTask<S_EasyFFTAxis>
{
    Q_OBJECT
public:
    static constexpr quint32 kMode = 0x1206;
    static constexpr int kStateRegister = 0x061; // operation registers
    static constexpr int kAmplitudeRegister = 0x062;
    static constexpr int kResonanceRegister = 0x410;
    static constexpr int kServoRegister = 0x51B; // monitor register
    static constexpr quint32 kServoOn = 7;
    explicit EasyFFTask(const TaskContext &context);

    static QString description();
    static QString notes();

    bool InitAxisKvx() override;
    bool uiCheckRunCondition(int axis, QString &error) override;
    bool uiSaveRunResult(int axis) override;
    bool taskStartTask(int axis) override;
    bool taskStopTask(int axis) override;
    bool taskRunTask(int axis, int periodMs) override;

private:
    // Amplitude (also its setting, through the EEPROM address) and the run command, the
    // command written last.
    bool startAnalysis(S_EasyFFTAxis &a, bool forward);
    void followAnalysis(int axis, S_EasyFFTAxis &a);
};
