#include "devicelib/protocol/DFReadCon42.h"
#include "tests/support/LogCapture.h"
#include "devicelib/master/RegTaskFuture.h"
#include "devicelib/master/WaitedRequest.h"

#include <QFile>
#include <QScopeGuard>
#include <QtTest>

#include <sys/types.h>
#include <unistd.h>

#include <ctime>
#include <thread>

namespace {

DataFramePtr makeFrame(int index)
{
    return std::make_shared<DFReadCon42>(1, 0, RegArea_Pn, index, 2, 1);
}

S_RegResult answerOf(int index, int errorCode = 0)
{
    S_RegResult rs;
    rs.valid = true;
    rs.errorCode = errorCode;
    rs.valueList = {quint32(index)};
    return rs;
}

void answer(const DataFramePtr &f, int index, int errorCode = 0)
{
    f->promise.set_value(answerOf(index, errorCode));
    f->answered = true;
}

QSharedPointer<RegTaskFuture> handleOver(const QList<DataFramePtr> &frames)
{
    QList<QSharedPointer<RegTaskFuture>> parts;
    for (const DataFramePtr &f : frames)
        parts.append(QSharedPointer<RegTaskFuture>::create(QList<DataFramePtr>{f}));
    return QSharedPointer<RegTaskFuture>::create(parts);
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

QByteArray taskFile(pid_t tid, const char *name)
{
    QFile f(QStringLiteral("/proc/self/task/%1/%2").arg(tid).arg(QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Whether a thread of this process sleeps (state S), and how often it went to sleep so far.
bool threadSleeps(pid_t tid)
{
    const QByteArray stat = taskFile(tid, "stat");
    const int end = stat.lastIndexOf(')');
    return end > 0 && stat.mid(end + 2, 1) == "S";
}

qint64 timesAsleep(pid_t tid)
{
    for (const QByteArray &line : taskFile(tid, "status").split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return -1;
}

} // namespace

class tst_RegTaskFuture : public QObject
{
    Q_OBJECT
private slots:
    void emptyHandleFinishesAtOnce();
    void joinKeepsRequestOrder();
    void timeOutLeavesHandleWaiting();
    void unlimitedWaitReturnsWhenAnswered();
    void failedAnswerCountsAsAnswered();
    void waitingUsesNoCpu();
    void imminentAnswerWakeSleepsAgainUntilAnswered();
    void imminentAnswerWakeKeepsDeadline();
};

void tst_RegTaskFuture::emptyHandleFinishesAtOnce()
{
    RegTaskFuture joined(QList<QSharedPointer<RegTaskFuture>>{{}, {}});
    QVERIFY(joined.WaitFinished(0, 0));
    QVERIFY(joined.getResultList().isEmpty());
    QVERIFY(!joined.getResult().valid);
}

void tst_RegTaskFuture::joinKeepsRequestOrder()
{
    QList<DataFramePtr> frames;
    for (int i = 0; i < 5; ++i)
        frames.append(makeFrame(i));
    auto first = handleOver(frames.mid(0, 2));
    auto second = handleOver(frames.mid(2, 3));
    // A refused group (null handle) is skipped.
    RegTaskFuture joined(QList<QSharedPointer<RegTaskFuture>>{first, {}, second});
    QCOMPARE(joined.frameCount(), 5);

    // Answered out of order from another thread.
    std::thread t([&] {
        for (int i : {4, 1, 3, 0, 2})
            answer(frames[i], 10 + i);
    });
    QVERIFY(joined.WaitFinished(5000, 0));
    t.join();
    const QList<S_RegResult> rs = joined.getResultList();
    QCOMPARE(rs.size(), 5);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(rs[i].valueList, QList<quint32>{quint32(10 + i)});
    QCOMPARE(joined.getResult().valueList, QList<quint32>{10});

    // The parts stay usable on their own.
    QVERIFY(second->WaitFinished(0, 0));
    QCOMPARE(second->getResultList().size(), 3);
    QCOMPARE(second->getResult().valueList, QList<quint32>{12});
}

void tst_RegTaskFuture::timeOutLeavesHandleWaiting()
{
    LogCapture log;
    DataFramePtr frame = makeFrame(1);
    RegTaskFuture future(QList<DataFramePtr>{frame});
    // How long it waited is bench_waits'; here that it gave up, said so and still waits.
    QVERIFY(!future.WaitFinished(100, 0));
    QCOMPARE(log.count(QtDebugMsg, "RegTaskFuture::WaitFinished time out : 100"), 1);
    QVERIFY(!future.isFinished());
    QVERIFY(future.getResultList().isEmpty());
    QVERIFY(!future.getResult().valid);

    // The answer still lands later, and a second wait collects it.
    answer(frame, 7);
    QVERIFY(future.WaitFinished(100, 0));
    QCOMPARE(future.getResultList().size(), 1);
}

void tst_RegTaskFuture::unlimitedWaitReturnsWhenAnswered()
{
    DataFramePtr a = makeFrame(1), b = makeFrame(2);
    RegTaskFuture future(QList<DataFramePtr>{a, b});
    std::atomic_bool bAnswered{false};
    std::thread t([&] {
        answer(a, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        bAnswered = true;
        answer(b, 2);
    });
    QVERIFY(future.WaitFinished(-1, 0));
    QVERIFY(bAnswered);
    t.join();
    QCOMPARE(future.getResultList().size(), 2);
}

void tst_RegTaskFuture::failedAnswerCountsAsAnswered()
{
    DataFramePtr f = makeFrame(3);
    RegTaskFuture future(QList<DataFramePtr>{f});
    answer(f, 0, 0x1001);
    QVERIFY(future.WaitFinished(100, 0));
    QCOMPARE(future.getResult().errorCode, 0x1001);
    QVERIFY(future.getResult().valid);
}

void tst_RegTaskFuture::waitingUsesNoCpu()
{
    // A waiter must not compete with the thread that produces the answers.
    DataFramePtr f = makeFrame(4);
    RegTaskFuture future(QList<DataFramePtr>{f});
    const double before = threadCpuSeconds();
    QVERIFY(!future.WaitFinished(300, 0));
    const double used = threadCpuSeconds() - before;
    QVERIFY2(used < 0.1, qPrintable(QString("waiting used %1 s of CPU").arg(used)));
}

void tst_RegTaskFuture::imminentAnswerWakeSleepsAgainUntilAnswered()
{
    // The master wakes a waiting caller as it queues a request whose answer it expects at once;
    // when the answer takes longer, the caller sleeps again and returns only with the answer.
    auto request = std::make_shared<WaitedRequest>();
    QVERIFY(request->begin());
    std::atomic<pid_t> tid{0};
    std::atomic_bool returned{false};
    std::atomic_bool answeredFirst{false};
    bool waited = false;
    bool sawAnswer = false;
    std::thread caller([&] {
        tid = pid_t(gettid());
        waited = request->wait(QDeadlineTimer(QDeadlineTimer::Forever));
        sawAnswer = answeredFirst.load();
        returned = true;
    });
    // A failed check still lets the caller go before its thread is destroyed.
    auto release = qScopeGuard([&] {
        request->dropped();
        request->settle();
        caller.join();
    });
    QTRY_VERIFY(tid.load() != 0 && threadSleeps(tid));
    const qint64 asleep = timesAsleep(tid);
    QVERIFY(asleep >= 0);
    DataFramePtr frame = makeFrame(5);
    request->queued(QSharedPointer<RegTaskFuture>::create(QList<DataFramePtr>{frame}), false, true);
    // Woken, it waited a moment for the answer and went back to sleep without it.
    QTRY_VERIFY(timesAsleep(tid) > asleep && threadSleeps(tid));
    QVERIFY(!returned);
    answeredFirst = true;
    answer(frame, 5);
    request->settle();
    QTRY_VERIFY(returned);
    release.dismiss();
    caller.join();
    QVERIFY(waited);
    QVERIFY(sawAnswer);
    QVERIFY(request->future());
}

void tst_RegTaskFuture::imminentAnswerWakeKeepsDeadline()
{
    // An answer announced as imminent that never comes: the wait still ends at its deadline,
    // mostly asleep.
    auto request = std::make_shared<WaitedRequest>();
    QVERIFY(request->begin());
    DataFramePtr frame = makeFrame(6);
    request->queued(QSharedPointer<RegTaskFuture>::create(QList<DataFramePtr>{frame}), false, true);
    const double before = threadCpuSeconds();
    QVERIFY(!request->wait(QDeadlineTimer(300)));
    const double used = threadCpuSeconds() - before;
    QVERIFY2(used < 0.1, qPrintable(QString("waiting used %1 s of CPU").arg(used)));
    // Given up after the master queued it: its future stays, for its answer to be handed over.
    QVERIFY(request->giveUp());
}

QTEST_GUILESS_MAIN(tst_RegTaskFuture)
#include "tst_RegTaskFuture.moc"
