// The turns of the trace readers behind one hub: which drives share one, the order the turns
// go in, and a wait that ends without the turn.
#include "oscilloscope/trace/TraceLinkTurns.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class tst_TraceLinkTurns : public QObject
{
    Q_OBJECT
private slots:
    void hubOf_data();
    void hubOf();
    void sameHubSameTurns();
    void turnsGoInTheOrderAsked();
    void waitEndsWithoutTheTurn_data();
    void waitEndsWithoutTheTurn();
};

void tst_TraceLinkTurns::hubOf_data()
{
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("hub");
    QTest::newRow("behind a hub") << "003-001.004" << "003-001";
    QTest::newRow("behind two hubs") << "001-002.003.004" << "001-002.003";
    QTest::newRow("root port") << "003-001" << "";
    QTest::newRow("no place") << "" << "";
}

void tst_TraceLinkTurns::hubOf()
{
    QFETCH(QString, position);
    QFETCH(QString, hub);
    QCOMPARE(TraceLinkTurns::hubOf(position), hub);
}

void tst_TraceLinkTurns::sameHubSameTurns()
{
    const auto a = TraceLinkTurns::ofHub(QStringLiteral("001-001"));
    QVERIFY(a);
    QCOMPARE(TraceLinkTurns::ofHub(QStringLiteral("001-001")), a);
    QVERIFY(TraceLinkTurns::ofHub(QStringLiteral("001-002")) != a);
    QVERIFY(!TraceLinkTurns::ofHub(QString()));
    // Without turns a reader reads at once.
    const TraceLinkTurns::Turn none(nullptr, 1000, {});
    QVERIFY(!none.held());
    QVERIFY(!none.waited());
}

// Readers that ask while one holds the turn get it one after another in the order they asked,
// and never two at once.
void tst_TraceLinkTurns::turnsGoInTheOrderAsked()
{
    constexpr int kReaders = 4;
    const auto turns = TraceLinkTurns::ofHub(QStringLiteral("002-007"));
    std::mutex lock;
    std::vector<int> order;
    std::atomic_int holding{0};
    std::atomic_bool overlap{false};
    std::vector<std::thread> readers;
    {
        const TraceLinkTurns::Turn first(turns, 60000, {});
        QVERIFY(first.held());
        QVERIFY(!first.waited());
        for (int r = 0; r < kReaders; ++r) {
            readers.emplace_back([&, r] {
                const TraceLinkTurns::Turn turn(turns, 60000, {});
                if (!turn.held() || !turn.waited())
                    return;
                if (holding.fetch_add(1) != 0)
                    overlap = true;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    order.push_back(r);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                holding.fetch_sub(1);
            });
            // The next reader asks once this one waits.
            QTRY_COMPARE_WITH_TIMEOUT(turns->queued(), r + 2, 30000);
        }
    }
    for (std::thread &t : readers)
        t.join();
    QCOMPARE(turns->queued(), 0);
    QVERIFY(!overlap);
    QCOMPARE(order, (std::vector<int>{0, 1, 2, 3}));
}

// A wait that runs out of time, or is cancelled, ends without the turn; a reader asking
// behind a cancelled one moves up.
void tst_TraceLinkTurns::waitEndsWithoutTheTurn_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("out of time") << false;
    QTest::newRow("cancelled") << true;
}

void tst_TraceLinkTurns::waitEndsWithoutTheTurn()
{
    QFETCH(bool, cancel);
    const auto turns = TraceLinkTurns::ofHub(QStringLiteral("004-001"));
    auto holder = std::make_unique<TraceLinkTurns::Turn>(turns, 60000, std::function<bool()>());
    QVERIFY(holder->held());
    std::atomic_bool cancelled{false};
    std::atomic_bool gaveUp{false};
    std::atomic_bool lateHeld{false};
    std::thread giver([&] {
        const TraceLinkTurns::Turn turn(turns, cancel ? 600000 : 50, [&] { return cancelled.load(); });
        gaveUp = !turn.held() && turn.waited();
    });
    std::thread late;
    if (cancel) {
        QTRY_COMPARE_WITH_TIMEOUT(turns->queued(), 2, 30000);
        late = std::thread([&] {
            const TraceLinkTurns::Turn turn(turns, 600000, {});
            lateHeld = turn.held();
        });
        QTRY_COMPARE_WITH_TIMEOUT(turns->queued(), 3, 30000);
        cancelled = true;
    }
    giver.join();
    QVERIFY(gaveUp);
    QCOMPARE(turns->queued(), cancel ? 2 : 1);
    holder.reset();
    if (cancel) {
        late.join();
        QVERIFY(lateHeld);
    }
    QCOMPARE(turns->queued(), 0);
}

QTEST_GUILESS_MAIN(tst_TraceLinkTurns)
#include "tst_tracelinkturns.moc"
