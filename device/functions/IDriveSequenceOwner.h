#pragma once

#include <QDeadlineTimer>
#include <QStringList>

// Thread: GUI.
// A function that puts a drive into an operation mode by itself, outside the task manager (a
// detection thread, an identification run, an adjustment mode left set between clicks). The
// stop phase of project close, exit and the link switch finds it through FuncManager and a
// dynamic_cast: it names what runs for the close question, asks it to end with its end
// sequence while the link is still up, and waits for it within the phase's one bound. A lost
// link is the function's own business (its link-state slot): it ends there without writes.
class IDriveSequenceOwner
{
public:
    virtual ~IDriveSequenceOwner() = default;
    // One line per sequence that holds a drive now ("轴 0 - name"); empty when none does.
    virtual QStringList runningSequences() const = 0;
    // Asks every running sequence to end with its end sequence; nothing here waits on the
    // drive (the phase polls waitSequencesStopped). The link is up.
    virtual void requestSequenceStop() = 0;
    // Waits until nothing runs or the deadline passed; true when nothing runs.
    virtual bool waitSequencesStopped(QDeadlineTimer deadline) = 0;
};
