#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace QMsgSchedule {

// One published message as its callbacks see it. Every publisher in the system uses state 1;
// a message with state 0 is never delivered.
struct TopicContext
{
    std::string topic;
    std::atomic<int> state{0};
    std::int64_t stampMs = 0; // wall clock, ms since 1970-01-01 UTC
};

struct TopicMsg : TopicContext
{
    std::shared_ptr<const void> payload;
};

using TopicCallback = std::function<void(const TopicContext &, std::shared_ptr<const void>)>;

struct TopicWrapper
{
    // Held by pointer so that a delivery pass can tell a callback removed (and perhaps
    // replaced under the same name) during the pass from the one it copied.
    std::map<std::string, std::shared_ptr<const TopicCallback>> callbacks;
    std::list<std::shared_ptr<TopicMsg>> messages; // publishing order
};

// One request's progress: 0 new, 1 in progress, 2 done, -1 timed out. The stamps are
// nanoseconds of a monotonic clock, 0 until set.
struct ServiceContext
{
    std::string service;
    std::atomic<int> state{0};
    std::int64_t requestStamp = 0;
    std::int64_t handleStamp = 0;
    std::int64_t responseStamp = 0;
};

using ServiceCallback = std::function<void(std::shared_ptr<ServiceContext>, std::shared_ptr<const void>)>;

struct RequestMsgPkg
{
    std::string requester;
    std::int64_t timeoutMs = 0;
    std::shared_ptr<const void> request;
    ServiceCallback onResponse;
    std::shared_ptr<ServiceContext> context;
    std::shared_ptr<const void> response; // empty until a response is stored
};

struct ServiceWrapper
{
    std::string service;
    ServiceCallback handler;
    ServiceCallback onProcessing;
    std::list<std::shared_ptr<RequestMsgPkg>> requests; // request order
};

} // namespace QMsgSchedule
