#pragma once

// The second-generation auto-tuning tasks of one device against the simulated drive: the
// tuning rig on a drive whose firmware selects the second generation, with the drive's v2
// tuning, and a listener on the tasks' buses.

#include "tasks/tuning/v2/AATTaskV2.h"
#include "tests/support/SimTuningV2.h"
#include "tests/tasks/TuningRig.h"

namespace aatv2 {

constexpr quint32 kSecondGenerationFirmware = 0x4B150001u;

struct Answer
{
    int state = 0;
    bool hasText = false;
    QString text;
    std::int64_t requestNs = 0;
    std::int64_t responseNs = 0;
    QElapsedTimer received; // started when the answer arrived
};

// Collects what one axis's topics deliver and the answers to its requests. GUI thread.
struct Listener
{
    QList<V2::Topic_AAT_Init> inits;
    QList<V2::Topic_AAT_Monitor> monitors;
    QList<std::shared_ptr<Answer>> answers;

    void listen(V2::AATTask *task, int axis)
    {
        const V2::S_AATHandles h = task->handles(axis);
        task->console()->start();
        h.initTopic->registerCallback("listener", [this](const QMsgSchedule::TopicContext &, std::shared_ptr<const V2::Topic_AAT_Init> m) {
            inits.append(*m);
        });
        h.monitorTopic->registerCallback("listener", [this](const QMsgSchedule::TopicContext &,
                                                            std::shared_ptr<const V2::Topic_AAT_Monitor> m) {
            monitors.append(*m);
        });
    }

    int request(V2::AATTask *task, int axis, const V2::Srv_AAT_Set &r, int timeoutMs = 1000)
    {
        auto answer = std::make_shared<Answer>();
        answers.append(answer);
        return task->handles(axis).setService->requestService(
            "listener", r,
            [answer](std::shared_ptr<QMsgSchedule::ServiceContext> c, std::shared_ptr<const QString> text) {
                answer->state = c->state.load();
                answer->hasText = bool(text);
                answer->text = text ? *text : QString();
                answer->requestNs = c->requestStamp;
                answer->responseNs = c->responseStamp;
                answer->received.start();
            },
            timeoutMs);
    }
    bool answered(int i) const { return i < answers.size() && answers[i]->received.isValid(); }
};

struct AATV2Rig : TuningRig
{
    std::shared_ptr<SimTuningV2> v2;

    explicit AATV2Rig(int axes = 2, quint32 firmware = kSecondGenerationFirmware) : TuningRig(axes)
    {
        drive->setValue(0, RegArea_Info, 5, firmware);
        v2 = std::make_shared<SimTuningV2>(*drive);
        drive->addBehaviour(v2);
    }

    // The manager of a project is built once the drive's identity (its firmware) is known.
    bool startTuning()
    {
        if (!plugAndWaitOnline())
            return false;
        build();
        for (int id : {Task_AdvTuningNoHost, Task_AdvTuningHost})
            if (BaseTaskObj *t = manager->getTask(id))
                states.follow(t);
        return true;
    }

    V2::AATTask *aat(int mode) const
    {
        return qobject_cast<V2::AATTask *>(manager->getTask(mode == 0 ? Task_AdvTuningNoHost : Task_AdvTuningHost));
    }
};

// A start request with settings different from the drive's chosen values.
inline V2::Srv_AAT_Set startRequest()
{
    V2::Srv_AAT_Set r;
    r.command = 1;
    r.inertiaEstimate = 1;
    r.tuningMode = 3;
    r.mechanism = 1;
    r.moveDistance = 0xFFF6; // -10
    r.gainLevel = 4;
    r.inertiaLevel = 2;
    r.positioningLevel = 7;
    r.gainSavePercent = 55;
    return r;
}

} // namespace aatv2
