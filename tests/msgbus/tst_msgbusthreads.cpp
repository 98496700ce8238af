/*
 * Stress-tests message delivery and service calls of a Console across threads. One test publishes
 * from several threads and checks per-publisher order and totals; one lets two threads pump the
 * same console while requests are answered; one removes receivers while a publisher keeps running.
 * Callbacks record what arrives in local state, and the tests wait with the QTRY macros, which
 * process events in the test thread, before comparing. Consoles are started before any traffic,
 * and worker threads are joined before final counts are checked.
 */
#include "msgbus/Handles.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace QMsgSchedule;

namespace {

// Sequence numbers run from 0 separately for each publisher, so a receiver can spot a gap, repeat
// or swap from the pair alone.
struct Stamp
{
    int publisher = 0;
    int seq = 0;
};

// The axis lets a handler notice a request that reached the wrong service; seq selects the
// handler's path and determines the expected answer.
struct SetRequest
{
    int axis = 0;
    int seq = 0;
};

} // namespace

QMSGSCHEDULE_TYPE_NAME(Stamp, "struct Stamp");
QMSGSCHEDULE_TYPE_NAME(SetRequest, "struct SetRequest");
QMSGSCHEDULE_TYPE_NAME(int, "int");

namespace {

// A console living in a thread of its own with an event loop, as a task's console lives in
// the GUI thread; the console is created and destroyed there.
class ConsoleThread
{
public:
    ConsoleThread()
    {
        // The constructor blocks on the future until the console exists and is started, so
        // console() is usable as soon as construction ends.
        std::promise<Console *> ready;
        auto made = ready.get_future();
        m_thread.reset(QThread::create([&ready] {
            auto console = std::make_shared<Console>();
            console->start();
            ready.set_value(console.get());
            QEventLoop loop;
            loop.exec();
            // Runs once quit() has ended the loop, so this thread drops its reference here, before
            // the destructor's wait() returns.
            console.reset();
        }));
        m_thread->start();
        m_console = made.get();
    }
    ~ConsoleThread()
    {
        m_thread->quit();
        m_thread->wait();
    }
    Console &console() { return *m_console; }

private:
    std::unique_ptr<QThread> m_thread;
    Console *m_console = nullptr;
};

// A window-like receiver: its callback touches its own members; it removes the callback
// before it goes.
class Receiver
{
public:
    Receiver(Console &console, std::string name)
        : m_console(console)
        , m_name(std::move(name))
    {
        m_console.registerCallback("t", m_name, [this](const TopicContext &, std::shared_ptr<const void> p) {
            // The cast is unchecked: whatever is published on "t" must be a Stamp. The value is
            // stored before the counter rises, so a non-zero calls() means at least one value was
            // stored.
            m_values.push_back(std::static_pointer_cast<const Stamp>(p)->seq);
            m_calls.fetch_add(1);
        });
    }
    ~Receiver() { m_console.unregisterCallback("t", m_name); }
    int calls() const { return m_calls.load(); }
    // Only after the callback is removed.
    const std::vector<int> &values() const { return m_values; }
    void leave() { m_console.unregisterCallback("t", m_name); }

private:
    Console &m_console;
    std::string m_name;
    std::vector<int> m_values;
    // Atomic because the test thread polls it while the console's thread increments it; m_values
    // has no such protection.
    std::atomic<int> m_calls{0};
};

} // namespace

class tst_msgbusthreads : public QObject
{
    Q_OBJECT
private slots:
    void publishersKeepOrderWithoutLossOrDuplicate();
    void twoAxesPumping();
    void receiversLeaveWhileMessagesAreDelivered();
};

void tst_msgbusthreads::publishersKeepOrderWithoutLossOrDuplicate()
{
    constexpr int Publishers = 4;
    constexpr int PerPublisher = 4000;
    auto console = std::make_shared<Console>();
    auto topic = makeTopicHandle<Stamp>("t", console);
    QVERIFY(topic);
    console->start();
    // These are plain values without a lock: the test relies on the callback running in this
    // thread, while the waits below process events.
    std::vector<int> next(Publishers, 0);
    int delivered = 0;
    int outOfOrder = 0;
    topic->registerCallback("a", [&](const TopicContext &ctx, std::shared_ptr<const Stamp> s) {
        // Compares with the next number due from that publisher, then resynchronises. If 4 is due
        // and 5 arrives, one error is counted and 6 becomes due, so a single gap is not counted
        // again for every later message.
        if (ctx.state.load() != 1 || s->seq != next[size_t(s->publisher)])
            ++outOfOrder;
        next[size_t(s->publisher)] = s->seq + 1;
        ++delivered;
    });
    std::vector<std::thread> threads;
    std::atomic<int> refused{0};
    for (int p = 0; p < Publishers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < PerPublisher; ++i) {
                if (topic->publish(Stamp{p, i}) != 0)
                    refused.fetch_add(1);
                // Brief pauses at i = 0, 256, ... 3840, 16 per publisher, mix bursts with gaps and
                // let the threads interleave.
                if (i % 256 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    for (auto &t : threads)
        t.join();
    QCOMPARE(refused.load(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(delivered, Publishers * PerPublisher, 30000);
    // The wait above ends as soon as 16000 is reached, so a duplicate arriving late would only
    // show after this extra time.
    QTest::qWait(60); // nothing more arrives
    QCOMPARE(delivered, Publishers * PerPublisher);
    QCOMPARE(outOfOrder, 0);
    for (int p = 0; p < Publishers; ++p)
        QCOMPARE(next[size_t(p)], PerPublisher);
}

void tst_msgbusthreads::twoAxesPumping()
{
    // One console per task, one service per axis, and one channel thread per axis that pumps
    // the whole console once per period; handlers block like drive calls.
    constexpr int Axes = 2;
    constexpr int PerAxis = 150;
    auto console = std::make_shared<Console>();
    // Sized up front and never resized, because the handlers keep references to its elements and
    // use them to respond after creation.
    std::vector<std::shared_ptr<ServiceHandle<SetRequest, int>>> services(Axes);
    std::atomic<int> handledOnWrongService{0};
    for (int axis = 0; axis < Axes; ++axis) {
        auto &handle = services[size_t(axis)];
        handle = makeServiceHandle<SetRequest, int>(
            console, "Service_Set_" + std::to_string(axis),
            [&handle, &handledOnWrongService, axis](std::shared_ptr<ServiceContext> ctx,
                                                   std::shared_ptr<const SetRequest> req) {
                if (req->axis != axis)
                    handledOnWrongService.fetch_add(1);
                if (req->seq % 7 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                // Odd requests stay open and are answered by the second callback, even ones at
                // once: seq 7 also sleeps and ends with 71, seq 8 gives 80.
                if (req->seq % 2) {
                    ctx->state = 1; // finished by the progress callback at a later pump
                } else {
                    handle->response(ctx, req->seq * 10);
                    ctx->state = 2;
                }
            },
            [&handle](std::shared_ptr<ServiceContext> ctx, std::shared_ptr<const SetRequest> req) {
                handle->response(ctx, req->seq * 10 + 1);
                ctx->state = 2;
            });
    }
    console->start();

    std::atomic<bool> stop{false};
    std::vector<std::thread> pumps;
    for (int axis = 0; axis < Axes; ++axis) {
        // Both threads pump the same console, so either may run the handlers of either axis.
        pumps.emplace_back([&] {
            while (!stop.load()) {
                console->spinService();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }

    std::vector<std::vector<int>> answers(Axes);
    int wrong = 0;
    int sent = 0;
    QTimer sender;
    connect(&sender, &QTimer::timeout, [&] {
        for (int axis = 0; axis < Axes; ++axis) {
            // Copied for the response callback, since sent has usually moved on by the time the
            // answer arrives.
            const int seq = sent;
            auto onResponse = [&, axis, seq](std::shared_ptr<ServiceContext> ctx, std::shared_ptr<const int> r) {
                const int expected = seq * 10 + (seq % 2);
                if (ctx->state.load() != 2 || !r || *r != expected || ctx->service != "Service_Set_" + std::to_string(axis))
                    ++wrong;
                answers[size_t(axis)].push_back(seq);
            };
            if (services[size_t(axis)]->requestService("AATAxisFunc" + std::to_string(axis), SetRequest{axis, seq},
                                                       onResponse, 20000) != 0)
                ++wrong;
        }
        // Each tick sends one request per axis with the same seq; after 150 ticks, 300 requests
        // are out and the timer stops.
        if (++sent == PerAxis)
            sender.stop();
    });
    sender.start(1);
    QTRY_VERIFY_WITH_TIMEOUT(answers[0].size() + answers[1].size() == size_t(Axes * PerAxis), 30000);
    stop = true;
    for (auto &t : pumps)
        t.join();
    QCOMPARE(wrong, 0);
    QCOMPARE(handledOnWrongService.load(), 0);
    for (int axis = 0; axis < Axes; ++axis) {
        auto seqs = answers[size_t(axis)];
        std::sort(seqs.begin(), seqs.end());
        // std::unique drops only adjacent repeats, hence the sort. With 300 answers in total, 150
        // distinct ones on each axis leave no room for duplicates.
        QCOMPARE(int(std::unique(seqs.begin(), seqs.end()) - seqs.begin()), PerAxis); // each exactly once
    }
}

void tst_msgbusthreads::receiversLeaveWhileMessagesAreDelivered()
{
    // Delivery runs in the console's thread while receivers are destroyed in this one; a
    // callback called after its receiver removed it would touch freed memory.
    ConsoleThread host;
    Console &console = host.console();
    QCOMPARE(console.registerTopic("t"), 0);
    std::atomic<bool> stop{false};
    std::thread publisher([&] {
        int seq = 0;
        while (!stop.load()) {
            console.publish("t", 1, std::make_shared<const Stamp>(Stamp{0, seq++}));
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    for (int round = 0; round < 40; ++round) {
        auto first = std::make_unique<Receiver>(console, "page");
        // The suffix cycles through 0, 1 and 2, so names are registered again after earlier
        // holders have gone.
        auto other = std::make_unique<Receiver>(console, "other" + std::to_string(round % 3));
        QTRY_VERIFY_WITH_TIMEOUT(first->calls() > 0 && other->calls() > 0, 10000);
        first->leave();
        // Read after leave(), so it is the final count; a later increase would mean a delivery
        // after removal.
        const int calls = first->calls();
        const std::vector<int> seen = first->values(); // safe: no delivery to it any more
        QCOMPARE(int(seen.size()), calls);
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        QThread::msleep(25); // at least one more pass
        QCOMPARE(first->calls(), calls);
        first.reset();
        other.reset();
        // A receiver created under the same name is the one that receives.
        Receiver again(console, "page");
        QTRY_VERIFY_WITH_TIMEOUT(again.calls() > 0, 10000);
    }
    stop = true;
    publisher.join();
}

// Runs the tests under a QCoreApplication, which supplies event handling without needing a
// display.
QTEST_GUILESS_MAIN(tst_msgbusthreads)
#include "tst_msgbusthreads.moc"
