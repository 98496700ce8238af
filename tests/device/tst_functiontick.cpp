// A function on the application's tick goes without leaving anything behind, also when it goes
// while the timer's thread is queueing a tick for it (LeakSanitizer checks in the ASan build).
#include "app/api/AppTimer.h"
#include "tests/device/DeviceProbes.h"
#include "tests/support/TestApplication.h"

#include <QDeadlineTimer>
#include <QtTest>

#include <memory>

class TestFunctionTick : public QObject
{
    Q_OBJECT
private:
    // Serves events until the function took a tick; false after a generous bound.
    static bool waitForTick(const ProbeFunction &f)
    {
        const QDeadlineTimer bound(20000);
        while (f.ticks == 0 && !bound.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return f.ticks > 0;
    }

    static bool timerActive(ZKTW::AppTimer *timer)
    {
        bool on = false;
        QMetaObject::invokeMethod(timer, [timer, &on] { on = timer->isActive(); }, Qt::BlockingQueuedConnection);
        return on;
    }

private slots:
    void goesWhileTicksAreQueuedForIt_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("rounds");
        // A zero interval keeps the timer's thread queueing ticks all the time, so most
        // functions go while one is being queued for them; the usual tick now and then.
        QTest::newRow("ticks back to back") << 0 << 400;
        QTest::newRow("10 ms ticks") << 10 << 20;
    }
    void goesWhileTicksAreQueuedForIt()
    {
        QFETCH(int, interval);
        QFETCH(int, rounds);
        TestApplication app;
        auto timer = std::make_unique<ZKTW::AppTimer>(interval);
        app.tick = timer.get();
        QMetaObject::invokeMethod(timer.get(), "slot_startTimer", Qt::QueuedConnection, Q_ARG(bool, true));

        for (int i = 0; i < rounds; ++i) {
            auto *f = new ProbeFunction(1, &app);
            QVERIFY2(waitForTick(*f), qPrintable(QStringLiteral("round %1").arg(i)));
            QCOMPARE(f->lastMs, interval);
            delete f;
        }
        // The last one gone, nobody receives the tick and the timer pauses.
        QTRY_VERIFY_WITH_TIMEOUT(!timerActive(timer.get()), 10000);
        QVERIFY(!QObject::disconnect(timer.get(), &ZKTW::AppTimer::signal_timeout, nullptr, nullptr));

        QMetaObject::invokeMethod(timer.get(), "slot_startTimer", Qt::QueuedConnection, Q_ARG(bool, false));
        QVERIFY(timer->timerThread()->wait(10000));
    }
};

QTEST_MAIN(TestFunctionTick)
#include "tst_functiontick.moc"
