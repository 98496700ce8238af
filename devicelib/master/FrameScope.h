#pragma once

#include <atomic>
#include <memory>

// What the frames a thread queues now belong to. Each thread has its own scope; a request
// call takes the calling thread's scope along (AnswerRoute) to the master, which queues the
// frame accordingly:
// - `ended`: the work that queues them (a task's run on a task thread). Once set, the master
//   refuses that work's new frames and the driver drops its frames still queued, so nothing
//   of the work reaches the drive after its end.
// - `ahead`: a stop's end frames; the driver takes them before anything else queued.
// - `periodic`: polling (monitor, trace): the driver serves them only when nothing else waits.
// Any thread.
struct FrameScope
{
    std::shared_ptr<const std::atomic_bool> ended;
    bool ahead = false;
    bool periodic = false;

    bool hasEnded() const { return ended && ended->load(); }
    // The calling thread's scope.
    static FrameScope current();

    // Sets the calling thread's scope for its lifetime, then puts back the one before.
    class Enter;
};

class FrameScope::Enter
{
public:
    explicit Enter(FrameScope scope);
    ~Enter();
    Enter(const Enter &) = delete;
    Enter &operator=(const Enter &) = delete;

private:
    FrameScope previous;
};
