#pragma once

// The type-A notch and EasyFFT tasks against the simulated drive: the tuning rig with the
// drive's vibration suppression modes.

#include "tests/support/SimVibration.h"
#include "tests/tasks/TuningRig.h"

struct VibRig : TuningRig
{
    std::shared_ptr<SimVibration> vib = std::make_shared<SimVibration>();

    explicit VibRig(int axes = 2) : TuningRig(axes) { drive->addBehaviour(vib); }

    bool startVib()
    {
        if (!startTuning())
            return false;
        for (int id : {Task_NotchA, Task_FFT})
            if (BaseTaskObj *t = manager->getTask(id))
                states.follow(t);
        return true;
    }

    // The states a task announced for an axis, in order.
    QList<int> statesOf(int axis, int task) const
    {
        QList<int> out;
        for (const TaskStateRecorder::Entry &e : states.entries)
            if (e.axis == axis && e.task == task)
                out.append(e.state);
        return out;
    }
};
