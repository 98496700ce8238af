/*
 * Runs real threads against one RegisterCell and then against one ServoModel, to check that
 * concurrent stores, state changes and reads leave consistent data. Workers count themselves out
 * through an atomic counter, which tells the reader and the test thread when the writing is over.
 * Problems seen in the reader thread are tallied in a second atomic and judged in the test thread.
 * Final values are compared once the threads have been waited for and pending events processed.
 */
#include "tests/devicelib/RegDefFixtures.h"
#include "devicelib/registers/RegisterCell.h"
#include "devicelib/registers/ServoModel.h"

#include <QAtomicInt>
#include <QThread>
#include <QtTest>

#include <memory>

// Writers and readers of one cell in several threads; the ThreadSanitizer build checks the locking.
class tst_RegCellConcurrency : public QObject
{
    Q_OBJECT
private:
    // Formats the raw word afresh and compares it with the text the copy carries. A cell without a
    // register definition counts as consistent, since it has nothing to format.
    static bool consistent(const RegValueCell &v)
    {
        // A copy is taken under the slot's lock, so its text always belongs to its raw word.
        return !v.getRegDef() || v.getRegText() == FormatRegValue(*v.getRegDef(), v.getRegValue()).text;
    }

    template <class F>
    static std::unique_ptr<QThread> start(F f)
    {
        std::unique_ptr<QThread> t(QThread::create(f));
        t->start();
        return t;
    }

private slots:
    void hammerOneCell()
    {
        S_RegDef def = makeRegDef(0, 0x100, 2, 1);
        addBitOption(def, 4, 4);
        RegisterCell cell(0, def);
        constexpr int Writers = 3;
        constexpr int Rounds = 1500;
        // Counts writers still in their loop. The reader runs until it reaches zero, so it
        // overlaps with the writing all the way.
        QAtomicInt running(Writers);
        QAtomicInt bad(0);

        // Declared after the cell and the counters because the lambdas capture those by reference,
        // so they have to outlive the threads.
        std::vector<std::unique_ptr<QThread>> threads;
        for (int w = 0; w < Writers; ++w) {
            threads.push_back(start([&, w] {
                for (int i = 0; i < Rounds; ++i) {
                    // The ranges of the writers do not overlap and fit 16 bits: the highest is 2 *
                    // 0x1000 + 1499 = 0x25DB. Writers interleave freely, so the test checks
                    // consistency and not a particular final value.
                    cell.setRegRawValue(0, quint32(w * 0x1000 + i));
                    cell.setRegBitValue(0, 4, 4, uint(i & 0xF));
                    // Every fifth round reports state 3, which adds nothing to the history; the
                    // other rounds report 2, which can.
                    cell.setRegState(0, (i % 5) ? 2 : 3);
                    cell.setRegValue(1, double(i));
                    cell.setRegState(1, 6);
                    // Gives 30 snapshots per writer, 90 in all, enough to fill the snapshot list
                    // to its limit.
                    if (i % 50 == 0)
                        cell.takeSnapshot();
                }
                running.fetchAndAddOrdered(-1);
            }));
        }
        threads.push_back(start([&] {
            while (running.loadAcquire() > 0) {
                cell.getRegText(0);
                cell.getRegBitText(0, 4, 4);
                cell.getRegDouble(1);
                cell.getLastChangedMode();
                // Size and entry come from separate calls, so the entry may be newer than the
                // size. That does no harm, as the check asks only whether its text matches its raw
                // word.
                const int h = cell.getHistorySize();
                if (h > RegisterCell::MaxHistory)
                    bad.fetchAndAddOrdered(1);
                if (h > 0 && !consistent(cell.getHistory(h - 1)))
                    bad.fetchAndAddOrdered(1);
                if (cell.getSnapshotSize() > RegisterCell::MaxSnapshots)
                    bad.fetchAndAddOrdered(1);
                if (cell.getSnapshotSize() > 0 && !consistent(cell.getSnapshot(0)))
                    bad.fetchAndAddOrdered(1);
            }
        }));
        // The history slot runs here, queued from the writers, while the reader reads the list.
        QTRY_VERIFY_WITH_TIMEOUT(running.loadAcquire() == 0, 60000);
        // The counter reaches zero before the thread functions return, so the threads must be
        // waited for before the tally in bad is final.
        for (auto &t : threads)
            QVERIFY(t->wait(30000));
        QCoreApplication::processEvents();
        QCOMPARE(bad.loadAcquire(), 0);
        QVERIFY(cell.getHistorySize() > 0 && cell.getHistorySize() <= RegisterCell::MaxHistory);
        QCOMPARE(cell.getSnapshotSize(), RegisterCell::MaxSnapshots);
        for (int i = 0; i < cell.getHistorySize(); ++i)
            QVERIFY(consistent(cell.getHistory(i)));
    }

    void modelFromSeveralThreads()
    {
        S_DatabaseEntry e;
        // Eight one-word registers, except that number 3 is an array of four and number 5 is
        // common to both axes.
        for (quint32 i = 0; i < 8; ++i)
            e.OpeRegDef.insert(i, makeRegDef(2, i, 2, 2, false, i == 3 ? 4 : 1, 0, i == 5));
        ServoModel model(2, e);
        QAtomicInt running(2);
        std::vector<std::unique_ptr<QThread>> threads;
        for (int axis = 0; axis < 2; ++axis) {
            threads.push_back(start([&, axis] {
                for (int i = 0; i < 800; ++i) {
                    // Nine words spread from register 0 on: 1, 2 and 3 go to registers 0 to 2, 4
                    // to 7 fill the array at 3, 8 goes to register 4 and i to register 5.
                    model.setRegResult(2, quint8(axis), 0, 2, {1, 2, 3, 4, 5, 6, 7, 8, quint32(i)});
                    model.getRegisterCell(quint8(axis), 2, 3)->getRegText(0);
                }
                running.fetchAndAddOrdered(-1);
            }));
        }
        // Resets states from the test thread while both workers store results, so the reset
        // competes with the walks over the same cells.
        while (running.loadAcquire() > 0) {
            model.resetRegState();
            QCoreApplication::processEvents();
        }
        for (auto &t : threads)
            QVERIFY(t->wait(30000));
        QCoreApplication::processEvents();
        // Both walks end with the same values; the axis-common register holds them on both axes.
        QCOMPARE(model.getRegisterCell(1, 2, 4)->getRegValue(0), 8u);
        QCOMPARE(model.getRegisterCell(0, 2, 3)->getRegValueAt(0, 3), 7u);
        QCOMPARE(model.getRegisterCell(0, 2, 5)->getRegValue(0), 799u);
        QCOMPARE(model.getRegisterCell(1, 2, 5)->getRegValue(0), 799u);
        // The nine words end at register 5, so register 6 keeps its default.
        QCOMPARE(model.getRegisterCell(0, 2, 6)->getRegValue(0), 0u);
    }
};

QTEST_GUILESS_MAIN(tst_RegCellConcurrency)
#include "tst_RegCellConcurrency.moc"
