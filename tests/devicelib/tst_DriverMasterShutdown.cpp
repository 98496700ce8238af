/*
 * Drives a simulated device through SimHarness and checks what callers get when the master is
 * destroyed. One test closes the harness scope with five reads outstanding and then inspects
 * futures declared outside that scope. The other lets three threads finish their reads, joins
 * them, and only then deletes the harness they use.
 */
#include "devicelib/master/DriverMaster.h"
#include "tests/support/SimHarness.h"

#include <QThread>
#include <QtTest>

#include <thread>

// Shutdown with work in flight: every frame answered, the thread gone, nothing leaked.
class tst_DriverMasterShutdown : public QObject
{
    Q_OBJECT
private slots:
    void deleteWithFramesQueued();
    void concurrentCallersThenShutdown();
};

void tst_DriverMasterShutdown::deleteWithFramesQueued()
{
    QList<QSharedPointer<RegTaskFuture>> futures;
    QPointer<QThread> masterThread;
    {
        SimHarness sim(20);
        auto drive = sim.plugDrive(QStringLiteral("SIM-0001"));
        drive->setLatencyMs(200);
        const QUuid uuid = sim.waitForDriver(drive);
        QVERIFY(!uuid.isNull());
        masterThread = sim.master()->thread();
        QCOMPARE(masterThread->objectName(), QStringLiteral("DriverMaster Thread"));
        // The 200 ms latency leaves the first read unanswered when the scope closes, with the
        // others behind it. Priorities cycle 0, 1, 2, 0, 1.
        for (int i = 0; i < 5; ++i)
            futures.append(sim.master()->ReadRegisterInv42(uuid, {VirtualAddrCell(0, RegArea_Info, 0)}, 2,
                                                           CommuIF::E_DFPriority(i % 3), 5000));
        for (const auto &f : qAsConst(futures))
            QVERIFY(!f.isNull());
    } // the harness deletes the master here

    QVERIFY(masterThread.isNull());

    // The packet in flight ends unanswered, the queued ones as flushed (empty answer).
    int noAnswer = 0, flushed = 0;
    for (const auto &f : qAsConst(futures)) {
        // Zero timeouts, because teardown must already have finished each future; nothing remains
        // to finish it later.
        QVERIFY(f->WaitFinished(0, 0));
        const int code = f->getResult().errorCode;
        noAnswer += code == 0x1001;
        flushed += code == 4;
    }
    QCOMPARE(noAnswer, 1);
    QCOMPARE(flushed, 4);
}

void tst_DriverMasterShutdown::concurrentCallersThenShutdown()
{
    SimHarness *sim = new SimHarness(20);
    auto drive = sim->plugDrive(QStringLiteral("SIM-0001"));
    const QUuid uuid = sim->waitForDriver(drive);
    QVERIFY(!uuid.isNull());
    DriverMaster *m = sim->master();

    std::atomic_int good{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t) {
        // t is copied because the loop changes it. The other captures are references, valid
        // because the threads are joined before this function ends.
        callers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                auto f = m->ReadRegisterInv42(uuid, {VirtualAddrCell(0, RegArea_Info, 0x845)}, 2,
                                              CommuIF::E_DFPriority(t), 1000);
                if (f && f->WaitFinished(5000, 0) && f->getResult().valueList == QList<quint32>{1})
                    ++good;
            }
        });
    }
    for (auto &c : callers)
        c.join();
    QCOMPARE(good.load(), 150);
    // 3 threads times 50 reads gives 150 frames, so a repeated or merged request would also fail
    // here.
    QCOMPARE(drive->frameCount(), 150);
    delete sim;
}

QTEST_GUILESS_MAIN(tst_DriverMasterShutdown)
#include "tst_DriverMasterShutdown.moc"
