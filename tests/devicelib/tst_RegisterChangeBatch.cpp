#include "tests/devicelib/RegDefFixtures.h"

#include "devicelib/registers/RegisterCell.h"
#include "devicelib/registers/RegisterChangeBatch.h"

#include <QThread>
#include <QtTest>

#include <memory>
#include <new>
#include <vector>

// Changes stored in other threads reach the receivers merged, once per cell and burst, and
// never after a receiver or the batch is gone.
class tst_RegisterChangeBatch : public QObject
{
    Q_OBJECT
private:
    struct Cells
    {
        RegisterCell a{0, makeRegDef(0, 0x100, 2, 1)};
        RegisterCell b{1, makeRegDef(0, 0x101, 2, 1)};
    };
    // Stores `rounds` answers into each cell in a thread of its own and waits for it: this
    // thread handles no event meanwhile.
    static void storeElsewhere(const QList<RegisterCell *> &cells, int rounds)
    {
        std::unique_ptr<QThread> t(QThread::create([cells, rounds] {
            for (int i = 0; i < rounds; ++i)
                for (RegisterCell *cell : cells)
                    cell->setRegRawValueAndState(0, quint32(i), 2);
        }));
        t->start();
        t->wait();
    }

private slots:
    // A burst of answers, one or many per cell, from one or several storing threads: one
    // delivery, each watcher called once per changed cell, reading the last value stored.
    void burstIsDeliveredOnce_data()
    {
        QTest::addColumn<int>("rounds");
        QTest::addColumn<int>("threads");
        QTest::newRow("one answer each") << 1 << 1;
        QTest::newRow("many answers each") << 200 << 1;
        QTest::newRow("several storing threads") << 50 << 3;
    }
    void burstIsDeliveredOnce()
    {
        QFETCH(int, rounds);
        QFETCH(int, threads);
        Cells cells;
        RegisterChangeBatch batch;
        QObject rowA, rowB, card;
        QList<QPair<QObject *, RegisterCell *>> calls;
        QList<quint32> seen;
        auto note = [&](QObject *who) {
            return [&calls, &seen, who](RegisterCell *cell) {
                calls << qMakePair(who, cell);
                seen << cell->getRegValue(0);
            };
        };
        batch.watch(&cells.a, &rowA, note(&rowA));
        batch.watch(&cells.b, &rowB, note(&rowB));
        batch.watch(&cells.a, &card, note(&card));
        QSignalSpy delivered(&batch, &RegisterChangeBatch::signal_delivered);
        for (int t = 0; t < threads; ++t)
            storeElsewhere({&cells.a, &cells.b}, rounds);
        QVERIFY(calls.isEmpty());
        QTRY_COMPARE(delivered.size(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(batch.deliveries(), 1);
        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls.count(qMakePair<QObject *, RegisterCell *>(&rowA, &cells.a)), 1);
        QCOMPARE(calls.count(qMakePair<QObject *, RegisterCell *>(&rowB, &cells.b)), 1);
        QCOMPARE(calls.count(qMakePair<QObject *, RegisterCell *>(&card, &cells.a)), 1);
        for (quint32 v : qAsConst(seen))
            QCOMPARE(v, quint32(rounds - 1));

        // A later change is delivered again, to the watchers of that cell only.
        calls.clear();
        storeElsewhere({&cells.b}, 1);
        QTRY_COMPARE(delivered.size(), 2);
        QCOMPARE(calls, (QList<QPair<QObject *, RegisterCell *>>{qMakePair<QObject *, RegisterCell *>(&rowB, &cells.b)}));
    }

    // A change made in the batch's own thread (an edit) is passed on at once, without a wake-up.
    void ownThreadChangeIsImmediate()
    {
        Cells cells;
        RegisterChangeBatch batch;
        QObject row;
        QObject card;
        QList<int> states;
        int cardCalls = 0;
        batch.watch(&cells.a, &row, [&states](RegisterCell *cell) { states << cell->getRegState(1); });
        // A second watcher of the same cell: each watcher is called once per change.
        batch.watch(&cells.a, &card, [&cardCalls](RegisterCell *) { ++cardCalls; });
        QSignalSpy delivered(&batch, &RegisterChangeBatch::signal_delivered);
        cells.a.setRegState(1, 6);
        QCOMPARE(states, QList<int>{6});
        QCOMPARE(cardCalls, 1);
        QCOMPARE(delivered.size(), 1);
        cells.a.setRegState(1, 8);
        QCOMPARE(states, (QList<int>{6, 8}));
        QCOMPARE(cardCalls, 2);
        QCoreApplication::processEvents();
        QCOMPARE(batch.deliveries(), 0);
        QCOMPARE(states.size(), 2);
    }

    // A cell destroyed while its change waits in the batch is never handed on, whichever thread
    // destroys it; and a new cell made at the very same address reaches only its own watchers.
    void goneCellIsNeverHandedOn_data()
    {
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("destroyed in the batch's thread") << false;
        QTest::newRow("destroyed in another thread") << true;
    }
    void goneCellIsNeverHandedOn()
    {
        QFETCH(bool, elsewhere);
        alignas(RegisterCell) unsigned char storage[sizeof(RegisterCell)];
        const S_RegDef def = makeRegDef(0, 0x100, 2, 1);
        auto *cell = new (storage) RegisterCell(0, def);
        RegisterChangeBatch batch;
        QObject oldRow, newRow;
        QList<QPair<QObject *, RegisterCell *>> calls;
        batch.watch(cell, &oldRow, [&calls, &oldRow](RegisterCell *c) { calls << qMakePair(&oldRow, c); });
        QSignalSpy delivered(&batch, &RegisterChangeBatch::signal_delivered);
        storeElsewhere({cell}, 3); // queued: this thread has handled no event since
        if (elsewhere) {
            std::unique_ptr<QThread> t(QThread::create([cell] { cell->~RegisterCell(); }));
            t->start();
            t->wait();
        } else {
            cell->~RegisterCell();
        }
        auto *again = new (storage) RegisterCell(0, def);
        QCOMPARE(again, cell);
        batch.watch(again, &newRow, [&calls, &newRow](RegisterCell *c) { calls << qMakePair(&newRow, c); });
        QTRY_COMPARE(delivered.size(), 1);
        QCOMPARE(calls, (QList<QPair<QObject *, RegisterCell *>>{}));

        storeElsewhere({again}, 1);
        QTRY_COMPARE(delivered.size(), 2);
        QCOMPARE(calls, (QList<QPair<QObject *, RegisterCell *>>{qMakePair(&newRow, again)}));
        again->~RegisterCell();
    }

    // A receiver that watches many cells is hooked once: unwatched, none of its cells calls it,
    // and watched again it is called once per change.
    void receiverWatchingManyCells()
    {
        std::vector<std::unique_ptr<RegisterCell>> cells;
        for (int i = 0; i < 50; ++i)
            cells.push_back(std::make_unique<RegisterCell>(0, makeRegDef(0, 0x100 + i, 2, 1)));
        RegisterChangeBatch batch;
        QObject row;
        QList<RegisterCell *> calls;
        auto note = [&calls](RegisterCell *c) { calls << c; };
        for (const auto &c : cells)
            batch.watch(c.get(), &row, note);
        batch.unwatch(&row);
        for (const auto &c : cells)
            c->setRegState(1, 6);
        QVERIFY(calls.isEmpty());
        batch.watch(cells.front().get(), &row, note);
        batch.watch(cells.back().get(), &row, note);
        QSignalSpy delivered(&batch, &RegisterChangeBatch::signal_delivered);
        storeElsewhere({cells.front().get(), cells.at(1).get(), cells.back().get()}, 2);
        QTRY_COMPARE(delivered.size(), 1);
        QCOMPARE(calls.size(), 2);
        QVERIFY(calls.contains(cells.front().get()) && calls.contains(cells.back().get()));
    }

    // A receiver that is destroyed or unwatched is no longer called; the others still are.
    void goneReceiversAreNotCalled()
    {
        Cells cells;
        RegisterChangeBatch batch;
        auto doomed = std::make_unique<QObject>();
        QObject leaving, staying;
        QStringList calls;
        batch.watch(&cells.a, doomed.get(), [&calls](RegisterCell *) { calls << "doomed"; });
        batch.watch(&cells.a, &leaving, [&calls](RegisterCell *) { calls << "leaving"; });
        batch.watch(&cells.a, &staying, [&calls](RegisterCell *) { calls << "staying"; });
        // A change already queued when the receiver goes reaches it no more.
        storeElsewhere({&cells.a}, 1);
        doomed.reset();
        batch.unwatch(&leaving);
        QSignalSpy delivered(&batch, &RegisterChangeBatch::signal_delivered);
        QTRY_COMPARE(delivered.size(), 1);
        QCOMPARE(calls, QStringList{"staying"});
        // An unwatched cell no longer wakes anyone.
        batch.unwatch(&staying);
        storeElsewhere({&cells.a}, 3);
        QCoreApplication::processEvents();
        QCOMPARE(batch.deliveries(), 1);
        QCOMPARE(calls, QStringList{"staying"});
    }

    // The batch going while changes are queued and while cells go on changing: nothing is
    // called, and no storing thread touches the gone batch (the sanitizer builds check).
    void batchGoneWithChangesQueued()
    {
        Cells cells;
        int calls = 0;
        QObject row;
        auto batch = std::make_unique<RegisterChangeBatch>();
        batch->watch(&cells.a, &row, [&calls](RegisterCell *) { ++calls; });
        storeElsewhere({&cells.a}, 5);
        std::unique_ptr<QThread> writer(QThread::create([&cells] {
            for (int i = 0; i < 2000; ++i)
                cells.a.setRegRawValueAndState(0, quint32(i), 2);
        }));
        writer->start();
        batch.reset();
        writer->wait();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);
    }
};

QTEST_GUILESS_MAIN(tst_RegisterChangeBatch)
#include "tst_RegisterChangeBatch.moc"
