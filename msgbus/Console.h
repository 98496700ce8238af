#pragma once

#include "msgbus/BusMutex.h"
#include "msgbus/Records.h"

#include <QObject>

#include <cstdint>
#include <functional>

namespace QMsgSchedule {

// Named topics and services between a drive task and its window. Operations return 0 when
// done, -1 when the bus is not active (publish) or the context is null (response), -2 when
// the name is not registered or already registered, or the request is not queued.
// Thread: the timer and with it every topic callback and onResponse run in the thread that
// created the console (the GUI thread in the application); spinService, and with it every
// handler and onProcessing, runs in its caller's thread. The other operations may be called
// from any thread. Callbacks run while the console holds a lock: a callback may call
// response() and unregisterCallback(), but no other operation of the same console.
// Destroy the console in its own thread, once no other thread uses it.
class Console : public QObject
{
    Q_OBJECT
public:
    Console();
    ~Console() override;

    // Makes the console active for good; returns whether it already was.
    bool start();
    // The monotonic clock (ns) of the stamps and time-outs; a test sets a clock it steps itself,
    // before any request.
    void setClock(std::function<std::int64_t()> nowNs);

    int registerTopic(std::string topic);
    // A name already present keeps its callback (the new one is dropped); 0 in both cases.
    int registerCallback(std::string topic, std::string name, TopicCallback callback);
    // Once this returns the callback is not running in another thread and is never called
    // again; it may be called from inside a topic callback.
    int unregisterCallback(std::string topic, std::string name);
    int publish(std::string topic, int state, std::shared_ptr<const void> payload);

    int registerService(std::string service, ServiceCallback handler, ServiceCallback onProcessing);
    int requestService(std::string service, std::string requester, std::shared_ptr<const void> request,
                       ServiceCallback onResponse, int timeoutMs);
    // Stores the response of a queued request; takes no lock, so it is called only from inside
    // a service callback of this console. The state is left to the caller.
    int response(std::shared_ptr<ServiceContext> context, std::shared_ptr<const void> response);
    // The serving side's pump: hands new requests to the handler, requests in progress to
    // onProcessing, and times them out. Skips its turn when another thread is pumping.
    void spinService();

protected:
    // The delivery pass, every 20 ms.
    void timerEvent(QTimerEvent *event) override;

private:
    void deliverTopics();
    void deliverResponses();

    std::atomic<bool> m_active{false};
    std::function<std::int64_t()> m_nowNs;
    BusMutex m_topicMutex;
    std::map<std::string, std::shared_ptr<TopicWrapper>> m_topics;
    BusMutex m_serviceMutex;
    std::map<std::string, std::shared_ptr<ServiceWrapper>> m_services;
};

} // namespace QMsgSchedule
