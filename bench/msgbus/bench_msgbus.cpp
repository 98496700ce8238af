// The message bus under load: topic throughput and latency with 1 and 4 publisher threads,
// paced or flat out, with the console's thread idle or blocked 100 ms every second; service
// round trips with 500 ms, 10 ms and tight serving pumps. Every run checks for lost,
// duplicated and reordered messages.
#include "msgbus/Handles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock never steps backwards and is shared by the threads of the process, so a stamp
// taken in a publisher can be subtracted from a reading taken where the message arrives.
std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// seq counts from 0 separately for each publisher, so order is checked per publisher and not
// across them.
struct BenchMsg
{
    int publisher = 0;
    int seq = 0;
    std::int64_t stampNs = 0;
};

struct BenchReq
{
    int seq = 0;
    std::int64_t stampNs = 0;
};

} // namespace

// The macro is used at global scope, which is why the unnamed namespace is closed before these
// lines and reopened after them.
QMSGSCHEDULE_TYPE_NAME(BenchMsg, "struct BenchMsg");
QMSGSCHEDULE_TYPE_NAME(BenchReq, "struct BenchReq");
QMSGSCHEDULE_TYPE_NAME(int, "int");

namespace {

// Sorts the caller's vector in place, and both benchmarks rely on that when they read back() as
// the maximum afterwards. The index is p times the size, cut to an integer and held to the last
// element: 4 samples at 0.99 give 3.96, so index 3. An empty vector gives 0.
double percentile(std::vector<double> &v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Runs the event loop of this thread (idle between events) until done() or the limit.
template <class F>
void spinUntil(F done, int limitMs)
{
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done() || t.elapsed() >= limitMs)
            loop.quit();
    });
    // The condition is looked at every 5 ms, so the return can come that much after it became
    // true, and later still if something blocks this thread.
    poll.start(5);
    loop.exec();
}

// Times every delivery pass in the console's thread.
class TimedConsole : public QMsgSchedule::Console
{
public:
    // Both pointers refer to locals of the running iteration and are set before its event loop
    // first runs. While either is null the backlog counts as 0.
    std::atomic<long> *published = nullptr;
    long *delivered = nullptr;
    double passNs = 0;
    long passes = 0;
    long maxBacklog = 0;
    long skipped = 0; // passes that found messages waiting and delivered none (lock busy)

protected:
    // The counts are taken before the base class delivers, so the backlog is what was waiting when
    // the pass began. It can come out negative, because a publisher raises published only after
    // publish() has returned; the maximum starts at 0 and ignores that. passNs includes the time
    // spent in the subscriber's callback.
    void timerEvent(QTimerEvent *event) override
    {
        const long before = delivered ? *delivered : 0;
        const long backlog = published && delivered ? published->load() - before : 0;
        maxBacklog = std::max(maxBacklog, backlog);
        const std::int64_t t0 = nowNs();
        Console::timerEvent(event);
        passNs += double(nowNs() - t0);
        ++passes;
        if (backlog > 0 && delivered && *delivered == before)
            ++skipped;
    }
};

// Blocks the calling thread for 100 ms once a second, like a window's waiting drive call.
class Blocker
{
public:
    // Has to be created in the thread that runs the event loop, since the timer fires there and
    // its sleep holds up the console's timer too. The first block comes one second after
    // construction; when off, the timer is never started.
    explicit Blocker(bool on)
    {
        if (!on)
            return;
        QObject::connect(&m_timer, &QTimer::timeout, [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
        m_timer.start(1000);
    }

private:
    QTimer m_timer;
};

// Args: publisher threads, total rate in msg/s (0 = flat out), console thread blocked (0/1).
void BM_Topic(benchmark::State &state)
{
    const int publishers = int(state.range(0));
    const long rate = long(state.range(1));
    const bool blocked = state.range(2) != 0;
    const double seconds = 3.0;
    // A paced run lasts about 3 s: 10000 msg/s over 4 publishers is 7500 messages each. Flat out,
    // the total is fixed instead, 62500 each for 4 publishers.
    const int perPublisher = rate > 0 ? int(double(rate) * seconds / publishers) : 250000 / publishers;

    for (auto _ : state) {
        auto console = std::make_shared<TimedConsole>();
        auto topic = QMsgSchedule::makeTopicHandle<BenchMsg>("Topic_Monitor_0", console);
        console->start();
        std::atomic<long> published{0};
        long delivered = 0;
        long duplicates = 0;
        long reordered = 0;
        std::vector<int> next(size_t(publishers), 0);
        std::vector<double> latencyMs;
        // Room for every expected sample is taken up front, so the vector does not reallocate
        // inside the callback and distort the latencies.
        latencyMs.reserve(size_t(perPublisher) * size_t(publishers));
        topic->registerCallback("AATAxisFunc_stop0", [&](const QMsgSchedule::TopicContext &,
                                                         std::shared_ptr<const BenchMsg> m) {
            latencyMs.push_back(double(nowNs() - m->stampNs) / 1e6);
            // expected only moves forward. A jump ahead counts once as reordered, also when the
            // skipped message never comes; a number below it counts as duplicate. The arrivals 0,
            // 2, 1 therefore give one of each: 2 moves expected to 3, and 1 is then below it.
            int &expected = next[size_t(m->publisher)];
            if (m->seq < expected)
                ++duplicates;
            else if (m->seq > expected)
                ++reordered;
            expected = std::max(expected, m->seq + 1);
            ++delivered;
        });
        console->published = &published;
        console->delivered = &delivered;
        Blocker blocker(blocked);

        std::vector<std::thread> threads;
        const auto t0 = Clock::now();
        for (int p = 0; p < publishers; ++p) {
            threads.emplace_back([&, p] {
                const double perSecond = double(rate) / publishers;
                for (int i = 0; i < perPublisher; ++i) {
                    if (rate > 0) {
                        // Due times are computed from the common start and not from the previous
                        // send, so a delay does not add up: a late publisher sends without
                        // sleeping until it has caught up. At 1000 msg/s over 4 publishers,
                        // message i is due at i times 4 ms.
                        const auto due = t0 + std::chrono::nanoseconds(std::int64_t(double(i) * 1e9 / perSecond));
                        if (Clock::now() < due)
                            std::this_thread::sleep_until(due);
                    }
                    // A refused message still uses up its sequence number but is not in published,
                    // so the wait below does not hang on it.
                    if (topic->publish(BenchMsg{p, i, nowNs()}) == 0)
                        published.fetch_add(1);
                }
            });
        }
        std::atomic<int> finished{0};
        // The publishers are joined in a thread of their own because this one must keep running
        // the event loop that delivers. finished is needed next to the count comparison, which is
        // already true at 0 and 0 and whenever delivery has caught up with the publishers.
        std::thread joiner([&] {
            for (auto &t : threads)
                t.join();
            finished = 1;
        });
        spinUntil([&] { return finished.load() && delivered >= published.load(); }, 120000);
        joiner.join();
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        spinUntil([] { return false; }, 60); // anything left over would be a duplicate

        const long expected = long(perPublisher) * publishers;
        state.counters["published"] = double(published.load());
        // Duplicates are in delivered as well, so they are added back: 3000 expected, 3001
        // delivered and 1 duplicate give 0. Messages that publish() refused count as lost.
        state.counters["lost"] = double(expected - delivered + duplicates);
        state.counters["dup"] = double(duplicates);
        state.counters["reordered"] = double(reordered);
        state.counters["delivered_per_s"] = double(delivered) / wall;
        state.counters["lat_p50_ms"] = percentile(latencyMs, 0.50);
        state.counters["lat_p99_ms"] = percentile(latencyMs, 0.99);
        // The last element is the maximum only because percentile() has just sorted the vector.
        state.counters["lat_max_ms"] = latencyMs.empty() ? 0 : latencyMs.back();
        state.counters["console_us_per_msg"] = delivered ? console->passNs / 1e3 / double(delivered) : 0;
        state.counters["max_backlog"] = double(console->maxBacklog);
        state.counters["passes_skipped"] = double(console->skipped);
    }
}
// One iteration is one complete run. The counters are assigned, not summed, so with more
// iterations only the last run would be reported.
BENCHMARK(BM_Topic)
    ->ArgNames({"publishers", "rate", "blocked"})
    ->Args({1, 1000, 0})
    ->Args({1, 10000, 0})
    ->Args({1, 100000, 0})
    ->Args({4, 1000, 0})
    ->Args({4, 10000, 0})
    ->Args({4, 100000, 0})
    ->Args({1, 0, 0})
    ->Args({4, 0, 0})
    ->Args({1, 1000, 1})
    ->Args({4, 10000, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Args: pump period in ms (0 = tight loop), handler kind: 0 answers at once, 1 sets "in
// progress" and the progress callback answers at the next pump (as the tuning task does),
// 2 never answers (time-out of 1000 ms).
void BM_ServiceRoundTrip(benchmark::State &state)
{
    const int pumpMs = int(state.range(0));
    const int kind = int(state.range(1));
    // Unanswered requests live for their whole 1000 ms time-out, so they are sent further apart;
    // about 20 fit into the 6 s run. Slow pumps get the longer run too, as 500 ms allows only
    // about two passes a second.
    const int requestEveryMs = kind == 2 ? 300 : 50;
    const int runMs = pumpMs >= 500 || kind == 2 ? 6000 : 3000;

    for (auto _ : state) {
        auto console = std::make_shared<QMsgSchedule::Console>();
        std::shared_ptr<QMsgSchedule::ServiceHandle<BenchReq, int>> service;
        // The handlers capture service by reference because it is still null while they are built;
        // it is read only when a handler runs, and must outlive the pump thread.
        service = QMsgSchedule::makeServiceHandle<BenchReq, int>(
            console, "Service_Set_0",
            [&service, kind](std::shared_ptr<QMsgSchedule::ServiceContext> ctx, std::shared_ptr<const BenchReq> req) {
                if (kind == 0) {
                    service->response(ctx, req->seq);
                    ctx->state = 2;
                } else {
                    ctx->state = 1;
                }
            },
            [&service, kind](std::shared_ptr<QMsgSchedule::ServiceContext> ctx, std::shared_ptr<const BenchReq> req) {
                if (kind == 1) {
                    service->response(ctx, req->seq);
                    ctx->state = 2;
                }
            });
        console->start();

        std::atomic<bool> stop{false};
        std::atomic<long> pumps{0};
        std::thread pump([&] {
            while (!stop.load()) {
                console->spinService();
                pumps.fetch_add(1);
                if (pumpMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(pumpMs));
            }
        });

        int sent = 0;
        int answered = 0;
        int wrong = 0;
        std::vector<double> roundTripMs;
        QTimer sender;
        QObject::connect(&sender, &QTimer::timeout, [&] {
            const int seq = sent++;
            // The reply is a bare int, so the closure keeps the request's number and send time to
            // match and time it. The tallies have no lock, which relies on replies arriving in the
            // event loop's thread.
            service->requestService("AATAxisFunc0", BenchReq{seq, nowNs()},
                                    [&, seq, stamp = nowNs()](std::shared_ptr<QMsgSchedule::ServiceContext> ctx,
                                                              std::shared_ptr<const int> r) {
                                        roundTripMs.push_back(double(nowNs() - stamp) / 1e6);
                                        // A time-out must show state -1 and no reply; otherwise
                                        // the state must be 2 and the reply must echo this
                                        // request's own number.
                                        const bool ok = kind == 2 ? ctx->state == -1 && !r
                                                                  : ctx->state == 2 && r && *r == seq;
                                        wrong += ok ? 0 : 1;
                                        ++answered;
                                    },
                                    1000);
        });
        sender.start(requestEveryMs);
        spinUntil([] { return false; }, runMs);
        sender.stop();
        // The sender is stopped first so that sent stands still, and the pump keeps running so
        // that open requests can finish. The 5 s limit exceeds the 1000 ms time-out; what is still
        // open after it is reported as lost.
        spinUntil([&] { return answered == sent; }, 5000);
        stop = true;
        pump.join();

        state.counters["requests"] = sent;
        state.counters["lost"] = sent - answered;
        state.counters["wrong"] = wrong;
        state.counters["rt_p50_ms"] = percentile(roundTripMs, 0.50);
        state.counters["rt_p99_ms"] = percentile(roundTripMs, 0.99);
        state.counters["rt_max_ms"] = roundTripMs.empty() ? 0 : roundTripMs.back();
        state.counters["pumps_per_s"] = double(pumps.load()) / (runMs / 1000.0);
    }
}
BENCHMARK(BM_ServiceRoundTrip)
    ->ArgNames({"pump_ms", "handler"})
    ->Args({500, 0})
    ->Args({10, 0})
    ->Args({0, 0})
    ->Args({500, 1})
    ->Args({10, 1})
    ->Args({500, 2})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The timers and event loops of the benchmarks need an application object, and no window is
    // shown, so the core one is enough.
    QCoreApplication app(argc, argv);
    // Keep the figures readable: drop the handles' debug lines.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
