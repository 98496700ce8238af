#pragma once

#include "functions/monitor/alarm/TaskButtonFunc.h"

// The alarm reset (catalogue id 36): after a confirmation the button runs the alarm-reset task
// on its axis, shows the outcome and stops the task again. A start that failed only for lost
// answers is judged by the axis's alarm code read back. The start's writes and the read-back
// run on the task manager's worker while the GUI thread serves events. GUI thread.
class AlarmResetFunc : public TaskButtonFunc
{
    Q_OBJECT
public:
    AlarmResetFunc(int deviceIndex, QObject *app);

    S_FuncInfo info() override;

protected:
    void run(int axis) override;
};

// The encoder multi-turn clear (catalogue id 37): the button runs the multi-turn clear task on
// its axis at once, without confirmation, shows the outcome and stops the task. GUI thread.
class EncoderAlarmResetFunc : public TaskButtonFunc
{
    Q_OBJECT
public:
    EncoderAlarmResetFunc(int deviceIndex, QObject *app);

    S_FuncInfo info() override;

protected:
    void run(int axis) override;
};
