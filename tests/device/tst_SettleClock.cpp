#include "device/model/SettleClock.h"

#include <QtTest>

#include <memory>

// Calls made on as few wake-ups as their due times allow, never before they are due, and
// never to a receiver that is gone.
class tst_SettleClock : public QObject
{
    Q_OBJECT
private slots:
    void callsComeDueTogether()
    {
        SettleClock clock(100);
        QObject receiver;
        auto gone = std::make_unique<QObject>();
        struct Call
        {
            int id;
            qint64 due;
            qint64 at;
            int wakeup;
        };
        QList<Call> calls;
        const qint64 start = clock.nowMs();
        // Out of order on purpose: the clock keeps them by due time.
        const QList<QPair<int, qint64>> asked{{2, 60}, {1, 50}, {3, 90}, {4, 1500}};
        for (const auto &ask : asked) {
            const qint64 due = start + ask.second;
            clock.callAt(due, &receiver, [&calls, &clock, id = ask.first, due] {
                calls << Call{id, due, clock.nowMs(), clock.wakeups()};
            });
        }
        clock.callAt(start + 55, gone.get(), [&calls] { calls << Call{-1, 0, 0, 0}; });
        gone.reset();

        QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 4, 30000);
        QList<int> order;
        for (const Call &c : qAsConst(calls)) {
            order << c.id;
            QVERIFY2(c.at >= c.due, qPrintable(QString::number(c.id)));
        }
        QCOMPARE(order, (QList<int>{1, 2, 3, 4}));
        // The three close calls share the first wake-up.
        QCOMPARE(calls.at(0).wakeup, 1);
        QCOMPARE(calls.at(1).wakeup, 1);
        QCOMPARE(calls.at(2).wakeup, 1);
        QVERIFY(clock.wakeups() <= 2);
    }

    // A call may ask for another; that one is made at its own time, not in the same round.
    void callQueuesAnother()
    {
        SettleClock clock(0);
        QObject receiver;
        QList<int> made;
        clock.callAt(clock.nowMs() + 10, &receiver, [&] {
            made << 1;
            clock.callAt(clock.nowMs() + 20, &receiver, [&made] { made << 2; });
            QCOMPARE(made, QList<int>{1});
        });
        QTRY_COMPARE(made, (QList<int>{1, 2}));
        QCOMPARE(clock.wakeups(), 2);
    }
};

QTEST_GUILESS_MAIN(tst_SettleClock)
#include "tst_SettleClock.moc"
