#pragma once

#include "tasks/operation/OperationTask.h"

// One axis of the speed jog: the servo status cell, the state mirror and the direction.
struct S_JogAxisRecord : OperationAxis
{
    RegisterCell *statusCell = nullptr;
    int state = 0;
    bool forward = false;
};

// One axis of the current jog.
struct S_CJogAxisRecord : OperationAxis
{
    RegisterCell *statusCell = nullptr;
    bool forward = true;
};

// Speed jog (task 2, mode 0x1002). The start puts the axis into the jog mode and switches the
// servo on; once the run step has read the servo status RUN (7) after the start the axis is
// ready (2), and while a direction is held (3) the run step repeats the direction command every
// period. When the monitor reads the servo off again, the axis falls back to 1.
// States: 0 idle, 1 started, 2 ready, 3 jogging.
//
// Threads: the slots, start and stop run in the GUI thread, the run step on the channel A
// thread; the recursive axis lock serialises them.
class JogTask : public AxisTask<S_JogAxisRecord>
{
    Q_OBJECT
public:
    static constexpr quint32 kMode = 0x1002;
    static constexpr int kSpeedRegister = 0x304; // Pn
    explicit JogTask(const TaskContext &context);

    bool InitAxisKvx() override;
    bool taskStartTask(int axis) override;
    bool taskStopTask(int axis) override;
    // Command 0 (a held direction, or the start's enable command), then mode 0; then idle.
    QList<PhaseStep> stopPhaseWrites(int axis) override;
    bool stopPhaseEnd(int axis, bool confirmed) override;
    bool taskRunTask(int axis, int periodMs) override;
    // The jog mode left on the drive shows as started (1): the servo switch stops it.
    bool adoptHeldMode(int axis, quint32 mode) override;

public slots:
    // isPushed starts or turns a jog (ori true: forward), otherwise ends it.
    void slot_jogSwitch_Direction(int axis, bool isPushed, bool ori);
    // Writes the jog speed to EEPROM and reads it back into the register model (not waited).
    void slot_setSpeed(int axis, uint32_t spd);

private:
    void setAxisState(int axis, int state);
};

// Current jog (task 19, mode 0x1082): drives a set current at a set electrical angle while a
// direction is commanded. Commands: 0 forward, 1 reverse, 2 stop, 3 current, 4 angle.
// Results: 3 current and 4 angle read at the start, 5 the text of a failed current or angle
// write. States as JogTask; the axis falls back to 1 when the motor is no longer energised.
//
// Threads: as JogTask.
class CJogTask : public AxisTask<S_CJogAxisRecord>
{
    Q_OBJECT
public:
    static constexpr quint32 kMode = 0x1082;
    static constexpr int kCurrentRegister = 0x660; // Pn, EEPROM address
    static constexpr int kAngleRegister = 0x661;
    explicit CJogTask(const TaskContext &context);

    bool InitAxisKvx() override;
    bool taskStartTask(int axis) override;
    bool taskStopTask(int axis) override;
    // As the speed jog's.
    QList<PhaseStep> stopPhaseWrites(int axis) override;
    bool stopPhaseEnd(int axis, bool confirmed) override;
    bool taskRunTask(int axis, int periodMs) override;
    bool adoptHeldMode(int axis, quint32 mode) override;
};
