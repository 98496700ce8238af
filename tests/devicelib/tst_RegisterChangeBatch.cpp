#include "tests/devicelib/RegDefFixtures.h"

#include "devicelib/registers/RegisterCell.h"
#include "devicelib/registers/RegisterChangeBatch.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <vector>

// Changes stored in other threads reach the receivers merged, once per cell and burst, and
// never after a receiver or the batch is gone.
class tst_RegisterChangeBatch : public QObject
{
    Q_OBJECT
private:
    // The batch's clock in the held tests: read in the storing threads.
    static inline std::atomic<qint64> s_now{0};
    static qint64 testClock() { return s_now.load(); }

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

    // The drive value's own change signal: once per store that changed its state or first word,
    // never for a repeated answer or an edit.
    void driveValueSignalOnlyOnChange_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<quint32>("raw");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("stateOnly");
        QTest::addColumn<bool>("signalled");
        QTest::newRow("same answer again") << 0 << 5u << 2 << false << false;
        QTest::newRow("new word") << 0 << 6u << 2 << false << true;
        QTest::newRow("same word, failed read") << 0 << 5u << 3 << false << true;
        QTest::newRow("same state alone") << 0 << 0u << 2 << true << false;
        QTest::newRow("new state alone") << 0 << 0u << 0 << true << true;
        QTest::newRow("read mark on the edit") << 1 << 0u << 9 << true << false;
        QTest::newRow("edited word") << 1 << 7u << 6 << false << false;
    }
    void driveValueSignalOnlyOnChange()
    {
        QFETCH(int, mode);
        QFETCH(quint32, raw);
        QFETCH(int, state);
        QFETCH(bool, stateOnly);
        QFETCH(bool, signalled);
        Cells cells;
        cells.a.setRegRawValueAndState(0, 5, 2);
        QSignalSpy any(&cells.a, &RegisterCell::signal_regCellChanged);
        QSignalSpy drive(&cells.a, &RegisterCell::signal_driveValueChanged);
        if (stateOnly)
            cells.a.setRegState(mode, state);
        else
            cells.a.setRegRawValueAndState(mode, raw, state);
        QCOMPARE(any.size(), 1);
        QCOMPARE(drive.size(), signalled ? 1 : 0);
    }

    // A watcher that follows the drive value is woken by a changed answer from another thread,
    // never by the same answer again or by a read mark on the edit; a register of several
    // words, or a cell another watcher follows on every change, wakes it on every answer.
    void driveValueWatcherSkipsRepeats_data()
    {
        QTest::addColumn<bool>("array");
        QTest::addColumn<bool>("everyWatcherToo");
        QTest::addColumn<bool>("repeatsWake");
        QTest::newRow("plain register") << false << false << false;
        QTest::newRow("register of several words") << true << false << true;
        QTest::newRow("another watcher follows every change") << false << true << true;
    }
    void driveValueWatcherSkipsRepeats()
    {
        QFETCH(bool, array);
        QFETCH(bool, everyWatcherToo);
        QFETCH(bool, repeatsWake);
        RegisterCell watched(0, makeRegDef(0, 0x100, 2, 1, false, array ? 3 : 1));
        // Watched on every change: a change of it, stored after the others in the same thread,
        // marks the end of what those stores could have queued.
        RegisterCell marker(1, makeRegDef(0, 0x101, 2, 1));
        RegisterChangeBatch batch;
        QObject card, row, markerRow;
        QList<quint32> seen;
        int markerCalls = 0;
        batch.watch(&watched, &card, [&seen](RegisterCell *cell) { seen << cell->getRegValue(0); },
                    RegisterChangeBatch::Follow::DriveValue);
        if (everyWatcherToo)
            batch.watch(&watched, &row, [](RegisterCell *) {});
        batch.watch(&marker, &markerRow, [&markerCalls](RegisterCell *) { ++markerCalls; });
        auto storeThenMark = [&](const std::function<void()> &store) {
            const int before = markerCalls;
            std::unique_ptr<QThread> t(QThread::create([&] {
                store();
                marker.setRegRawValueAndState(0, quint32(before + 1), 2);
            }));
            t->start();
            t->wait();
            QTRY_COMPARE(markerCalls, before + 1);
            QCoreApplication::sendPostedEvents();
        };
        storeThenMark([&] { watched.setRegRawValueAndState(0, 5, 2); });
        QCOMPARE(seen, QList<quint32>{5});
        const int deliveries = batch.deliveries();

        // The same answer, many times over, and the read marks every list read sets.
        storeThenMark([&] {
            for (int i = 0; i < 20; ++i) {
                watched.setRegState(1, 9);
                watched.setRegRawValueAndState(0, 5, 2);
            }
        });
        QCOMPARE(seen.size(), repeatsWake ? 2 : 1);
        QCOMPARE(batch.deliveries(), deliveries + 1); // the marker's alone, or merged with it

        // A new value wakes it, and it reads that value.
        storeThenMark([&] { watched.setRegRawValueAndState(0, 9, 2); });
        QCOMPARE(seen.last(), 9u);
        QCOMPARE(seen.size(), repeatsWake ? 3 : 2);
    }

    // A watcher following every change joins a cell first followed for its drive value alone:
    // from then on both are woken by every answer, none of them lost on the way.
    void everyChangeWatcherJoinsLater()
    {
        Cells cells;
        RegisterChangeBatch batch;
        QObject card, row;
        int cardCalls = 0, rowCalls = 0;
        batch.watch(&cells.a, &card, [&cardCalls](RegisterCell *) { ++cardCalls; },
                    RegisterChangeBatch::Follow::DriveValue);
        cells.a.setRegRawValueAndState(0, 5, 2);
        QCOMPARE(cardCalls, 1);
        cells.a.setRegRawValueAndState(0, 5, 2);
        QCOMPARE(cardCalls, 1);
        batch.watch(&cells.a, &row, [&rowCalls](RegisterCell *) { ++rowCalls; });
        cells.a.setRegRawValueAndState(0, 5, 2);
        QCOMPARE(cardCalls, 2);
        QCOMPARE(rowCalls, 1);
        // Still hooked once: one call each per change.
        cells.a.setRegState(1, 9);
        QCOMPARE(cardCalls, 3);
        QCOMPARE(rowCalls, 2);
    }

    // Held, the batch takes note of changes from any thread but wakes and calls no one; release
    // hands on each changed cell once, with its current value and how long ago it last changed,
    // and changes flow as before afterwards.
    void heldChangesHandedOnAtRelease_data()
    {
        QTest::addColumn<bool>("elsewhere");
        QTest::addColumn<bool>("driveOnly");
        QTest::newRow("stored in another thread") << true << false;
        QTest::newRow("stored in the batch's thread") << false << false;
        QTest::newRow("drive value followers, another thread") << true << true;
    }
    void heldChangesHandedOnAtRelease()
    {
        QFETCH(bool, elsewhere);
        QFETCH(bool, driveOnly);
        Cells cells;
        RegisterCell untouched{2, makeRegDef(0, 0x102, 2, 1)};
        s_now.store(1000);
        RegisterChangeBatch batch(nullptr, &testClock);
        const auto follow = driveOnly ? RegisterChangeBatch::Follow::DriveValue : RegisterChangeBatch::Follow::EveryChange;
        QObject row;
        QList<QPair<RegisterCell *, quint32>> calls;
        QList<qint64> ages;
        auto note = [&](RegisterCell *cell) {
            calls << qMakePair(cell, cell->getRegValue(0));
            ages << batch.changeAgeMs();
        };
        for (RegisterCell *c : {&cells.a, &cells.b, &untouched})
            batch.watch(c, &row, note, follow);
        QSignalSpy delivered(&batch, &RegisterChangeBatch::signal_delivered);
        batch.setHeld(true);
        QVERIFY(batch.isHeld());
        auto store = [elsewhere](RegisterCell *cell, int rounds) {
            if (elsewhere)
                storeElsewhere({cell}, rounds);
            else
                for (int i = 0; i < rounds; ++i)
                    cell->setRegRawValueAndState(0, quint32(i), 2);
        };
        store(&cells.a, 5);  // last change at 1000
        s_now.store(1700);
        store(&cells.b, 3);  // last change at 1700
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(batch.deliveries(), 0);
        QVERIFY(calls.isEmpty());
        QCOMPARE(delivered.size(), 0);

        s_now.store(4000);
        batch.setHeld(false);
        QVERIFY(!batch.isHeld());
        QCOMPARE(calls.size(), 2);
        QVERIFY(calls.contains(qMakePair(&cells.a, quint32(4))));
        QVERIFY(calls.contains(qMakePair(&cells.b, quint32(2))));
        QCOMPARE(ages.at(calls.indexOf(qMakePair(&cells.a, quint32(4)))), qint64(3000));
        QCOMPARE(ages.at(calls.indexOf(qMakePair(&cells.b, quint32(2)))), qint64(2300));
        QCOMPARE(delivered.size(), 1);
        QCOMPARE(batch.changeAgeMs(), qint64(0));

        // Released again with nothing noted: nobody is called.
        batch.setHeld(true);
        batch.setHeld(false);
        QCOMPARE(calls.size(), 2);
        QCOMPARE(delivered.size(), 1);

        // Not held: a change is handed on as it comes, as new.
        calls.clear();
        ages.clear();
        store(&cells.a, 1);
        QTRY_COMPARE(calls.size(), 1);
        QCOMPARE(calls.first(), qMakePair(&cells.a, quint32(0)));
        QCOMPARE(ages.first(), qint64(0));
    }

    // A change queued from another thread just before the batch was held (its delivery still
    // waiting in the event queue) is not handed on while held: it comes at the release.
    void changeQueuedBeforeHoldWaitsForRelease()
    {
        Cells cells;
        s_now.store(1000);
        RegisterChangeBatch batch(nullptr, &testClock);
        QObject row;
        QList<RegisterCell *> calls;
        batch.watch(&cells.a, &row, [&calls](RegisterCell *cell) { calls << cell; });
        storeElsewhere({&cells.a}, 1);
        batch.setHeld(true);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(calls.isEmpty());
        QCOMPARE(batch.deliveries(), 0);
        batch.setHeld(false);
        QCOMPARE(calls, QList<RegisterCell *>{&cells.a});
    }

    // A cell destroyed while the batch is held, in whichever thread, is not handed on at release.
    void heldGoneCellIsNotHandedOn_data()
    {
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("destroyed in the batch's thread") << false;
        QTest::newRow("destroyed in another thread") << true;
    }
    void heldGoneCellIsNotHandedOn()
    {
        QFETCH(bool, elsewhere);
        auto doomed = std::make_unique<RegisterCell>(0, makeRegDef(0, 0x100, 2, 1));
        RegisterCell kept{1, makeRegDef(0, 0x101, 2, 1)};
        RegisterChangeBatch batch;
        QObject row;
        QList<RegisterCell *> calls;
        batch.watch(doomed.get(), &row, [&calls](RegisterCell *c) { calls << c; });
        batch.watch(&kept, &row, [&calls](RegisterCell *c) { calls << c; });
        batch.setHeld(true);
        storeElsewhere({doomed.get(), &kept}, 2);
        if (elsewhere) {
            std::unique_ptr<QThread> t(QThread::create([&doomed] { doomed.reset(); }));
            t->start();
            t->wait();
        } else {
            doomed.reset();
        }
        batch.setHeld(false);
        QCOMPARE(calls, QList<RegisterCell *>{&kept});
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
