#pragma once

#include "devicelib/database/S_RegDef.h"
#include "tasks/tuning/TuningTask.h"

#include <QPair>

// One axis of the type-A notch setting.
struct S_ATypeNotchAxis : OperationAxis
{
    RegisterCell *choiceCell = nullptr; // operation 0x0A0: 1 manual setting, 0 automatic detection
    RegisterCell *detectCell = nullptr; // operation 0x0A1: 1 detected, 2 timed out, 3 out of range, 4 none
    RegisterCell *freqCell = nullptr;   // operation 0x0A2
    RegisterCell *gainCell = nullptr;   // operation 0x0A3
    QList<RegisterCell *> resultCells;  // Pn160-Pn165
    quint16 notchFreq = 0;
    quint16 notchGain = 0;
    bool autoDetected = false; // the values being applied came from the detection
    bool stored = false;       // the applied setting is in EEPROM already
};

// Type-A vibration suppression (task 24, mode 0x1204, channel B). States: 0 idle, 1 mode
// choice, 2 manual setting, 3 waiting for the automatic start, 4 detecting, 5 applying,
// 6 applied. Commands: 0 manual, 1 automatic, 3 frequency, 4 gain (int, low 16 bits kept),
// 5 apply (manual) or start the detection (automatic), 6 EEPROM save (once per applied
// setting; a second one is dropped). Results: 2 error text,
// 3 frequency, 4 gain, 5 applied, 6 saved (""). All queued commands are taken each step and
// acted on by the state; the others are dropped.
//
// Threads: start, stop and the dialogs in the GUI thread, the run step on the channel B
// thread; the recursive axis lock keeps them apart. getNotchRegDefs from any thread.
class ATypeNotchTask : public TuningTask<S_ATypeNotchAxis>
{
    Q_OBJECT
public:
    static constexpr quint32 kMode = 0x1204;
    static constexpr int kChoiceRegister = 0x0A0; // operation registers
    static constexpr int kDetectRegister = 0x0A1;
    static constexpr int kFreqRegister = 0x0A2;
    static constexpr int kGainRegister = 0x0A3;
    explicit ATypeNotchTask(const TaskContext &context);

    // The definitions of Pn161 and Pn162 (the gain limits); fixed once built, so no lock.
    QPair<S_RegDef, S_RegDef> getNotchRegDefs() const { return m_defs; }

    bool InitAxisKvx() override;
    bool uiCheckRunCondition(int axis, QString &error) override;
    bool uiSaveRunResult(int axis) override;
    bool taskStartTask(int axis) override;
    bool taskStopTask(int axis) override;
    bool taskRunTask(int axis, int periodMs) override;

private:
    // Reads frequency and gain and reports them (results 3 and 4); false when the read failed.
    bool reportValues(int axis, S_ATypeNotchAxis &a);
    void runManual(int axis, S_ATypeNotchAxis &a, const QList<S_TaskMsg> &commands);
    void runWaitAuto(int axis, S_ATypeNotchAxis &a, const QList<S_TaskMsg> &commands);
    void runDetecting(int axis, S_ATypeNotchAxis &a);
    void runApplying(int axis, S_ATypeNotchAxis &a);

    QPair<S_RegDef, S_RegDef> m_defs;
};
