#pragma once

#include "devicelib/master/FrameScope.h"
#include "devicelib/records/S_BandWidth.h"
#include "devicelib/records/S_RegResult.h"

#include <QUuid>

#include <memory>
#include <vector>

class BaseDataFrame;

// Receives the answers of the frames it asked for, to apply them to its register model. The
// master calls answerArrived (or answersArrived) in "DriverMaster Thread" while the receiver is
// registered (DriverMaster::addAnswerReceiver); an implementation only posts the work to its
// own thread.
class IAnswerReceiver
{
public:
    struct Arrived
    {
        QUuid uuid;
        S_RegResult rs;
        std::shared_ptr<BaseDataFrame> frame;
    };
    virtual ~IAnswerReceiver() = default;
    virtual void answerArrived(const QUuid &uuid, const S_RegResult &rs,
                               const std::shared_ptr<BaseDataFrame> &frame) = 0;
    // Answers of one burst of frames, in the order they came: one post of the work is enough.
    virtual void answersArrived(const std::vector<Arrived> &answers)
    {
        for (const Arrived &a : answers)
            answerArrived(a.uuid, a.rs, a.frame);
    }
    // A link's load report (once a second), in the master's thread with the receivers' lock
    // held: what it does there is short and never waits on another thread.
    virtual void loadReported(const QUuid &uuid, const S_BandWidth &load)
    {
        Q_UNUSED(uuid)
        Q_UNUSED(load)
    }
};

// Where the answer of a request goes besides its future and the master's broadcast, and
// (scope) whose the frame is: made in the requesting thread, it carries that thread's scope.
struct AnswerRoute
{
    IAnswerReceiver *receiver = nullptr;
    // The caller applies the answers it waits for itself; the receiver gets only those the
    // caller gave up waiting for (BaseDataFrame::claimApply decides who applies).
    bool callerApplies = false;
    FrameScope scope = FrameScope::current();
};
