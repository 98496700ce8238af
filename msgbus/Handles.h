#pragma once

#include "msgbus/Console.h"
#include "msgbus/TypeName.h"

namespace QMsgSchedule {

namespace detail {
void logHandleDestroyed(const std::string &line);
}

// A typed view of one topic of a console. Thread: any (see Console for where callbacks run).
template <typename T>
class TopicHandle
{
public:
    using Callback = std::function<void(const TopicContext &, std::shared_ptr<const T>)>;

    TopicHandle(std::string topic, std::shared_ptr<Console> console)
        : m_topic(std::move(topic))
        , m_console(std::move(console))
    {
    }
    TopicHandle(const TopicHandle &) = delete;
    TopicHandle &operator=(const TopicHandle &) = delete;
    // Releases the console; the topic and its callbacks stay registered.
    ~TopicHandle()
    {
        detail::logHandleDestroyed(std::string("QMsgSchedule::TopicHandle<") + TypeName<T>::value
                                   + ">::~TopicHandle");
    }

    const std::string &topic() const { return m_topic; }
    const std::shared_ptr<Console> &console() const { return m_console; }

    // True when the console accepted the name; a name already present keeps its callback.
    bool registerCallback(std::string name, Callback callback)
    {
        if (!m_console)
            return false;
        TopicCallback wrapper;
        if (callback) {
            wrapper = [cb = std::move(callback)](const TopicContext &context, std::shared_ptr<const void> payload) {
                cb(context, std::static_pointer_cast<const T>(payload));
            };
        }
        return m_console->registerCallback(m_topic, std::move(name), std::move(wrapper)) == 0;
    }

    // A receiver calls this before it goes, so that it is never called afterwards and a new
    // receiver under the same name is the one that receives.
    bool unregisterCallback(std::string name)
    {
        return m_console && m_console->unregisterCallback(m_topic, std::move(name)) == 0;
    }

    int publish(T message)
    {
        if (!m_console)
            return -1;
        return m_console->publish(m_topic, 1, std::make_shared<const T>(std::move(message)));
    }

private:
    std::string m_topic;
    std::shared_ptr<Console> m_console;
};

// A typed view of one service of a console. Thread: any (see Console for where callbacks run).
template <typename Req, typename Resp>
class ServiceHandle
{
public:
    using Handler = std::function<void(std::shared_ptr<ServiceContext>, std::shared_ptr<const Req>)>;
    using ResponseCallback = std::function<void(std::shared_ptr<ServiceContext>, std::shared_ptr<const Resp>)>;

    // Registers the service with both callbacks; a name already registered keeps its first
    // registration and this handle still addresses it.
    ServiceHandle(std::shared_ptr<Console> console, std::string service, Handler handler, Handler onProcessing)
        : m_service(std::move(service))
        , m_console(std::move(console))
    {
        if (m_console)
            m_console->registerService(m_service, wrap(std::move(handler)), wrap(std::move(onProcessing)));
    }
    ServiceHandle(const ServiceHandle &) = delete;
    ServiceHandle &operator=(const ServiceHandle &) = delete;
    // Releases the console; the service stays registered.
    ~ServiceHandle()
    {
        detail::logHandleDestroyed(std::string("QMsgSchedule::ServiceHandle<") + TypeName<Req>::value + ","
                                   + TypeName<Resp>::value + ">::~ServiceHandle");
    }

    const std::string &service() const { return m_service; }
    const std::shared_ptr<Console> &console() const { return m_console; }

    // onResponse may be empty; it runs in the console's thread with the state 2 or -1 and the
    // stored response (empty when the service gave none).
    int requestService(std::string requester, Req request, ResponseCallback onResponse, int timeoutMs)
    {
        if (!m_console)
            return 0;
        ServiceCallback wrapper;
        if (onResponse) {
            wrapper = [cb = std::move(onResponse)](std::shared_ptr<ServiceContext> context,
                                                   std::shared_ptr<const void> response) {
                cb(std::move(context), std::static_pointer_cast<const Resp>(response));
            };
        }
        return m_console->requestService(m_service, std::move(requester),
                                         std::make_shared<const Req>(std::move(request)), std::move(wrapper),
                                         timeoutMs);
    }

    // From inside the handler or onProcessing only (see Console::response).
    int response(std::shared_ptr<ServiceContext> context, const Resp &response)
    {
        if (!m_console)
            return 0;
        return m_console->response(std::move(context), std::make_shared<const Resp>(response));
    }

private:
    static ServiceCallback wrap(Handler typed)
    {
        if (!typed)
            return {};
        return [cb = std::move(typed)](std::shared_ptr<ServiceContext> context, std::shared_ptr<const void> request) {
            cb(std::move(context), std::static_pointer_cast<const Req>(request));
        };
    }

    std::string m_service;
    std::shared_ptr<Console> m_console;
};

// Empty when the console is null or the topic is already registered.
template <typename T>
std::shared_ptr<TopicHandle<T>> makeTopicHandle(std::string topic, std::shared_ptr<Console> console)
{
    if (!console || console->registerTopic(topic) != 0)
        return {};
    return std::make_shared<TopicHandle<T>>(std::move(topic), std::move(console));
}

// Empty only when the console is null.
template <typename Req, typename Resp>
std::shared_ptr<ServiceHandle<Req, Resp>> makeServiceHandle(std::shared_ptr<Console> console, std::string service,
                                                            typename ServiceHandle<Req, Resp>::Handler handler,
                                                            typename ServiceHandle<Req, Resp>::Handler onProcessing)
{
    if (!console)
        return {};
    return std::make_shared<ServiceHandle<Req, Resp>>(std::move(console), std::move(service), std::move(handler),
                                                      std::move(onProcessing));
}

} // namespace QMsgSchedule
