/*
 * Checks the message bus Console and its typed handles by driving them by hand: return codes,
 * delivery order, timeouts, locking and how long queued payloads live. A topic message goes from
 * publish() into a queue and from there to the callbacks in pass(); a request goes from
 * requestService() to its handler in spinService() and back to the requester's callback in a later
 * pass(). The state in the shared context steers a request: 0 is new, 1 in progress, 2 finished
 * and -1 timed out, and a pass answers it only at 2 or -1. Most tests never enter the event loop,
 * so the console's own timer cannot add a pass between two steps.
 */
#include "msgbus/Handles.h"
#include "tests/support/LogCapture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QtTest>

#include <atomic>
#include <cstdint>
#include <thread>

using namespace QMsgSchedule;

// Stand-ins for the tuning task's message types, named as their headers will name them.
namespace V2 {
struct Topic_AAT_Init
{
    int distance = 0;
};
struct Topic_AAT_Monitor
{
    int stage = 0;
};
struct Srv_AAT_Set
{
    int command = 0;
};
} // namespace V2

// These strings appear word for word, "struct " included, in the destructor lines that
// handleDestructorLines compares, so changing one changes the expected log there.
QMSGSCHEDULE_TYPE_NAME(V2::Topic_AAT_Init, "struct V2::Topic_AAT_Init");
QMSGSCHEDULE_TYPE_NAME(V2::Topic_AAT_Monitor, "struct V2::Topic_AAT_Monitor");
QMSGSCHEDULE_TYPE_NAME(V2::Srv_AAT_Set, "struct V2::Srv_AAT_Set");
QMSGSCHEDULE_TYPE_NAME(int, "int");

using ConsoleOp = std::function<int(Console &)>;
// Lets QTest keep the std::function in a table column and QFETCH take it out again in
// returnCodes().
Q_DECLARE_METATYPE(ConsoleOp)

namespace {

// One delivery pass, as the console's timer runs it (the pass does not look at the id).
void pass(Console &console)
{
    QTimerEvent event(0);
    // sendEvent runs the pass synchronously in the calling thread: when it returns, the callbacks
    // have run and the test can check their effect at once.
    QCoreApplication::sendEvent(&console, &event);
}

std::shared_ptr<const void> intPayload(int v)
{
    // The void pointer still shares ownership of the int, so a weak_ptr made from it tells when
    // the last holder let go. Several tests use this to see whether the console still keeps a
    // body.
    return std::make_shared<const int>(v);
}

int payloadValue(const std::shared_ptr<const void> &p)
{
    // The cast is unchecked, so this may only be given pointers made by intPayload(). A null
    // pointer reads as -999, a value no test sends, which keeps "no payload" apart from a payload
    // of 0.
    return p ? *std::static_pointer_cast<const int>(p) : -999;
}

// Records what the callbacks of one topic saw: "<callback>:<value>".
struct Recorder
{
    QStringList seen;
    TopicCallback callback(const QString &name)
    {
        // The callback holds the recorder's address and a copy of the name, so the recorder must
        // stay in place for as long as a pass may call it.
        return [this, name](const TopicContext &, std::shared_ptr<const void> p) {
            seen << QStringLiteral("%1:%2").arg(name).arg(payloadValue(p));
        };
    }
};

ServiceCallback finishWith(Console *console, int value)
{
    return [console, value](std::shared_ptr<ServiceContext> ctx, std::shared_ptr<const void>) {
        // The response goes in before the state becomes 2, because the next pass answers a request
        // in state 2 with whatever payload it has by then.
        console->response(ctx, intPayload(value));
        ctx->state = 2;
    };
}

} // namespace

// Each test works on consoles of its own, so no topic, service or queued message carries over from
// one to the next.
class tst_msgbus : public QObject
{
    Q_OBJECT
private slots:
    void returnCodes_data();
    void returnCodes();
    void topicDelivery_data();
    void topicDelivery();
    void callbacksInNameOrderAndFirstNameWins();
    void publishBeforeStartIsLost();
    void deliveredByTheTimerInTheConsoleThread();
    void requestBeforeStartServedAfterIt();
    void serviceRoundTrip();
    void serviceWithoutResponseGivesEmptyPointer();
    void handlerLeavingStateZeroIsCalledAgain();
    void timeoutAtHalfSecondPumps();
    void zeroTimeoutAtFirstPumpInProgress();
    void requestNeverPickedUpNeverTimesOut();
    void nestedPassFromTopicCallbackDoesNothing();
    void nestedPumpFromHandlerDoesNothing();
    void nestedEventLoopInCallbackDoesNotDeadlock();
    void unregisterThenRegisterAgain();
    void unregisterFromInsideAPass();
    void emptyCallbacksAreSkipped();
    void destroyingConsoleReleasesQueuedBodies();
    void typedHandles();
    void duplicateServiceHandleKeepsFirstHandler();
    void handlesWithoutConsole();
    void handleDestructorLines();
};

void tst_msgbus::returnCodes_data()
{
    QTest::addColumn<ConsoleOp>("op");
    QTest::addColumn<int>("expected");

    // Each console below is started and has topic "t" and service "s" registered.
    QTest::newRow("publish inactive") << ConsoleOp([](Console &) {
        // The console handed in is already started, so the row needs a fresh one. Its topic is
        // registered, which leaves the missing start as the only reason for -1.
        Console fresh;
        fresh.registerTopic("t");
        return fresh.publish("t", 1, intPayload(1));
    }) << -1;
    QTest::newRow("publish unknown topic") << ConsoleOp([](Console &c) { return c.publish("x", 1, nullptr); }) << -2;
    QTest::newRow("publish") << ConsoleOp([](Console &c) { return c.publish("t", 1, nullptr); }) << 0;
    // State 0 is accepted like any other; that such a message is never delivered shows only in
    // topicDelivery.
    QTest::newRow("publish state 0") << ConsoleOp([](Console &c) { return c.publish("t", 0, nullptr); }) << 0;
    QTest::newRow("registerTopic twice") << ConsoleOp([](Console &c) { return c.registerTopic("t"); }) << -2;
    QTest::newRow("registerTopic other name") << ConsoleOp([](Console &c) { return c.registerTopic("t2"); }) << 0;
    QTest::newRow("registerCallback unknown topic")
        << ConsoleOp([](Console &c) { return c.registerCallback("x", "cb", [](const TopicContext &, auto) {}); }) << -2;
    // The result is 0 although the second callback is not kept, so a caller cannot tell from the
    // code that the name was taken. callbacksInNameOrderAndFirstNameWins shows which one runs.
    QTest::newRow("registerCallback same name twice") << ConsoleOp([](Console &c) {
        c.registerCallback("t", "cb", [](const TopicContext &, auto) {});
        return c.registerCallback("t", "cb", [](const TopicContext &, auto) {});
    }) << 0;
    QTest::newRow("unregisterCallback") << ConsoleOp([](Console &c) {
        c.registerCallback("t", "cb", [](const TopicContext &, auto) {});
        return c.unregisterCallback("t", "cb");
    }) << 0;
    QTest::newRow("unregisterCallback twice") << ConsoleOp([](Console &c) {
        c.registerCallback("t", "cb", [](const TopicContext &, auto) {});
        c.unregisterCallback("t", "cb");
        return c.unregisterCallback("t", "cb");
    }) << -2;
    QTest::newRow("unregisterCallback unknown topic")
        << ConsoleOp([](Console &c) { return c.unregisterCallback("x", "cb"); }) << -2;
    QTest::newRow("registerService twice")
        << ConsoleOp([](Console &c) { return c.registerService("s", {}, {}); }) << -2;
    QTest::newRow("requestService unknown")
        << ConsoleOp([](Console &c) { return c.requestService("x", "r", nullptr, {}, 1000); }) << -2;
    // Unlike publish(), a request to a console that is not started succeeds: it is queued and
    // served after start(), see requestBeforeStartServedAfterIt.
    QTest::newRow("requestService inactive") << ConsoleOp([](Console &) {
        Console fresh;
        fresh.registerService("s", {}, {});
        return fresh.requestService("s", "r", nullptr, {}, 1000);
    }) << 0;
    QTest::newRow("response null context") << ConsoleOp([](Console &c) { return c.response(nullptr, nullptr); }) << -1;
    QTest::newRow("response unknown service") << ConsoleOp([](Console &c) {
        auto ctx = std::make_shared<ServiceContext>();
        ctx->service = "x";
        return c.response(ctx, nullptr);
    }) << -2;
    // The service exists, but this context never came from requestService(). The name alone is not
    // enough; the context itself must be in the service's queue.
    QTest::newRow("response context not queued") << ConsoleOp([](Console &c) {
        auto ctx = std::make_shared<ServiceContext>();
        ctx->service = "s";
        return c.response(ctx, nullptr);
    }) << -2;
    QTest::newRow("response after delivery") << ConsoleOp([](Console &c) {
        std::shared_ptr<ServiceContext> kept;
        // The callback refers to the local variable, so the pass that calls it has to run before
        // this operation returns.
        c.requestService("s", "r", nullptr, [&kept](std::shared_ptr<ServiceContext> ctx, auto) { kept = ctx; }, 1000);
        c.spinService(); // the handler finishes it
        pass(c);
        // Delivery took the request out of the queue, so a late response finds nothing and gets
        // -2. The 100 is no return code of the console; it would show that the callback never ran.
        return kept ? c.response(kept, intPayload(1)) : 100;
    }) << -2;
}

void tst_msgbus::returnCodes()
{
    QFETCH(ConsoleOp, op);
    QFETCH(int, expected);
    Console console;
    // start() returns whether the console was already active: false for the first call, true for
    // the second.
    QCOMPARE(console.start(), false);
    QCOMPARE(console.start(), true);
    QCOMPARE(console.registerTopic("t"), 0);
    // The handler finishes each request in the first pump, which the row "response after delivery"
    // relies on.
    QCOMPARE(console.registerService("s", [](std::shared_ptr<ServiceContext> ctx, auto) { ctx->state = 2; }, {}), 0);
    QCOMPARE(op(console), expected);
}

void tst_msgbus::topicDelivery_data()
{
    QTest::addColumn<QList<int>>("states");   // one message per entry, payload = its index
    QTest::addColumn<QStringList>("seen");    // after the first pass
    QTest::addColumn<QList<int>>("stillQueued"); // indexes whose payload the console still holds

    QTest::newRow("state 1 once to every callback") << QList<int>{1} << QStringList{"a:0", "b:0"} << QList<int>{};
    QTest::newRow("state 0 never delivered, stays queued") << QList<int>{0} << QStringList{} << QList<int>{0};
    QTest::newRow("two in publishing order in one pass")
        << QList<int>{1, 1} << QStringList{"a:0", "b:0", "a:1", "b:1"} << QList<int>{};
    // Any state but 0 is delivered, 7 as well as 1. Messages 1 and 3 go out, and the two with
    // state 0 neither hold them up nor leave the queue, so payloads 0 and 2 are still held.
    QTest::newRow("state 0 among others") << QList<int>{0, 1, 0, 7}
                                          << QStringList{"a:1", "b:1", "a:3", "b:3"} << QList<int>{0, 2};
}

void tst_msgbus::topicDelivery()
{
    QFETCH(QList<int>, states);
    QFETCH(QStringList, seen);
    QFETCH(QList<int>, stillQueued);

    Console console;
    console.start();
    console.registerTopic("t");
    Recorder rec;
    console.registerCallback("t", "a", rec.callback("a"));
    console.registerCallback("t", "b", rec.callback("b"));
    // Weak pointers only: the local body ends with each turn of the loop, so a body that has not
    // expired afterwards is held by the console's queue.
    std::vector<std::weak_ptr<const void>> bodies;
    for (int i = 0; i < states.size(); ++i) {
        auto body = intPayload(i);
        bodies.push_back(body);
        QCOMPARE(console.publish("t", states[i], body), 0);
    }
    pass(console);
    QCOMPARE(rec.seen, seen);
    pass(console);
    pass(console);
    QCOMPARE(rec.seen, seen); // nothing twice, state 0 not later either
    for (int i = 0; i < states.size(); ++i)
        QCOMPARE(!bodies[size_t(i)].expired(), stillQueued.contains(i));
}

void tst_msgbus::callbacksInNameOrderAndFirstNameWins()
{
    Console console;
    console.start();
    console.registerTopic("t");
    Recorder rec;
    QCOMPARE(console.registerCallback("t", "b", rec.callback("b")), 0);
    QCOMPARE(console.registerCallback("t", "a", rec.callback("a")), 0);
    // The call reports success but the name "a" keeps its first callback, so "second a" must not
    // turn up in the list below.
    QCOMPARE(console.registerCallback("t", "a", rec.callback("second a")), 0);
    QCOMPARE(console.registerCallback("t", "B", rec.callback("B")), 0); // bytewise: 'B' < 'a'
    console.publish("t", 1, intPayload(5));
    pass(console);
    // The order follows the callback names and not the order of registration, which was b, a, B.
    QCOMPARE(rec.seen, (QStringList{"B:5", "a:5", "b:5"}));
}

void tst_msgbus::publishBeforeStartIsLost()
{
    Console console;
    console.registerTopic("t");
    Recorder rec;
    console.registerCallback("t", "a", rec.callback("a"));
    auto body = intPayload(1);
    std::weak_ptr<const void> weak = body;
    QCOMPARE(console.publish("t", 1, body), -1);
    // Once the local pointer is gone the body must be gone too: a publish refused with -1 leaves
    // no copy in the console.
    body.reset();
    QVERIFY(weak.expired());
    pass(console); // inactive: nothing
    console.start();
    // A message kept from before the start would come out in this pass.
    pass(console);
    QVERIFY(rec.seen.isEmpty());
    console.publish("t", 1, intPayload(2));
    pass(console);
    QCOMPARE(rec.seen, QStringList{"a:2"});
}

void tst_msgbus::deliveredByTheTimerInTheConsoleThread()
{
    auto console = std::make_shared<Console>();
    console->start();
    console->registerTopic("t");
    QThread *deliveredIn = nullptr;
    int value = 0;
    // Stamped with the wall clock between the publish and the delivery.
    const qint64 beforePublish = QDateTime::currentMSecsSinceEpoch();
    console->registerCallback("t", "a", [&](const TopicContext &ctx, std::shared_ptr<const void> p) {
        deliveredIn = QThread::currentThread();
        value = payloadValue(p);
        // A failing QCOMPARE inside a callback returns from the callback only; the test runs on
        // but is still marked as failed.
        QCOMPARE(ctx.topic, std::string("t"));
        QCOMPARE(ctx.state.load(), 1);
        QVERIFY(ctx.stampMs >= beforePublish && ctx.stampMs <= QDateTime::currentMSecsSinceEpoch());
    });
    std::thread publisher([&] { console->publish("t", 1, intPayload(42)); });
    // Joined before the event loop runs, so the message is already queued and nothing touches the
    // captured variables from two threads.
    publisher.join();
    // No pass() here: waiting runs the event loop, and the console's own timer has to deliver. The
    // callback then runs in this thread although the publish came from another.
    QTRY_COMPARE_WITH_TIMEOUT(value, 42, 20000);
    QCOMPARE(deliveredIn, QThread::currentThread());
}

void tst_msgbus::requestBeforeStartServedAfterIt()
{
    Console console;
    int handled = 0;
    console.registerService("s", [&](std::shared_ptr<ServiceContext> ctx, auto) {
        ++handled;
        ctx->state = 2;
    }, {});
    int answered = 0;
    // The timeout of 0 does not end the request while it waits, nor at its first pump: only a
    // request in progress can time out, and this handler goes straight from 0 to 2.
    QCOMPARE(console.requestService("s", "r", nullptr, [&](auto, auto) { ++answered; }, 0), 0);
    // Pump and pass both do nothing before start(), but the request stays queued.
    console.spinService();
    pass(console);
    QCOMPARE(handled, 0);
    QCOMPARE(answered, 0);
    console.start();
    console.spinService();
    QCOMPARE(handled, 1);
    QCOMPARE(answered, 0); // only the delivery pass answers
    pass(console);
    QCOMPARE(answered, 1);
}

void tst_msgbus::serviceRoundTrip()
{
    Console console;
    console.start();
    std::string requester;
    int request = 0;
    console.registerService("s", [&](std::shared_ptr<ServiceContext> ctx, std::shared_ptr<const void> req) {
        request = payloadValue(req);
        // The response must be stored while the request is still queued. It doubles the request,
        // so 21 comes back as 42 and cannot be mistaken for the request's own payload.
        QCOMPARE(console.response(ctx, intPayload(request * 2)), 0);
        ctx->state = 2;
    }, {});
    std::shared_ptr<ServiceContext> seen;
    int answer = 0;
    QCOMPARE(console.requestService("s", "page", intPayload(21), [&](std::shared_ptr<ServiceContext> ctx,
                                                                   std::shared_ptr<const void> resp) {
        // Keeping the context is allowed: it is shared, so its state and stamps can be read after
        // the console has dropped the request.
        seen = ctx;
        answer = payloadValue(resp);
    }, 1000), 0);
    console.spinService();
    QCOMPARE(request, 21);
    pass(console);
    QVERIFY(seen);
    QCOMPARE(answer, 42);
    QCOMPARE(seen->service, std::string("s"));
    QCOMPARE(seen->state.load(), 2);
    QVERIFY(seen->requestStamp > 0);
    // The stamps follow the request's way: made, picked up by the handler, answered. Equal values
    // are fine, since all three can fall into the same tick.
    QVERIFY(seen->handleStamp >= seen->requestStamp);
    QVERIFY(seen->responseStamp >= seen->handleStamp);
    // Removed after delivery.
    answer = 0;
    console.spinService();
    pass(console);
    // A second delivery would have set 42 again.
    QCOMPARE(answer, 0);
}

void tst_msgbus::serviceWithoutResponseGivesEmptyPointer()
{
    Console console;
    console.start();
    console.registerService("s", [](std::shared_ptr<ServiceContext> ctx, auto) { ctx->state = 2; }, {});
    bool called = false;
    // Starts non-null, so the null seen at the end must have come from the callback.
    std::shared_ptr<const void> resp = intPayload(1);
    console.requestService("s", "r", nullptr, [&](std::shared_ptr<ServiceContext> ctx, std::shared_ptr<const void> r) {
        called = true;
        resp = r;
        // The stamp stays 0 when response() was never called, which tells "finished without an
        // answer" from an answer that is itself null.
        QCOMPARE(ctx->responseStamp, 0);
    }, 1000);
    console.spinService();
    pass(console);
    QVERIFY(called);
    QVERIFY(!resp);
}

void tst_msgbus::handlerLeavingStateZeroIsCalledAgain()
{
    Console console;
    console.start();
    int calls = 0;
    console.registerService("s", [&](std::shared_ptr<ServiceContext> ctx, auto) {
        // For two pumps the state stays 0, so the request counts as new and the handler is called
        // again. The third call sets 2, the pass of that same turn answers, and the last two turns
        // find nothing left. The timeout of 0 does not matter in state 0.
        if (++calls == 3)
            ctx->state = 2;
    }, {});
    int answered = 0;
    console.requestService("s", "r", nullptr, [&](auto, auto) { ++answered; }, 0);
    for (int i = 0; i < 5; ++i) {
        console.spinService();
        pass(console);
    }
    QCOMPARE(calls, 3);
    QCOMPARE(answered, 1);
}

void tst_msgbus::timeoutAtHalfSecondPumps()
{
    Console console;
    // The console's clock, stepped by the test: 0, 500 and 1000 ms exactly.
    std::atomic<std::int64_t> nowNs{0};
    // The clock counts nanoseconds while the timeout is given in milliseconds, so 1000 ms are
    // reached at 1,000,000,000.
    console.setClock([&nowNs] { return nowNs.load(); });
    console.start();
    int progress = 0;
    // State 1 ends the handler's part: from the next pump on the progress callback is called
    // instead.
    console.registerService("s", [](std::shared_ptr<ServiceContext> ctx, auto) { ctx->state = 1; },
                            [&](std::shared_ptr<ServiceContext>, auto) { ++progress; });
    int answered = 0;
    // 99 is no state of a request, so it shows whether the response callback has written here.
    int state = 99;
    std::shared_ptr<const void> resp = intPayload(1);
    console.requestService("s", "r", nullptr, [&](std::shared_ptr<ServiceContext> ctx, std::shared_ptr<const void> r) {
        ++answered;
        state = ctx->state;
        resp = r;
    }, 1000);
    console.spinService(); // t = 0: handler, state 1
    QCOMPARE(progress, 0);
    nowNs = 500 * 1000000LL;
    console.spinService(); // t = 500: still in time
    pass(console);
    QCOMPARE(progress, 1);
    QCOMPARE(answered, 0);
    // One nanosecond short of the limit: 999,999,999 ns still counts as in time, so the progress
    // callback runs once more.
    nowNs = 999 * 1000000LL + 999999;
    console.spinService(); // t just under 1000: still in time
    QCOMPARE(progress, 2);
    nowNs = 1000 * 1000000LL;
    // The limit itself is already too late. The pump only sets the state to -1 and skips the
    // progress callback; telling the requester is left to the next pass.
    console.spinService(); // t = 1000: timed out, no callback
    QCOMPARE(progress, 2);
    QCOMPARE(answered, 0);
    pass(console);
    QCOMPARE(answered, 1);
    QCOMPARE(state, -1);
    QVERIFY(!resp);
}

void tst_msgbus::zeroTimeoutAtFirstPumpInProgress()
{
    Console console;
    console.start();
    int progress = 0;
    console.registerService("s", [](std::shared_ptr<ServiceContext> ctx, auto) { ctx->state = 1; },
                            [&](auto, auto) { ++progress; });
    int state = 99;
    console.requestService("s", "r", nullptr, [&](std::shared_ptr<ServiceContext> ctx, auto) { state = ctx->state; }, 0);
    // The first pump calls the handler and moves the request to 1, without looking at the timeout.
    console.spinService();
    pass(console);
    QCOMPARE(state, 99); // state 1 is not answered
    // With a timeout of 0 even no elapsed time is enough, so this pump ends the request. The
    // timeout is checked before the progress callback, which is therefore never called.
    console.spinService();
    QCOMPARE(progress, 0);
    pass(console);
    QCOMPARE(state, -1);
}

void tst_msgbus::requestNeverPickedUpNeverTimesOut()
{
    Console console;
    std::atomic<std::int64_t> nowNs{0};
    console.setClock([&nowNs] { return nowNs.load(); });
    console.start();
    console.registerService("s", [](std::shared_ptr<ServiceContext> ctx, auto) { ctx->state = 2; }, {});
    int answered = 0;
    console.requestService("s", "r", nullptr, [&](auto, auto) { ++answered; }, 0);
    // Passes do not look at timeouts and leave a request in state 0 alone, however late it is.
    // Only the pump moves it on.
    nowNs = 3600 * 1000000000LL; // an hour later
    pass(console);
    pass(console);
    QCOMPARE(answered, 0);
    console.spinService();
    pass(console);
    QCOMPARE(answered, 1);
}

void tst_msgbus::nestedPassFromTopicCallbackDoesNothing()
{
    Console console;
    console.start();
    console.registerTopic("t");
    console.registerService("s", finishWith(&console, 7), {});
    QStringList seen;
    int answer = 0;
    // Keeps the second message's callback from starting a nested pass of its own.
    bool nested = false;
    console.registerCallback("t", "a", [&](const TopicContext &, std::shared_ptr<const void> p) {
        seen << QString::number(payloadValue(p));
        if (!nested) {
            nested = true;
            pass(console); // the topic lock is ours further up: no topic is delivered here
            // Message 2 is queued already, yet the nested pass must not deliver it from inside the
            // callback for message 1.
            QCOMPARE(seen.size(), 1);
            QCOMPARE(answer, 7); // the service lock was free: answers still go out
        }
    });
    console.requestService("s", "r", nullptr, [&](auto, std::shared_ptr<const void> r) { answer = payloadValue(r); }, 1000);
    // The request is finished but not yet answered when the pass begins, so there is an answer
    // waiting to go out.
    console.spinService();
    console.publish("t", 1, intPayload(1));
    console.publish("t", 1, intPayload(2));
    pass(console);
    // The outer pass carries on after the nested one and delivers message 2, once and in order.
    QCOMPARE(seen, (QStringList{"1", "2"}));
}

void tst_msgbus::nestedPumpFromHandlerDoesNothing()
{
    Console console;
    console.start();
    int calls = 0;
    int answers = 0;
    console.registerService("s", [&](std::shared_ptr<ServiceContext> ctx, auto) {
        ++calls;
        console.spinService(); // the service lock is ours: nothing, no second call of this handler
        pass(console);         // nor an answer from inside the handler
        ctx->state = 2;
    }, {});
    console.requestService("s", "r", nullptr, [&](auto, auto) {
        ++answers;
        pass(console); // a pass from a response callback finds the lock taken as well
    }, 1000);
    console.requestService("s", "r", nullptr, [&](auto, auto) { ++answers; }, 1000);
    console.spinService();
    // One call for each of the two requests; a nested pump that got through would have called the
    // handler again for a request still in state 0.
    QCOMPARE(calls, 2);
    QCOMPARE(answers, 0);
    pass(console);
    // Both are answered in this one pass, and the nested pass in the first callback does not
    // answer either of them a second time.
    QCOMPARE(answers, 2);
}

void tst_msgbus::nestedEventLoopInCallbackDoesNotDeadlock()
{
    // A callback that opens a modal dialog runs a nested event loop while the console's timer
    // keeps firing; it finds the lock taken and the message is delivered exactly once.
    auto console = std::make_shared<Console>();
    console->start();
    console->registerTopic("t");
    int calls = 0;
    console->registerCallback("t", "a", [&](const TopicContext &, auto) {
        ++calls;
        QEventLoop loop;
        // The inner loop runs for 120 ms with a nested pass about every 10 ms, so several passes
        // arrive while the callback is still on the stack.
        QTimer::singleShot(120, &loop, &QEventLoop::quit);
        QTimer nestedPasses;
        QObject::connect(&nestedPasses, &QTimer::timeout, [&] { pass(*console); });
        nestedPasses.start(10);
        loop.exec();
    });
    console->publish("t", 1, intPayload(1));
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 30000);
    // Leaves time for more passes after the callback returned; a message left in the queue would
    // raise the count to 2.
    QTest::qWait(200);
    QCOMPARE(calls, 1);
}

void tst_msgbus::unregisterThenRegisterAgain()
{
    Console console;
    console.start();
    console.registerTopic("t");
    Recorder first;
    Recorder second;
    console.registerCallback("t", "page0", first.callback("first"));
    console.publish("t", 1, intPayload(1));
    pass(console);
    // Without removal the old callback would keep the name.
    QCOMPARE(console.registerCallback("t", "page0", second.callback("second")), 0);
    console.publish("t", 1, intPayload(2));
    pass(console);
    QCOMPARE(first.seen, (QStringList{"first:1", "first:2"}));
    QVERIFY(second.seen.isEmpty());

    QCOMPARE(console.unregisterCallback("t", "page0"), 0);
    // There is no callback at this moment. Callbacks are looked up when the message is delivered,
    // not when it is published, so the one registered next still receives 3.
    console.publish("t", 1, intPayload(3)); // in flight when the receiver goes
    QCOMPARE(console.registerCallback("t", "page0", second.callback("second")), 0);
    pass(console);
    QCOMPARE(first.seen, (QStringList{"first:1", "first:2"}));
    QCOMPARE(second.seen, QStringList{"second:3"});
}

void tst_msgbus::unregisterFromInsideAPass()
{
    Console console;
    console.start();
    console.registerTopic("t");
    QStringList seen;
    // The receiver behind "b", destroyed from inside a callback of the same pass.
    auto receiverB = std::make_unique<QStringList>();
    // A plain pointer, since the owner is reset in the middle of the pass. Callback "b" writes
    // through it, so any call after that would touch a destroyed list.
    QStringList *b = receiverB.get();
    console.registerCallback("t", "a", [&](const TopicContext &, std::shared_ptr<const void> p) {
        const int v = payloadValue(p);
        seen << QStringLiteral("a:%1").arg(v);
        if (v == 1) {
            // "b" comes later in name order: it must not be called for this message nor the
            // next ones of this pass.
            QCOMPARE(console.unregisterCallback("t", "b"), 0);
            // Only after unregistering: from there on the console no longer calls "b", and its
            // receiver can go.
            receiverB.reset();
        }
        if (v == 2)
            QCOMPARE(console.unregisterCallback("t", "a"), 0); // itself
    });
    console.registerCallback("t", "b", [&seen, b](const TopicContext &, std::shared_ptr<const void> p) {
        b->append(QStringLiteral("touched"));
        seen << QStringLiteral("b:%1").arg(payloadValue(p));
    });
    console.registerCallback("t", "c", [&](const TopicContext &, std::shared_ptr<const void> p) {
        seen << QStringLiteral("c:%1").arg(payloadValue(p));
    });
    for (int i = 0; i < 4; ++i)
        console.publish("t", 1, intPayload(i));
    pass(console);
    // Message 0 reaches all three. During message 1 "a" removes "b", during message 2 it removes
    // itself but finishes its call, and "c" still gets both. Message 3 finds only "c".
    QCOMPARE(seen, (QStringList{"a:0", "b:0", "c:0", "a:1", "c:1", "a:2", "c:2", "c:3"}));
    // A new receiver under the same name gets the next messages.
    console.registerCallback("t", "b", [&](const TopicContext &, std::shared_ptr<const void> q) {
        seen << QStringLiteral("new b:%1").arg(payloadValue(q));
    });
    console.publish("t", 1, intPayload(4));
    pass(console);
    // The first eight entries belong to the pass above. "a" stays removed, and the new "b" comes
    // before "c" by name.
    QCOMPARE(seen.mid(8), (QStringList{"new b:4", "c:4"}));
}

void tst_msgbus::emptyCallbacksAreSkipped()
{
    Console console;
    console.start();
    console.registerTopic("t");
    Recorder rec;
    // Calling an empty std::function would throw, so the console has to pass over it and go on
    // with "b".
    console.registerCallback("t", "a", {});
    console.registerCallback("t", "b", rec.callback("b"));
    console.publish("t", 1, intPayload(1));
    pass(console);
    QCOMPARE(rec.seen, QStringList{"b:1"});

    // A request without a response callback is answered into nothing and removed.
    console.registerService("s", [](std::shared_ptr<ServiceContext> ctx, auto) { ctx->state = 2; }, {});
    auto body = intPayload(3);
    std::weak_ptr<const void> weak = body;
    // Moved in, so that the console is the only owner and the weak pointer expires once the
    // request is removed.
    QCOMPARE(console.requestService("s", "r", std::move(body), {}, 1000), 0);
    console.spinService();
    pass(console);
    QVERIFY(weak.expired());

    // A service without handler keeps its request new; one without progress callback times
    // out as usual.
    console.registerService("no handler", {}, {});
    int answered = 0;
    console.requestService("no handler", "r", nullptr, [&](auto, auto) { ++answered; }, 0);
    console.registerService("no progress", [](std::shared_ptr<ServiceContext> ctx, auto) { ctx->state = 1; }, {});
    int state = 0;
    console.requestService("no progress", "r", nullptr, [&](std::shared_ptr<ServiceContext> ctx, auto) {
        state = ctx->state;
    }, 1000);
    console.spinService();
    // The second pump is the one that would call the progress callback. It comes long before the
    // 1000 ms are over, so the request simply stays in progress.
    console.spinService();
    pass(console);
    // Without a handler the request never leaves state 0, so its timeout of 0 does not apply
    // either.
    QCOMPARE(answered, 0);
    // Still the starting value: the request is in state 1 and has not been answered.
    QCOMPARE(state, 0);
}

void tst_msgbus::destroyingConsoleReleasesQueuedBodies()
{
    std::weak_ptr<const void> msg;
    std::weak_ptr<const void> req;
    int answered = 0;
    {
        Console console;
        console.start();
        console.registerTopic("t");
        console.registerCallback("t", "a", [](const TopicContext &, auto) {});
        auto m = intPayload(1);
        msg = m;
        console.publish("t", 1, std::move(m));
        console.registerService("s", [](std::shared_ptr<ServiceContext> ctx, auto) { ctx->state = 2; }, {});
        auto r = intPayload(2);
        req = r;
        console.requestService("s", "r", std::move(r), [&](auto, auto) { ++answered; }, 1000);
        // The request is now finished but no pass follows, so both the message and the request are
        // still queued when the console is destroyed.
        console.spinService();
        QVERIFY(!msg.expired());
        QVERIFY(!req.expired());
    }
    QVERIFY(msg.expired());
    QVERIFY(req.expired());
    // Destroying the console drops a finished request without calling its response callback.
    QCOMPARE(answered, 0);
}

void tst_msgbus::typedHandles()
{
    auto console = std::make_shared<Console>();
    // Making the handle registers the topic. That is why a second handle for the same name comes
    // back null, as does one without a console.
    auto init = makeTopicHandle<V2::Topic_AAT_Init>("Topic_Init_0", console);
    QVERIFY(init);
    QCOMPARE(init->topic(), std::string("Topic_Init_0"));
    QCOMPARE(init->console(), console);
    QVERIFY(!makeTopicHandle<V2::Topic_AAT_Init>("Topic_Init_0", console)); // registered already
    QVERIFY(!makeTopicHandle<V2::Topic_AAT_Init>("Topic_Init_1", nullptr));

    int distance = 0;
    QVERIFY(init->registerCallback("AATAxisFunc0", [&](const TopicContext &ctx, std::shared_ptr<const V2::Topic_AAT_Init> m) {
        QCOMPARE(ctx.topic, std::string("Topic_Init_0"));
        distance = m->distance;
    }));
    QVERIFY(init->registerCallback("AATAxisFunc0", [](const TopicContext &, auto) {})); // kept the first: still true
    // Typed publishing gives the same codes as the console: refused with -1 before the start and
    // not kept, so the 300 below comes from the second publish.
    QCOMPARE(init->publish(V2::Topic_AAT_Init{300}), -1);
    console->start();
    QCOMPARE(init->publish(V2::Topic_AAT_Init{300}), 0);
    pass(*console);
    // Still the first callback: the second one under this name was accepted but not kept.
    QCOMPARE(distance, 300);
    QVERIFY(init->unregisterCallback("AATAxisFunc0"));
    QVERIFY(!init->unregisterCallback("AATAxisFunc0"));
    init->publish(V2::Topic_AAT_Init{5});
    pass(*console);
    QCOMPARE(distance, 300);

    // Declared before it is assigned because the handler answers through it. The handler captures
    // it by reference and runs only in spinService(), when it is set; a copy of the pointer would
    // make console and handle keep each other alive.
    std::shared_ptr<ServiceHandle<V2::Srv_AAT_Set, QString>> set;
    set = makeServiceHandle<V2::Srv_AAT_Set, QString>(
        console, "Service_Set_0",
        [&](std::shared_ptr<ServiceContext> ctx, std::shared_ptr<const V2::Srv_AAT_Set> req) {
            // Command 1 is answered with an empty text and stays in progress until the progress
            // callback; any other command gets the failure text and is finished at once.
            QCOMPARE(set->response(ctx, req->command == 1 ? QString() : QStringLiteral("配置失败!")), 0);
            ctx->state = req->command == 1 ? 1 : 2;
        },
        [](std::shared_ptr<ServiceContext> ctx, auto) { ctx->state = 2; });
    QVERIFY(set);
    QStringList answers;
    auto onResponse = [&](std::shared_ptr<ServiceContext> ctx, std::shared_ptr<const QString> text) {
        // Prints "null" for a missing response, so an empty text and no text at all look different
        // in the list.
        answers << QStringLiteral("%1 %2").arg(ctx->state).arg(text ? *text : QStringLiteral("null"));
    };
    QCOMPARE(set->requestService("AATAxisFunc0", V2::Srv_AAT_Set{1}, onResponse, 1000), 0);
    QCOMPARE(set->requestService("AATAxisFunc0", V2::Srv_AAT_Set{0}, onResponse, 1000), 0);
    QCOMPARE(set->requestService("AATAxisFunc0", V2::Srv_AAT_Set{0}, nullptr, 1000), 0); // no callback
    console->spinService(); // first goes to 1, second and third done
    pass(*console);
    // Only the second request shows: the first is still in progress, and the third is finished but
    // has no callback to report to.
    QCOMPARE(answers, (QStringList{"2 配置失败!"}));
    console->spinService(); // progress callback finishes the first
    pass(*console);
    // The empty text given in the first pump was kept with the request until it was finished one
    // pump later, hence "2 " and not "2 null".
    QCOMPARE(answers, (QStringList{"2 配置失败!", "2 "}));
}

void tst_msgbus::duplicateServiceHandleKeepsFirstHandler()
{
    auto console = std::make_shared<Console>();
    console->start();
    QStringList handled;
    auto first = makeServiceHandle<int, int>(console, "s", [&](std::shared_ptr<ServiceContext> ctx, auto) {
        handled << "first";
        ctx->state = 2;
    }, {});
    auto second = makeServiceHandle<int, int>(console, "s", [&](std::shared_ptr<ServiceContext> ctx, auto) {
        handled << "second";
        ctx->state = 2;
    }, {});
    QVERIFY(first);
    // Unlike a second topic handle, a second service handle is made although the name is taken.
    // Its own handler is never used, but requests sent through it reach the first one.
    QVERIFY(second);
    QCOMPARE(second->requestService("r", 1, {}, 1000), 0);
    console->spinService();
    QCOMPARE(handled, QStringList{"first"});
}

void tst_msgbus::handlesWithoutConsole()
{
    TopicHandle<int> topic("t", nullptr);
    QVERIFY(!topic.registerCallback("a", [](const TopicContext &, auto) {}));
    QVERIFY(!topic.unregisterCallback("a"));
    // Without a console publishing fails with -1, while the service calls below report 0 though
    // there is nothing to queue the request in.
    QCOMPARE(topic.publish(1), -1);
    ServiceHandle<int, int> service(nullptr, "s", {}, {});
    QCOMPARE(service.requestService("r", 1, {}, 1000), 0);
    QCOMPARE(service.response(std::make_shared<ServiceContext>(), 1), 0);
    // The factory does refuse a missing console. The extra parentheses keep the comma in the
    // template arguments from splitting the macro's argument.
    QVERIFY((!makeServiceHandle<int, int>(nullptr, "s", {}, {})));
}

void tst_msgbus::handleDestructorLines()
{
    auto console = std::make_shared<Console>();
    std::weak_ptr<Console> weak = console;
    LogCapture log;
    {
        auto init = makeTopicHandle<V2::Topic_AAT_Init>("Topic_Init_0", console);
        auto monitor = makeTopicHandle<V2::Topic_AAT_Monitor>("Topic_Monitor_0", console);
        auto set = makeServiceHandle<V2::Srv_AAT_Set, QString>(console, "Service_Set_0", {}, {});
        // Each handle shares ownership, so the console lives until the last of the three is
        // destroyed at the end of the block.
        console.reset(); // the handles keep it
        QVERIFY(!weak.expired());
    }
    QVERIFY(weak.expired()); // released by the handles
    // Locals are destroyed in reverse order, so the service handle logs first and the init topic
    // last; reordering the declarations above changes this list.
    const QStringList expected{
        "QMsgSchedule::ServiceHandle<struct V2::Srv_AAT_Set,class QString>::~ServiceHandle",
        "QMsgSchedule::TopicHandle<struct V2::Topic_AAT_Monitor>::~TopicHandle",
        "QMsgSchedule::TopicHandle<struct V2::Topic_AAT_Init>::~TopicHandle",
    };
    // The whole capture is compared, so any further line logged in the meantime fails the test as
    // well.
    QCOMPARE(log.lines(), expected);
}

// A QCoreApplication is enough: the tests need timers and an event loop but no display.
QTEST_GUILESS_MAIN(tst_msgbus)
#include "tst_msgbus.moc"
