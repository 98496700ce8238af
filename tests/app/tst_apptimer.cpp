#include "app/api/AppTimer.h"

#include <QAtomicInt>
#include <QThread>
#include <QtTest>

namespace {

// Lives in the test's (GUI) thread, so every tick reaches it queued.
class Receiver : public QObject
{
    Q_OBJECT
public:
    int calls = 0;
    QList<int> values;
    bool wrongThread = false;
public slots:
    void onTick(int ms)
    {
        ++calls;
        values << ms;
        wrongThread |= QThread::currentThread() != thread();
    }
};

} // namespace

class TestAppTimer : public QObject
{
    Q_OBJECT
private slots:
    void threadNameAndIdle()
    {
        ZKTW::AppTimer timer(10);
        QCOMPARE(timer.timerThread()->objectName(), QStringLiteral("AppTimer Thread"));
        QVERIFY(timer.timerThread()->isRunning());
        QCOMPARE(timer.thread(), timer.timerThread());
        Receiver r;
        connect(&timer, &ZKTW::AppTimer::signal_timeout, &r, &Receiver::onTick);
        QTest::qWait(100);
        QCOMPARE(r.calls, 0); // no ticks before the start
        QMetaObject::invokeMethod(&timer, "slot_startTimer", Qt::QueuedConnection, Q_ARG(bool, false));
        QVERIFY(timer.timerThread()->wait(10000));
    }

    void exactlyTheTicksBetweenStartAndStop()
    {
        auto *timer = new ZKTW::AppTimer(10);
        QAtomicInt emitted;
        // Counted where they are emitted, in the timer's thread.
        connect(timer, &ZKTW::AppTimer::signal_timeout, timer, [&emitted](int) { emitted.ref(); },
                Qt::DirectConnection);
        Receiver a, b;
        connect(timer, &ZKTW::AppTimer::signal_timeout, &a, &Receiver::onTick);
        connect(timer, &ZKTW::AppTimer::signal_timeout, &b, &Receiver::onTick);

        QMetaObject::invokeMethod(timer, "slot_startTimer", Qt::QueuedConnection, Q_ARG(bool, true));
        QTRY_VERIFY_WITH_TIMEOUT(emitted.loadAcquire() >= 10, 10000);
        QMetaObject::invokeMethod(timer, "slot_startTimer", Qt::QueuedConnection, Q_ARG(bool, false));
        QVERIFY(timer->timerThread()->wait(10000));
        const int total = emitted.loadAcquire();

        // Every emission becomes one queued call per receiver, none merged, none late.
        QTRY_COMPARE_WITH_TIMEOUT(a.calls, total, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(b.calls, total, 10000);
        QTest::qWait(100);
        QCOMPARE(a.calls, total);
        QCOMPARE(emitted.loadAcquire(), total);
        QVERIFY(!a.wrongThread && !b.wrongThread);
        for (int v : a.values)
            QCOMPARE(v, 10);
        delete timer; // returns: the thread has finished
    }

    // Started with nobody receiving, the timer sleeps; a receiver wakes it, the last one gone
    // (disconnected or deleted) puts it to sleep again.
    void pausesWithoutReceivers()
    {
        ZKTW::AppTimer timer(10);
        auto active = [&timer] {
            bool on = false;
            QMetaObject::invokeMethod(&timer, [&timer, &on] { on = timer.isActive(); }, Qt::BlockingQueuedConnection);
            return on;
        };
        QMetaObject::invokeMethod(&timer, "slot_startTimer", Qt::QueuedConnection, Q_ARG(bool, true));
        QTRY_VERIFY_WITH_TIMEOUT(!active(), 10000);
        QVERIFY(!active());

        Receiver r;
        QMetaObject::Connection c = connect(&timer, &ZKTW::AppTimer::signal_timeout, &r, &Receiver::onTick);
        QTRY_VERIFY_WITH_TIMEOUT(r.calls >= 3, 10000);
        QVERIFY(active());
        disconnect(c);
        QTRY_VERIFY_WITH_TIMEOUT(!active(), 10000);

        auto *gone = new Receiver;
        connect(&timer, &ZKTW::AppTimer::signal_timeout, gone, &Receiver::onTick);
        QTRY_VERIFY_WITH_TIMEOUT(gone->calls >= 3, 10000);
        delete gone;
        QTRY_VERIFY_WITH_TIMEOUT(!active(), 10000);

        // The end: stopped, and the thread gone.
        QMetaObject::invokeMethod(&timer, "slot_startTimer", Qt::QueuedConnection, Q_ARG(bool, false));
        QVERIFY(timer.timerThread()->wait(10000));
    }

    // The ticks come from a repeating timer of the given interval and report it; how evenly
    // they come on this machine is bench_app's BM_TickJitter.
    void tickRateIsAboutTenMilliseconds()
    {
        ZKTW::AppTimer timer(10);
        QCOMPARE(timer.interval(), 10);
        QVERIFY(!timer.isSingleShot());
        Receiver r;
        connect(&timer, &ZKTW::AppTimer::signal_timeout, &r, &Receiver::onTick);
        QMetaObject::invokeMethod(&timer, "slot_startTimer", Qt::QueuedConnection, Q_ARG(bool, true));
        QTRY_VERIFY_WITH_TIMEOUT(r.calls >= 20, 10000);
        QMetaObject::invokeMethod(&timer, "slot_startTimer", Qt::QueuedConnection, Q_ARG(bool, false));
        QVERIFY(timer.timerThread()->wait(10000));
        QCOMPARE(timer.interval(), 10);
        for (int v : qAsConst(r.values))
            QCOMPARE(v, 10);
    }
};

QTEST_MAIN(TestAppTimer)
#include "tst_apptimer.moc"
