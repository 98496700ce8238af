#include "devicelib/protocol/DFReadCon42.h"
#include "tests/support/DueProbe.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SimCommuDriver.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <algorithm>

namespace {

struct Report
{
    int token;
    CommuIF::S_CommuPkgRx rx;
};

// One simulated drive on a driver living in the test thread.
struct Rig
{
    std::shared_ptr<SimDriveBus> bus = std::make_shared<SimDriveBus>();
    std::shared_ptr<SimDrive> drive = std::make_shared<SimDrive>(QStringLiteral("SIM-BASE"));
    std::unique_ptr<SimCommuDriver> driver;
    QList<Report> reports;
    QHash<int, std::shared_ptr<std::atomic_int>> stages;
    QList<Report> lateReports;
    QHash<int, std::shared_ptr<std::atomic<qint64>>> sentMarks;

    explicit Rig(int latencyMs)
    {
        for (int i = 0; i < 16; ++i) {
            SimRegisterDef d;
            d.area = RegArea_Pn;
            d.index = i;
            d.defaults = {quint32(100 + i)};
            drive->defineRegister(d);
        }
        drive->setLatencyMs(latencyMs);
        bus->plug(drive);
        driver.reset(new SimCommuDriver(QUuid::createUuid(), drive, bus, CommuIF::S_DriverConfig()));
        QObject::connect(driver.get(), &BaseCommuDriver::signal_FbkDataFrame, driver.get(),
                         [this](void *id, CommuIF::S_CommuPkgRx rx) { reports.append({int(quintptr(id)), rx}); });
        QObject::connect(driver.get(), &BaseCommuDriver::signal_LateAnswer, driver.get(),
                         [this](void *id, CommuIF::S_CommuPkgRx rx) { lateReports.append({int(quintptr(id)), rx}); });
        driver->setEnable(true);
        driver->OpenDevice();
    }

    // Queues a read of Pn `index`; the report comes back under token `index`.
    // `ahead` and `ownerEnded` as in S_CommuPkgTx.
    void send(int index, int priority, quint16 maxWait = 1000, bool ahead = false,
              const std::shared_ptr<const std::atomic_bool> &ownerEnded = nullptr, bool periodic = false)
    {
        DFReadCon42 frame(1, 0, RegArea_Pn, index, 2, 1, priority, maxWait);
        CommuIF::S_CommuPkgTx tx = frame.encodeFrame();
        tx.id = reinterpret_cast<void *>(quintptr(index));
        tx.priority = quint8(priority);
        tx.ahead = ahead;
        tx.ownerEnded = ownerEnded;
        tx.periodic = periodic;
        tx.serial = quint64(index);
        auto stage = std::make_shared<std::atomic_int>(CommuIF::PkgQueued);
        tx.stage = stage;
        stages.insert(index, stage);
        auto sentMark = std::make_shared<std::atomic<qint64>>(-1);
        tx.sentAt = sentMark;
        sentMarks.insert(index, sentMark);
        driver->addPkg(tx);
    }

    // As BaseDataFrame::withdraw: true when the packet never reaches the drive.
    bool withdraw(int index)
    {
        int expected = CommuIF::PkgQueued;
        return stages.value(index)->compare_exchange_strong(expected, CommuIF::PkgWithdrawn) ||
               expected == CommuIF::PkgWithdrawn;
    }
    int stage(int index) const { return stages.value(index)->load(); }
    qint64 sentAt(int index) const { return sentMarks.value(index)->load(); }

    QList<int> receivedIndexes() const
    {
        QList<int> out;
        for (const SimRequest &r : drive->frameLog()) {
            quint8 axis;
            uint area;
            int index;
            DecodeVirtualAddr(r.busAddrs.value(0), axis, area, index);
            out.append(index);
        }
        return out;
    }

    QList<int> reportTokens() const
    {
        QList<int> out;
        for (const Report &r : reports)
            out.append(r.token);
        return out;
    }
};

} // namespace

class tst_BaseCommuDriver : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<S_BandWidth>("S_BandWidth"); }
    void sendsByPriorityThenQueueOrder();
    void answerCarriesBytesAndTimes();
    void zeroWaitBecomes20ms();
    void strayAnswerIsDropped_data();
    void strayAnswerIsDropped();
    void queueExpiryDisablesDriver();
    void closingFlushesInOrder_data();
    void closingFlushesInOrder();
    void unknownPriorityIsReportedUnanswered();
    void withdrawalAndTakingExcludeEachOther();
    void pollingGoesBehindCommands();
    void overduePollGivesWayToACommand();
    void lateAnswerIsHandedOn();
    void withdrawnPacketsAreNeverSent_data();
    void withdrawnPacketsAreNeverSent();
    void sentMarkIsTheWrite();
    void stoppingLinkServesTheEndFirst();
    void endFrameKeepsItsWaitWhileStopping();
    void endedWorkHoldsTheEndBriefly_data();
    void endedWorkHoldsTheEndBriefly();
    void loadReportOncePerSecond();
    void idleLinkWaitsWithoutTicking();
};

void tst_BaseCommuDriver::sendsByPriorityThenQueueOrder()
{
    Rig rig(30);
    // Waits far beyond the drive's latency: the driver's thread is this one, and a test thread
    // held back for a second must not turn the order into time-outs.
    constexpr quint16 kWaitMs = 20000;
    rig.send(0, 2, kWaitMs); // goes out at once
    rig.send(1, 2, kWaitMs);
    rig.send(2, 1, kWaitMs);
    rig.send(3, 2, kWaitMs);
    rig.send(4, 0, kWaitMs);
    rig.send(5, 1, kWaitMs);
    QCOMPARE(rig.driver->queuedCount(), 5);
    QTRY_COMPARE_WITH_TIMEOUT(rig.reports.size(), 6, 5000);
    const QList<int> expected = {0, 4, 2, 5, 1, 3};
    QCOMPARE(rig.receivedIndexes(), expected);
    QCOMPARE(rig.reportTokens(), expected);
    for (const Report &r : rig.reports)
        QCOMPARE(int(r.rx.status), 0);
}

void tst_BaseCommuDriver::answerCarriesBytesAndTimes()
{
    Rig rig(40);
    QElapsedTimer queuing;
    queuing.start();
    rig.send(7, 1);
    rig.send(8, 1);
    // A loaded machine may hold this thread between the two: the second packet's wait is
    // shorter by that much.
    const qint64 between = queuing.elapsed();
    QTRY_COMPARE_WITH_TIMEOUT(rig.reports.size(), 2, 5000);
    DFReadCon42 decoder(1, 0, RegArea_Pn, 8, 2, 1);
    const S_RegResult rs = decoder.decodeFrame(rig.reports[1].rx);
    QCOMPARE(rs.errorCode, 0);
    QCOMPARE(rs.valueList, QList<quint32>{108});
    // The first answer cannot come before the drive's latency; the second packet waited for it.
    QVERIFY(rig.reports[0].rx.answerMs >= 30);
    QVERIFY2(rig.reports[1].rx.queueWaitMs + between + 1 >= rig.reports[0].rx.answerMs,
             qPrintable(QStringLiteral("waited %1 ms, first answer after %2 ms, %3 ms between the two")
                            .arg(rig.reports[1].rx.queueWaitMs)
                            .arg(rig.reports[0].rx.answerMs)
                            .arg(between)));
}

void tst_BaseCommuDriver::zeroWaitBecomes20ms()
{
    LogCapture log;
    Rig rig(200);
    rig.send(1, 1, 0);
    QTRY_COMPARE_WITH_TIMEOUT(rig.reports.size(), 1, 5000);
    QCOMPARE(int(rig.reports[0].rx.status), 1);
    QVERIFY(rig.reports[0].rx.answerMs > 20);
    QVERIFY(rig.reports[0].rx.bytes.isEmpty());
    QCOMPARE(log.count(QtDebugMsg, "BaseCommuDriver::slot_timeout waiteTimeMax = 0 !!!!"), 1);
}

void tst_BaseCommuDriver::strayAnswerIsDropped_data()
{
    QTest::addColumn<bool>("sendNext");
    QTest::newRow("idle driver") << false;
    QTest::newRow("next packet queued") << true;
}

void tst_BaseCommuDriver::strayAnswerIsDropped()
{
    QFETCH(bool, sendNext);
    Rig rig(0);
    rig.drive->setFault(SimFault::LateAnswer, 1, 150);
    rig.send(1, 1, 30);
    QTRY_COMPARE_WITH_TIMEOUT(rig.reports.size(), 1, 5000);
    QCOMPARE(int(rig.reports[0].rx.status), 1);
    if (sendNext)
        rig.send(2, 1, 400); // answer of packet 1 still outstanding
    QTest::qWait(250);       // the late answer has arrived by now
    if (!sendNext) {
        QCOMPARE(rig.reports.size(), 1);
        QVERIFY(rig.driver->isOpen());
        return;
    }
    // The time-out left the link ready: the second packet went out and got its own answer,
    // never the late bytes of the first.
    QTRY_COMPARE_WITH_TIMEOUT(rig.reports.size(), 2, 5000);
    QCOMPARE(rig.drive->frameCount(), 2);
    QCOMPARE(rig.reports[1].token, 2);
    QCOMPARE(int(rig.reports[1].rx.status), 0);
    DFReadCon42 decoder(1, 0, RegArea_Pn, 2, 2, 1);
    const S_RegResult rs = decoder.decodeFrame(rig.reports[1].rx);
    QCOMPARE(rs.errorCode, 0);
    QCOMPARE(rs.valueList, QList<quint32>{102});
    QVERIFY(rig.driver->isAvailable());
}

void tst_BaseCommuDriver::queueExpiryDisablesDriver()
{
    QCOMPARE(BaseCommuDriver::DefaultQueueExpiryMs, 10000);
    LogCapture log;
    // Packet 1 is taken at once, unless the machine holds the thread back for the expiry;
    // packet 2 waits behind its answer three times as long.
    Rig rig(1200);
    rig.driver->setQueueExpiryMs(400);
    rig.send(1, 1, 3000);
    rig.send(2, 2, 3000); // waits behind packet 1 longer than the expiry
    QTRY_COMPARE_WITH_TIMEOUT(rig.reports.size(), 2, 60000);
    QCOMPARE(rig.reports[0].token, 1);
    QCOMPARE(int(rig.reports[0].rx.status), 0);
    QCOMPARE(rig.reports[1].token, 2);
    QCOMPARE(int(rig.reports[1].rx.status), 1);
    QCOMPARE(int(rig.reports[1].rx.answerMs), 0);
    QVERIFY(rig.reports[1].rx.queueWaitMs > 400);
    QCOMPARE(log.count("BaseCommuDriver::disposePkgList Wait timeout! delete! Wait time: 10s"), 1);
    QVERIFY(!rig.driver->isOpen());
    QCOMPARE(rig.drive->frameCount(), 1);

    // A disabled driver sends nothing more; what it is handed is reported at once.
    rig.send(3, 0, 1000);
    QCOMPARE(rig.reports.size(), 3);
    QCOMPARE(int(rig.reports[2].rx.status), 0);
    QVERIFY(rig.reports[2].rx.bytes.isEmpty());
    QCOMPARE(rig.drive->frameCount(), 1);
}

void tst_BaseCommuDriver::closingFlushesInOrder_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::newRow("close") << false;
    QTest::newRow("destroy") << true;
}

void tst_BaseCommuDriver::closingFlushesInOrder()
{
    QFETCH(bool, destroy);
    Rig rig(500);
    rig.send(1, 1, 100);
    rig.send(2, 2, 100);
    rig.send(3, 0, 100);
    QVERIFY(rig.driver->hasPacketInFlight());
    if (destroy) {
        rig.driver.reset();
        QCOMPARE(rig.reports.size(), 3);
    } else {
        rig.driver->CloseDevice();
        QTRY_COMPARE_WITH_TIMEOUT(rig.reports.size(), 3, 5000);
    }
    QCOMPARE(rig.reportTokens(), (QList<int>{1, 3, 2}));
    QCOMPARE(int(rig.reports[0].rx.status), 1);
    QVERIFY(!rig.reports[0].rx.unsent);
    // The queued ones never left the host: reported unsent with an empty answer, withdrawn for
    // their senders.
    for (int i = 1; i < 3; ++i) {
        QCOMPARE(int(rig.reports[i].rx.status), 0);
        QVERIFY(rig.reports[i].rx.unsent);
        QVERIFY(rig.reports[i].rx.bytes.isEmpty());
        QCOMPARE(rig.stage(rig.reports[i].token), int(CommuIF::PkgWithdrawn));
    }
    QCOMPARE(rig.drive->frameCount(), 1);
}

void tst_BaseCommuDriver::unknownPriorityIsReportedUnanswered()
{
    Rig rig(0);
    rig.send(1, 3);
    QCOMPARE(rig.reports.size(), 1);
    QCOMPARE(int(rig.reports[0].rx.status), 1);
    QCOMPARE(rig.drive->frameCount(), 0);
    QVERIFY(!rig.driver->hasPacketInFlight());
}

// Whoever moves a packet's stage first decides: a packet on the link cannot be withdrawn (the
// sender learns it may have reached the drive), a withdrawn one is never taken up.
void tst_BaseCommuDriver::withdrawalAndTakingExcludeEachOther()
{
    Rig rig(30);
    rig.send(1, 0);
    rig.send(2, 0);
    QCOMPARE(rig.stage(1), int(CommuIF::PkgTaken));
    QVERIFY(!rig.withdraw(1));
    QVERIFY(rig.withdraw(2));
    QVERIFY(rig.withdraw(2)); // asked again: still never sent
    QTRY_COMPARE_WITH_TIMEOUT(rig.reports.size(), 2, 10000);
    QCOMPARE(rig.receivedIndexes(), (QList<int>{1}));
    QVERIFY(!rig.reports.at(0).rx.unsent);
    QVERIFY(rig.reports.at(1).rx.unsent);
    QCOMPARE(rig.stage(2), int(CommuIF::PkgWithdrawn));
}

// Polling packets wait while any command waits, whatever their priority: a command queued
// behind a backlog of polls goes right after the packet on the link.
void tst_BaseCommuDriver::pollingGoesBehindCommands()
{
    Rig rig(20);
    for (int i = 1; i <= 5; ++i)
        rig.send(i, 0, 1000, false, nullptr, true);
    rig.send(10, 2);
    rig.send(11, 1);
    QTRY_COMPARE_WITH_TIMEOUT(rig.reports.size(), 7, 20000);
    QCOMPARE(rig.receivedIndexes(), (QList<int>{1, 11, 10, 2, 3, 4, 5}));
}

// A poll whose answer is lost holds a command that comes behind it one answer time at most,
// not the poll's own wait.
void tst_BaseCommuDriver::overduePollGivesWayToACommand()
{
    BaseCommuDriver::setAnswerTimeFloorMs(100);
    Rig rig(0);
    rig.drive->setFault(SimFault::NoAnswer, 1);
    rig.send(1, 0, 10000, false, nullptr, true);
    rig.send(2, 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.reports.size(), 2, 8000);
    QCOMPARE(rig.reportTokens(), (QList<int>{1, 2}));
    QCOMPARE(int(rig.reports.at(0).rx.status), 1);
    QCOMPARE(int(rig.reports.at(1).rx.status), 0);
    // Given up by the answer time, far before its own 10 s wait.
    QVERIFY2(rig.reports.at(0).rx.answerMs < 5000, qPrintable(QString::number(rig.reports.at(0).rx.answerMs)));
    QCOMPARE(rig.receivedIndexes(), (QList<int>{1, 2}));
    BaseCommuDriver::setAnswerTimeFloorMs(BaseCommuDriver::kAnswerTimeFloorMs);
}

// An answer that comes after its packet timed out is handed on once, under that packet's id
// and serial, and never passes as the next packet's answer.
void tst_BaseCommuDriver::lateAnswerIsHandedOn()
{
    // The answer comes 400 ms after the packet's time-out and 400 ms before the link stops
    // listening for it (twice the packet's wait after the time-out): a slow host keeps both.
    Rig rig(800);
    rig.send(1, 0, 400);
    QTRY_COMPARE_WITH_TIMEOUT(rig.reports.size(), 1, 5000);
    QCOMPARE(int(rig.reports.at(0).rx.status), 1);
    QVERIFY(!rig.reports.at(0).rx.unsent);
    QTRY_COMPARE_WITH_TIMEOUT(rig.lateReports.size(), 1, 5000);
    QCOMPARE(rig.lateReports.at(0).token, 1);
    QCOMPARE(rig.lateReports.at(0).rx.serial, quint64(1));
    QVERIFY(!rig.lateReports.at(0).rx.bytes.isEmpty());
    rig.send(2, 0, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.reports.size(), 2, 5000);
    QCOMPARE(int(rig.reports.at(1).rx.status), 0);
    QCOMPARE(rig.lateReports.size(), 1);
}

void tst_BaseCommuDriver::withdrawnPacketsAreNeverSent_data()
{
    QTest::addColumn<QList<int>>("withdrawn");
    QTest::addColumn<QList<int>>("sent");
    QTest::addColumn<QList<int>>("reported");
    // Packets 1-4 at high priority and 5 at normal priority; 1 goes on the link at once.
    QTest::newRow("one queued packet") << QList<int>{3} << QList<int>{1, 2, 4, 5} << QList<int>{1, 3, 2, 4, 5};
    QTest::newRow("every queued packet of a queue")
        << QList<int>{2, 3, 4} << QList<int>{1, 5} << QList<int>{1, 2, 3, 4, 5};
    QTest::newRow("one packet of each queue") << QList<int>{4, 5} << QList<int>{1, 2, 3} << QList<int>{1, 4, 5, 2, 3};
    QTest::newRow("the packet on the link finishes")
        << QList<int>{1} << QList<int>{1, 2, 3, 4, 5} << QList<int>{1, 2, 3, 4, 5};
}

void tst_BaseCommuDriver::withdrawnPacketsAreNeverSent()
{
    QFETCH(QList<int>, withdrawn);
    QFETCH(QList<int>, sent);
    QFETCH(QList<int>, reported);
    Rig rig(0);
    for (int i = 1; i <= 4; ++i)
        rig.send(i, 0);
    rig.send(5, 1);
    QVERIFY(rig.driver->hasPacketInFlight());
    QCOMPARE(rig.driver->queuedCount(), 4);
    for (int i : qAsConst(withdrawn))
        rig.withdraw(i);
    QTRY_COMPARE_WITH_TIMEOUT(rig.reports.size(), 5, 5000);
    QCOMPARE(rig.receivedIndexes(), sent);
    // Each packet is reported once, the withdrawn ones as soon as the link is free, unanswered.
    QCOMPARE(rig.reportTokens(), reported);
    for (const Report &r : qAsConst(rig.reports)) {
        const bool went = sent.contains(r.token);
        QCOMPARE(int(r.rx.status), went ? 0 : 1);
        QCOMPARE(r.rx.bytes.isEmpty(), !went);
    }
    QVERIFY(!rig.driver->hasPacketInFlight());
    QCOMPARE(rig.driver->queuedCount(), 0);
}

// The drive lost one answer; behind it wait a task's write (its work then ends), a low and a
// high packet, then two end frames. As the device's stop begins, the overdue packet is given up
// at once, without a resync, the end frames go next in their order, the ended work's packet
// never goes.
void tst_BaseCommuDriver::stoppingLinkServesTheEndFirst()
{
    Rig rig(0);
    rig.drive->setFault(SimFault::NoAnswer, 1);
    rig.send(1, 1, 5000);
    auto ended = std::make_shared<std::atomic_bool>(false);
    rig.send(2, 1, 5000, false, ended);
    rig.send(3, 2, 5000);
    rig.send(6, 0, 5000);
    rig.send(4, 0, 5000, true);
    rig.send(5, 0, 5000, true);
    QCOMPARE(rig.driver->queuedCount(), 5);
    ended->store(true);
    // The lost answer is overdue once one answer time has passed since its packet went (a wait
    // lasts at least as long as asked).
    QTest::qWait(rig.driver->answerTimeMs() + 20);
    QVERIFY(rig.reports.isEmpty());
    rig.driver->serveEndFirst(true);
    QCOMPARE(rig.reportTokens(), (QList<int>{1, 2}));
    QCOMPARE(int(rig.reports.at(0).rx.status), 1);
    QCOMPARE(int(rig.reports.at(1).rx.status), 1);
    QVERIFY(rig.driver->hasPacketInFlight());
    QCOMPARE(rig.receivedIndexes(), (QList<int>{1, 4}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.reports.size(), 6, 5000);
    QCOMPARE(rig.receivedIndexes(), (QList<int>{1, 4, 5, 6, 3}));
    QCOMPARE(rig.reportTokens(), (QList<int>{1, 2, 4, 5, 6, 3}));
    for (int i = 2; i < 6; ++i)
        QCOMPARE(int(rig.reports.at(i).rx.status), 0);
    rig.driver->serveEndFirst(false);
}

// While the device stops, an end frame waits for its answer as long as it was given, though
// the drive takes longer than an answer time: a slow drive's end is confirmed.
void tst_BaseCommuDriver::endFrameKeepsItsWaitWhileStopping()
{
    Rig rig(3 * BaseCommuDriver::answerTimeFloorMs() / 2);
    rig.driver->serveEndFirst(true);
    rig.send(1, 0, 5000, true);
    QTRY_COMPARE_WITH_TIMEOUT(rig.reports.size(), 1, 10000);
    QCOMPARE(int(rig.reports.first().rx.status), 0);
    // Another packet of the stopping device whose answer is lost is given up once overdue (by
    // this drive's pace), well before its own wait.
    rig.drive->setFault(SimFault::NoAnswer, 1);
    rig.send(2, 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.reports.size(), 2, 10000);
    QCOMPARE(int(rig.reports.last().rx.status), 1);
    QVERIFY2(rig.reports.last().rx.answerMs < 4000, qPrintable(QString::number(rig.reports.last().rx.answerMs)));
}

void tst_BaseCommuDriver::endedWorkHoldsTheEndBriefly_data()
{
    QTest::addColumn<bool>("workEnded");
    QTest::newRow("its work ended") << true;
    QTest::newRow("its work goes on") << false;
}

// While the device stops, a packet on the link whose answer is lost holds the end frame queued
// behind it: a packet of ended work only as long as this drive's answers take, any other for
// the link's answer time. Either is reported unanswered (it reached the drive), the end frame
// goes next and is answered.
void tst_BaseCommuDriver::endedWorkHoldsTheEndBriefly()
{
    QFETCH(bool, workEnded);
    struct Floor
    {
        Floor() { BaseCommuDriver::setAnswerTimeFloorMs(2000); }
        ~Floor() { BaseCommuDriver::setAnswerTimeFloorMs(BaseCommuDriver::kAnswerTimeFloorMs); }
    } floor;
    Rig rig(0);
    auto ended = std::make_shared<std::atomic_bool>(false);
    rig.drive->setFault(SimFault::NoAnswer, 1);
    rig.send(1, 1, 5000, false, ended);
    QVERIFY(rig.driver->hasPacketInFlight());
    rig.driver->serveEndFirst(true);
    ended->store(workEnded);
    rig.send(2, 0, 5000, true);
    QTRY_COMPARE_WITH_TIMEOUT(rig.reports.size(), 2, 15000);
    QCOMPARE(rig.reportTokens(), (QList<int>{1, 2}));
    QCOMPARE(int(rig.reports.at(0).rx.status), 1);
    QVERIFY(!rig.reports.at(0).rx.unsent);
    QCOMPARE(int(rig.reports.at(1).rx.status), 0);
    QCOMPARE(rig.receivedIndexes(), (QList<int>{1, 2}));
    const int held = rig.reports.at(0).rx.answerMs;
    const int answerTime = rig.driver->answerTimeMs();
    QCOMPARE(answerTime, 2000);
    QVERIFY(rig.driver->endedWorkWaitMs() < answerTime / 4);
    if (workEnded)
        QVERIFY2(held < answerTime / 2, qPrintable(QString::number(held)));
    else
        QVERIFY2(held >= answerTime, qPrintable(QString::number(held)));
    rig.driver->serveEndFirst(false);
}

// A packet is marked sent as its bytes go to the drive, not when it is queued: the mark of one
// queued behind another comes after that one's answer. A withdrawn packet is never marked.
void tst_BaseCommuDriver::sentMarkIsTheWrite()
{
    Rig rig(20);
    rig.send(1, 0);
    rig.send(2, 0);
    rig.send(3, 0);
    rig.send(4, 0);
    QVERIFY(rig.sentAt(1) >= 0);
    QCOMPARE(rig.sentAt(2), qint64(-1));
    QCOMPARE(rig.sentAt(3), qint64(-1));
    rig.withdraw(3);
    QTRY_COMPARE_WITH_TIMEOUT(rig.reports.size(), 4, 20000);
    QCOMPARE(rig.receivedIndexes(), (QList<int>{1, 2, 4}));
    QCOMPARE(rig.sentAt(3), qint64(-1));
    const QList<SimRequest> log = rig.drive->frameLog();
    const QList<int> sent{1, 2, 4};
    for (int i = 0; i < sent.size(); ++i) {
        const qint64 mark = rig.sentAt(sent.at(i));
        QVERIFY2(mark >= 0 && mark <= log.at(i).atNs, qPrintable(QString::number(sent.at(i))));
        if (i > 0)
            QVERIFY2(mark >= log.at(i - 1).answeredNs && log.at(i - 1).answeredNs > 0,
                     qPrintable(QString::number(sent.at(i))));
    }
}

void tst_BaseCommuDriver::loadReportOncePerSecond()
{
    // Counted in 10 ms ticks of the driver's thread (this one): a report never comes before
    // probes due 0.9 s and 1.8 s after the start, started before the driver's tick.
    const DueProbe firstDue(900), secondDue(1800);
    Rig rig(20);
    QSignalSpy spy(rig.driver.get(), &BaseCommuDriver::signal_Bandwidth);
    QList<bool> probed;
    QObject::connect(rig.driver.get(), &BaseCommuDriver::signal_Bandwidth, rig.driver.get(),
                     [&] { probed << (probed.isEmpty() ? firstDue.fired() : secondDue.fired()); });
    for (int i = 0; i < 5; ++i)
        rig.send(i, 1);
    QTRY_COMPARE_WITH_TIMEOUT(rig.reports.size(), 5, 30000);
    // The window after the one in progress now starts after the last answer, however late this
    // thread got round to the packets.
    const int quietWindow = spy.size() + 1;
    QTRY_VERIFY_WITH_TIMEOUT(spy.size() >= std::max(2, quietWindow + 1), 30000);
    QCOMPARE(probed.mid(0, 2), (QList<bool>{true, true}));
    int packets = 0;
    double busy = 0;
    S_BandWidth last;
    for (const QList<QVariant> &args : qAsConst(spy)) {
        last = args.at(0).value<S_BandWidth>();
        packets += last.rw;
        busy += last.culTimePer;
    }
    QCOMPARE(packets, 5);
    QVERIFY(busy > 0.05);
    QVERIFY(last.rwmax >= 1);
    QVERIFY(last.culTimeMax > 0.0);
    // A window without traffic reports none.
    const S_BandWidth quiet = spy.at(quietWindow).at(0).value<S_BandWidth>();
    QCOMPARE(quiet.rw, 0);
    QCOMPARE(quiet.culTimePer, 0.0);
}

// The driver's timers that would wake its thread more than once a second.
static QList<QTimer *> fastTimers(const BaseCommuDriver *driver)
{
    QList<QTimer *> out;
    for (QTimer *t : driver->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
        if (t->isActive() && t->interval() < 1000)
            out << t;
    return out;
}

void tst_BaseCommuDriver::idleLinkWaitsWithoutTicking()
{
    // Idle from the start: only the load report's timer runs.
    Rig rig(30);
    QVERIFY(fastTimers(rig.driver.get()).isEmpty());
    // A packet waiting for its answer is watched; once answered the watch stops.
    rig.send(3, 1);
    QCOMPARE(fastTimers(rig.driver.get()).size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(rig.reports.size(), 1, 5000);
    QCOMPARE(int(rig.reports[0].rx.status), 0);
    QTRY_VERIFY(fastTimers(rig.driver.get()).isEmpty());
    // An answer that never comes still times out, and the resync after it is watched to its end.
    rig.drive->setLatencyMs(5000);
    rig.send(4, 1, 50);
    QTRY_COMPARE_WITH_TIMEOUT(rig.reports.size(), 2, 5000);
    QCOMPARE(int(rig.reports[1].rx.status), 1);
    QVERIFY(!fastTimers(rig.driver.get()).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(fastTimers(rig.driver.get()).isEmpty(), 15000);
}

QTEST_GUILESS_MAIN(tst_BaseCommuDriver)
#include "tst_BaseCommuDriver.moc"
