#pragma once

#include "tasks/operation/OperationTask.h"

// One axis of the origin search: the done register and the servo status.
struct S_OriginSearchAxisRecord : OperationAxis
{
    RegisterCell *doneCell = nullptr;
    RegisterCell *statusCell = nullptr;
};

// Origin search (task 3, mode 0x1003). The start only puts the axis into the search mode; the
// window then switches the servo on (command type 0, value 1) and searches forward (type 1) or
// in reverse (type 2). The run step reads the servo status and the drive's done register
// itself. States: 0 idle, 1 servo off, 2 servo on, 3 search finished. The stop writes command 0,
// then mode 0 unless the drive refused the command (a lost answer does not hold mode 0 back);
// when mode 0 is not confirmed the state follows the mode and servo status read back.
//
// Threads: start and stop in the GUI thread, the run step on the channel A thread; the
// recursive axis lock serialises them.
class OriginSearchTask : public AxisTask<S_OriginSearchAxisRecord>
{
    Q_OBJECT
public:
    static constexpr quint32 kMode = 0x1003;
    static constexpr int kDoneRegister = 48; // operation register
    explicit OriginSearchTask(const TaskContext &context);

    bool InitAxisKvx() override;
    bool taskStartTask(int axis) override;
    bool taskStopTask(int axis) override;
    // Command 0, then mode 0; idle once the drive confirmed both.
    QList<PhaseStep> stopPhaseWrites(int axis) override { return commandThenMode(axis); }
    bool stopPhaseEnd(int axis, bool confirmed) override;
    bool taskRunTask(int axis, int periodMs) override;
    // The search mode left on the drive shows as servo off (1) or on (2), as the drive reports.
    bool adoptHeldMode(int axis, quint32 mode) override;

private:
    // Reads the cell and tells whether it then holds `value`; `read` says whether it was read.
    bool readIs(RegisterCell *cell, quint32 value, bool *read = nullptr) const;
};
