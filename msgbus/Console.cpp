/*
 * Queues messages and requests in one list per name and works them off in passes. publish()
 * appends to a topic's list, which the 20 ms timer hands to the callbacks; requestService()
 * appends to a service's list, spinService() offers it to the handler, and the timer delivers the
 * outcome. Topics and services have separate locks, so a long pass over one does not block callers
 * of the other. Passes only try their lock and skip the turn on failure, which also keeps a nested
 * event loop from re-entering them. Before start(), passes do nothing and publish() fails, but
 * registrations and requests are accepted.
 */
#include "msgbus/Console.h"

#include <QDateTime>

#include <chrono>
#include <mutex>

namespace QMsgSchedule {

namespace {

std::int64_t monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

Console::Console()
    : QObject(nullptr), m_nowNs(monotonicNs)
{
    // Ticks come through the event loop of the thread the console lives in; those before start()
    // return at once.
    startTimer(20, Qt::CoarseTimer);
}

Console::~Console() = default;

void Console::setClock(std::function<std::int64_t()> nowNs)
{
    // An empty function brings back the steady clock, so m_nowNs can be called without a check.
    m_nowNs = nowNs ? std::move(nowNs) : std::function<std::int64_t()>(monotonicNs);
}

bool Console::start()
{
    // exchange() hands back the old value: false on the first call, true on later ones.
    return m_active.exchange(true);
}

int Console::registerTopic(std::string topic)
{
    std::lock_guard<BusMutex> lock(m_topicMutex);
    if (m_topics.count(topic))
        return -2;
    m_topics.emplace(std::move(topic), std::make_shared<TopicWrapper>());
    return 0;
}

int Console::registerCallback(std::string topic, std::string name, TopicCallback callback)
{
    std::lock_guard<BusMutex> lock(m_topicMutex);
    const auto it = m_topics.find(topic);
    if (it == m_topics.end())
        return -2;
    it->second->callbacks.emplace(std::move(name), std::make_shared<const TopicCallback>(std::move(callback)));
    return 0;
}

int Console::unregisterCallback(std::string topic, std::string name)
{
    // From inside a topic callback the lock is already ours, further up the stack; the pass
    // there checks every callback against the live map before calling it.
    std::unique_lock<BusMutex> lock(m_topicMutex, std::defer_lock);
    // BusMutex is not recursive, so a second lock() by this thread would wait forever.
    if (!m_topicMutex.heldByCurrentThread())
        lock.lock();
    const auto it = m_topics.find(topic);
    if (it == m_topics.end())
        return -2;
    return it->second->callbacks.erase(name) ? 0 : -2;
}

int Console::publish(std::string topic, int state, std::shared_ptr<const void> payload)
{
    if (!m_active.load())
        return -1;
    auto msg = std::make_shared<TopicMsg>();
    msg->topic = topic;
    msg->state = state;
    msg->stampMs = QDateTime::currentMSecsSinceEpoch();
    msg->payload = std::move(payload);
    // The list node is made before taking the lock: the delivery pass only tries the lock,
    // so every moment it is held here can cost a message a 20 ms turn.
    std::list<std::shared_ptr<TopicMsg>> node{std::move(msg)};
    std::lock_guard<BusMutex> lock(m_topicMutex);
    const auto it = m_topics.find(topic);
    if (it == m_topics.end())
        return -2;
    auto &messages = it->second->messages;
    // Splicing relinks the finished node, so nothing is allocated under the lock. On the -2 path
    // the node still owns the message and frees it after unlocking, because it is declared before
    // the lock.
    messages.splice(messages.end(), node);
    return 0;
}

int Console::registerService(std::string service, ServiceCallback handler, ServiceCallback onProcessing)
{
    std::lock_guard<BusMutex> lock(m_serviceMutex);
    if (m_services.count(service))
        return -2;
    auto wrapper = std::make_shared<ServiceWrapper>();
    wrapper->service = service;
    wrapper->handler = std::move(handler);
    wrapper->onProcessing = std::move(onProcessing);
    m_services.emplace(std::move(service), std::move(wrapper));
    return 0;
}

int Console::requestService(std::string service, std::string requester, std::shared_ptr<const void> request,
                            ServiceCallback onResponse, int timeoutMs)
{
    auto pkg = std::make_shared<RequestMsgPkg>();
    pkg->requester = std::move(requester);
    pkg->timeoutMs = timeoutMs;
    pkg->request = std::move(request);
    pkg->onResponse = std::move(onResponse);
    pkg->context = std::make_shared<ServiceContext>();
    pkg->context->service = service;
    // Stays valid after pkg is moved, since the list node keeps the package and its context alive.
    auto *context = pkg->context.get();
    std::list<std::shared_ptr<RequestMsgPkg>> node{std::move(pkg)};
    std::lock_guard<BusMutex> lock(m_serviceMutex);
    const auto it = m_services.find(service);
    if (it == m_services.end())
        return -2;
    // Stamped under the lock just before queueing, so waiting for the lock does not count towards
    // the time-out.
    context->requestStamp = m_nowNs();
    auto &requests = it->second->requests;
    requests.splice(requests.end(), node);
    return 0;
}

int Console::response(std::shared_ptr<ServiceContext> context, std::shared_ptr<const void> response)
{
    if (!context)
        return -1;
    const auto it = m_services.find(context->service);
    if (it == m_services.end())
        return -2;
    for (const auto &pkg : it->second->requests) {
        // Matched by pointer, not by content: the service has to pass back the very context it was
        // given, while the request is still queued.
        if (pkg->context == context) {
            pkg->response = std::move(response);
            context->responseStamp = m_nowNs();
            return 0;
        }
    }
    return -2;
}

void Console::spinService()
{
    if (!m_active.load())
        return;
    std::unique_lock<BusMutex> lock(m_serviceMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    const auto services = m_services;
    for (const auto &entry : services) {
        const ServiceWrapper &wrapper = *entry.second;
        for (const auto &pkg : wrapper.requests) {
            ServiceContext &context = *pkg->context;
            const int state = context.state.load();
            // A request left in state 0 is offered to the handler again on the next call. Only
            // state 1 can time out, yet its time counts from requestStamp, not from handleStamp.
            if (state == 0) {
                context.handleStamp = m_nowNs();
                if (wrapper.handler)
                    wrapper.handler(pkg->context, pkg->request);
            } else if (state == 1) {
                // Whole milliseconds, rounded down: with timeoutMs 100, 99.9 ms gives 99 and goes
                // to onProcessing, while 100 ms times out. A timeoutMs of 0 expires the first time
                // state 1 is seen here.
                const std::int64_t elapsedMs = (m_nowNs() - context.requestStamp) / 1000000;
                if (pkg->timeoutMs > elapsedMs) {
                    if (wrapper.onProcessing)
                        wrapper.onProcessing(pkg->context, pkg->request);
                } else {
                    context.state = -1;
                }
            }
        }
    }
}

void Console::timerEvent(QTimerEvent *)
{
    if (!m_active.load())
        return;
    deliverTopics();
    deliverResponses();
}

void Console::deliverTopics()
{
    std::unique_lock<BusMutex> lock(m_topicMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    const auto topics = m_topics;
    for (const auto &entry : topics) {
        TopicWrapper &wrapper = *entry.second;
        if (wrapper.messages.empty())
            continue;
        // Copied because a callback may unregister itself or another one, erasing from the live
        // map during the loop.
        const auto callbacks = wrapper.callbacks;
        for (auto it = wrapper.messages.begin(); it != wrapper.messages.end();) {
            const std::shared_ptr<TopicMsg> msg = *it;
            // A message in state 0 stays queued and is stepped over, without holding back later
            // ones.
            if (msg->state.load() == 0) {
                ++it;
                continue;
            }
            for (const auto &cb : callbacks) {
                // A callback removed by an earlier one in this pass belongs to a receiver
                // that may be gone.
                const auto live = wrapper.callbacks.find(cb.first);
                // The last test skips an empty function, which would throw std::bad_function_call
                // when called.
                if (live == wrapper.callbacks.end() || live->second != cb.second || !*cb.second)
                    continue;
                (*cb.second)(*msg, msg->payload);
            }
            // Dropped after one round, even when the topic has no callbacks, so a later
            // registration does not receive it.
            it = wrapper.messages.erase(it);
        }
    }
}

void Console::deliverResponses()
{
    std::unique_lock<BusMutex> lock(m_serviceMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    const auto services = m_services;
    for (const auto &entry : services) {
        auto &requests = entry.second->requests;
        for (auto it = requests.begin(); it != requests.end();) {
            const std::shared_ptr<RequestMsgPkg> pkg = *it;
            const int state = pkg->context->state.load();
            // State 2 or a negative state ends a request; others stay queued for a later pass.
            if (state != 2 && state >= 0) {
                ++it;
                continue;
            }
            if (pkg->onResponse)
                pkg->onResponse(pkg->context, pkg->response);
            it = requests.erase(it);
        }
    }
}

} // namespace QMsgSchedule
