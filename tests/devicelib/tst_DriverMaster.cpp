/*
 * Runs DriverMaster against simulated drives, from single register requests to drives that come,
 * go, stay silent or answer wrongly. A test calls the master from its own thread, the work is done
 * in the master's thread, and the answer comes back through a future, through the broadcast
 * signal_RegResult and, for routed requests, through a registered receiver. init() sets up the
 * harness with one two-axis drive and waits for its driver; a test then plants faults, delays or
 * identities in the drive and compares the result with the frames the drive logged. Helpers that
 * call into the master block until it has run them, so they must not be used from its own thread.
 */
#include "devicelib/transport/BaseCommuDriver.h"
#include "devicelib/transport/BaseDriverFactory.h"
#include "devicelib/master/DriverMaster.h"
#include "tests/support/LogCapture.h"
#include "devicelib/protocol/MemobusProtocol.h"
#include "tests/support/SimDriverFactory.h"
#include "tests/support/SimHarness.h"

#include <QSignalSpy>
#include <atomic>
#include <mutex>
#include <QThread>
#include <QtTest>

// Lets the fault kind be a column of faultyAnswers_data().
Q_DECLARE_METATYPE(SimFault)

namespace {

// Pn 0..9 (2 bytes, Pn 5 read-only, Pn 6 limited to -100..100, Pn 7 always answered with
// exception 9), Pn 0x20 (4 bytes).
void defineParameters(SimDrive &drive)
{
    for (int i = 0; i < 10; ++i) {
        SimRegisterDef d;
        d.area = RegArea_Pn;
        d.index = i;
        // One default per axis: Pn 2 starts as 102 on axis 0 and as 202 on axis 1, so a read from
        // the wrong axis shows in the value.
        d.defaults = {quint32(100 + i), quint32(200 + i)};
        d.readOnly = i == 5;
        d.exception = i == 7 ? COMPETON_ERROR : 0;
        if (i == 6) {
            d.checkRange = true;
            d.isSigned = true;
            d.lower = -100;
            d.upper = 100;
        }
        drive.defineRegister(d);
    }
    SimRegisterDef wide;
    wide.area = RegArea_Pn;
    wide.index = 0x20;
    wide.dataLen = 4;
    wide.defaults = {0x12345678};
    drive.defineRegister(wide);
}

// The order of the indexes is kept, and the answers come back in the same order: after the writes
// in registerRoundTrips, {4, 3, 1} reads 44, 33, 11.
QList<VirtualAddrCell> pn(std::initializer_list<int> indexes, quint8 axis = 0)
{
    QList<VirtualAddrCell> out;
    for (int i : indexes)
        out.append(VirtualAddrCell(axis, RegArea_Pn, i));
    return out;
}

// Counts the frames the master still keeps, in the master's thread, so the number is not taken in
// the middle of a change. It stays -1 if the call could not be made. Called from the master's own
// thread, it would deadlock.
int pendingFrames(DriverMaster *m)
{
    int n = -1;
    QMetaObject::invokeMethod(m, "iPendingFrameCount", Qt::BlockingQueuedConnection, Q_RETURN_ARG(int, n));
    return n;
}

// Runs the master's clean-up now and returns when it is through, so a pendingFrames() call that
// follows sees its effect without waiting for a timer.
void runCleanup(DriverMaster *m)
{
    QMetaObject::invokeMethod(m, "slot_timeout", Qt::BlockingQueuedConnection);
}

// Records the answers routed to it, hand-over by hand-over, and how many answers the master
// had reported when each hand-over came (`reported`, counted in the master's thread).
struct RouteReceiver : IAnswerReceiver
{
    std::atomic_int reported{0};
    // Mutable because count() is const and still has to lock.
    mutable std::mutex lock;
    QList<int> handOvers;          // answers per hand-over
    QList<int> reportedAtHandOver; // `reported` at each hand-over
    QList<quint32> values;         // each answer's first value (0 for a failed one), in order
    QList<int> errors;             // each answer's error code, in order

    void answerArrived(const QUuid &uuid, const S_RegResult &rs, const std::shared_ptr<BaseDataFrame> &frame) override
    {
        // A single answer is treated as a burst of one, so it counts as a hand-over like the
        // others.
        answersArrived({Arrived{uuid, rs, frame}});
    }
    void answersArrived(const std::vector<Arrived> &answers) override
    {
        // Hand-overs come in on another thread while the test thread polls count(), so the lists
        // are touched under the lock only.
        std::lock_guard<std::mutex> l(lock);
        handOvers.append(int(answers.size()));
        reportedAtHandOver.append(reported.load());
        for (const Arrived &a : answers) {
            // A failed answer has no values; value(0) then gives 0 where at(0) would assert. This
            // keeps one entry per answer, so values and errors share their indexes.
            values.append(a.rs.valueList.value(0));
            errors.append(a.rs.errorCode);
        }
    }
    int count() const
    {
        std::lock_guard<std::mutex> l(lock);
        return values.size();
    }
};

// Waits for the answer and returns it. A null future or no answer within 3 s gives a default
// result, so tests that expect an error code check valid too. The 3 s lie well above the request
// wait times used with it, 500 at most, so a lost answer ends by the request's own time-out.
S_RegResult roundTrip(const QSharedPointer<RegTaskFuture> &f)
{
    if (f.isNull() || !f->WaitFinished(3000, 0))
        return S_RegResult();
    return f->getResult();
}

} // namespace

class tst_DriverMaster : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void metaTypesByName_data();
    void metaTypesByName();
    void unknownDriverGivesNullFuture();
    void callFromMasterThreadFails();
    void registerRoundTrips();
    void exceptionsByRegister_data();
    void exceptionsByRegister();
    void faultyAnswers_data();
    void faultyAnswers();
    void genericFrameIsSentAsIs();
    void dataLengthOutsideTwoOrFourIsRefused_data();
    void dataLengthOutsideTwoOrFourIsRefused();
    void mismatchedWriteListIsRefused();
    void lateAnswerStillBroadcastAndCleanedUp();
    void answeredFrameWithoutFutureLeavesAtOnce();
    void framesLetGoOfLeaveWithTheNextAnswer();
    void readServoBaseInfo_data();
    void readServoBaseInfo();
    void readServoBaseInfoOfSilentDrive();
    void readServoBaseInfoOfDriveLeavingAfterItsAnswer();
    void operateDevice_data();
    void operateDevice();
    void scanStopAndStart();
    void unknownDriverOperationKeepsScanning();
    void driverChangesAreRelayed();
    void lostAnswerKeepsTheLink();
    void routedAnswersOfABurstArriveTogether();
    void routedAnswersDoNotWaitForALostOne();
    void driverConnectedOnceWhenReportedTwice();
    void listedReadReopensUnavailableDriver();
    void bandwidthIsRelayedWithDriverId();
    void closeAllDevice();
    void regWordsToText();

private:
    // The test shares ownership of the drive with the harness, so it can still read registers and
    // frames of a drive that has been unplugged. The uuid is that of the drive's driver, new for
    // each test.
    std::unique_ptr<SimHarness> sim;
    std::shared_ptr<SimDrive> drive;
    QUuid uuid;
};

// Builds the starting point of each test: one drive with two axes, its registers, and a driver
// found by the scan. If no driver turns up, the check fails and QTest skips the test function.
void tst_DriverMaster::init()
{
    sim.reset(new SimHarness(20));
    SimIdentity id;
    id.axisCount = 2;
    drive = sim->plugDrive(QStringLiteral("SIM-0001"), id);
    // Defined before the wait for the driver, so the registers exist by the time a test can send
    // its first request.
    defineParameters(*drive);
    uuid = sim->waitForDriver(drive);
    QVERIFY(!uuid.isNull());
}

void tst_DriverMaster::cleanup()
{
    // The harness with its master goes first, then the test's own hold on the drive.
    sim.reset();
    drive.reset();
}

void tst_DriverMaster::metaTypesByName_data()
{
    // Qt finds argument types of queued calls and connections made by name through the exact text
    // of the type. A name with "&" is an entry of its own, so registering the plain type does not
    // cover it.
    QTest::addColumn<QByteArray>("name");
    for (const char *n : {"CommuIF::S_CommuPkgTx", "CommuIF::S_CommuPkgTx&", "CommuIF::S_CommuPkgRx",
                          "CommuIF::S_CommuPkgRx&", "E_MemobusErrorCode", "VirtualAddrCell", "VirtualAddrCell&",
                          "QList<VirtualAddrCell>", "S_RegResult", "S_RegResult&", "QList<QUuid>", "QList<QUuid>&",
                          "S_ServoBaseInfo", "S_ServoBaseInfo&", "DriverMsg", "S_BandWidth"})
        QTest::newRow(n) << QByteArray(n);
}

void tst_DriverMaster::metaTypesByName()
{
    QFETCH(QByteArray, name);
    QVERIFY(QMetaType::type(name.constData()) != QMetaType::UnknownType);
}

// A uuid without a driver must give a null future at once, with one log line per call and nothing
// sent to the drive that is there.
void tst_DriverMaster::unknownDriverGivesNullFuture()
{
    LogCapture log;
    const QUuid other = QUuid::createUuid();
    QVERIFY(sim->master()->ReadConRegister42(other, VirtualAddrCell(0, RegArea_Pn, 1), 2, 1, CommuIF::DFPriority_Normal, 50).isNull());
    QVERIFY(sim->master()->WriteConRegister42(other, VirtualAddrCell(0, RegArea_Pn, 1), 2, {1}, CommuIF::DFPriority_Normal, 50).isNull());
    QVERIFY(sim->master()->ReadRegisterInv42(other, pn({1}), 2, CommuIF::DFPriority_Normal, 50).isNull());
    QVERIFY(sim->master()->SentModbusFuture(other, 0x41, 0, {}, CommuIF::DFPriority_Normal, 50).isNull());
    QCOMPARE(log.count(QtDebugMsg, "DriverMaster::iReadConRegister42 BaseCommuDriver is NULL !"), 1);
    QCOMPARE(log.count(QtDebugMsg, "DriverMaster::iWriteConRegister42 BaseCommuDriver is NULL !"), 1);
    QCOMPARE(log.count(QtDebugMsg, "DriverMaster::iReadRegisterInv42 BaseCommuDriver is NULL !"), 1);
    QCOMPARE(log.count(QtDebugMsg, "DriverMaster::iSentModbusFuture BaseCommuDriver is NULL !"), 1);
    QCOMPARE(drive->frameCount(), 0);
}

// The public calls hand their work to the master's thread and wait for it. Made from that very
// thread, such a wait could not end, so they have to fail and return empty results.
void tst_DriverMaster::callFromMasterThreadFails()
{
    LogCapture log;
    DriverMaster *m = sim->master();
    QSharedPointer<RegTaskFuture> future;
    DriverMsg msg;
    // Set to true beforehand, so the check below proves that the call really returned a message
    // saying not found.
    msg.found = true;
    const QUuid id = uuid;
    // The lambda may capture by reference, because the blocking call keeps this function's locals
    // alive until it has run.
    QMetaObject::invokeMethod(m, [&] {
        future = m->ReadConRegister42(id, VirtualAddrCell(0, RegArea_Pn, 1), 2, 1, CommuIF::DFPriority_Normal, 50);
        msg = m->OperateDevice(id, DriverOperate_Name);
    }, Qt::BlockingQueuedConnection);
    QVERIFY(future.isNull());
    QVERIFY(!msg.found);
    QCOMPARE(log.count(QtCriticalMsg, "DriverMaster::ReadConRegister42 Invoke failed!"), 1);
    QCOMPARE(log.count(QtCriticalMsg, "DriverMaster::OperateDevice Invoke failed!"), 1);
    QCOMPARE(drive->frameCount(), 0);
}

// Sends each kind of register request once and compares three views of it: the returned result,
// the values stored in the drive and the frames the drive logged.
void tst_DriverMaster::registerRoundTrips()
{
    DriverMaster *m = sim->master();
    QSignalSpy results(m, &DriverMaster::signal_RegResult);

    S_RegResult rs = roundTrip(m->ReadConRegister42(uuid, VirtualAddrCell(1, RegArea_Pn, 2), 2, 3, CommuIF::DFPriority_Normal, 500));
    QCOMPARE(rs.errorCode, 0);
    QCOMPARE(rs.frameType, 1);
    // Three consecutive registers from Pn 2 on axis 1: 200 + 2, 200 + 3 and 200 + 4.
    QCOMPARE(rs.valueList, (QList<quint32>{202, 203, 204}));

    rs = roundTrip(m->WriteConRegister42(uuid, VirtualAddrCell(0, RegArea_Pn, 1), 2, {11, 12}, CommuIF::DFPriority_High, 500));
    QCOMPARE(rs.errorCode, 0);
    QCOMPARE(drive->value(0, RegArea_Pn, 1), 11u);
    QCOMPARE(drive->value(0, RegArea_Pn, 2), 12u);

    // The EEPROM window writes the same register.
    QList<VirtualAddrCell> list = pn({3, 4});
    list[1].area = RegArea_PnEEPROM;
    rs = roundTrip(m->WriteInvRegister42(uuid, list, 2, {33, 44}, CommuIF::DFPriority_Low, 500));
    QCOMPARE(rs.errorCode, 0);
    QCOMPARE(drive->value(0, RegArea_Pn, 4), 44u);

    rs = roundTrip(m->ReadRegisterInv42(uuid, pn({4, 3, 1}), 2, CommuIF::DFPriority_Normal, 500));
    QCOMPARE(rs.valueList, (QList<quint32>{44, 33, 11}));

    rs = roundTrip(m->ReadRegisterInv42(uuid, pn({0x20}), 4, CommuIF::DFPriority_Normal, 500));
    QCOMPARE(rs.valueList, QList<quint32>{0x12345678});

    // The drive saw the frames in order, each exactly once.
    const QList<SimRequest> frames = drive->frameLog();
    QCOMPARE(frames.size(), 5);
    QCOMPARE(frames[0].subFunction, quint8(1));
    // The frame still carries the EEPROM address for Pn 4, although the value ends up in the plain
    // Pn register checked above.
    QCOMPARE(frames[2].busAddrs, (QList<quint32>{EncodeVirtualAddr(0, RegArea_Pn, 3), EncodeVirtualAddr(0, RegArea_PnEEPROM, 4)}));
    QCOMPARE(frames[2].values, (QList<quint32>{33, 44}));

    // A finished future does not prove that the broadcast has been counted yet, so this waits.
    // Five requests give five results, none of them doubled.
    QTRY_COMPARE(results.size(), 5);
    for (const QList<QVariant> &args : qAsConst(results))
        QCOMPARE(args.at(0).toUuid(), uuid);
}

void tst_DriverMaster::exceptionsByRegister_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<quint8>("axis");
    QTest::addColumn<bool>("write");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<int>("code");
    QTest::newRow("read-only write") << 5 << quint8(0) << true << 1u << int(LMITACCS_ERROR);
    QTest::newRow("read-only read") << 5 << quint8(0) << false << 0u << 0;
    QTest::newRow("above range") << 6 << quint8(0) << true << 101u << int(RANGOUTS_ERROR);
    // Values travel as 16-bit words: 0xFF9B is 65435, and minus 65536 that is -101, one below the
    // limit. 0xFF9C in the next row is -100, the limit itself, and is accepted.
    QTest::newRow("below range") << 6 << quint8(0) << true << 0xFF9Bu << int(RANGOUTS_ERROR); // -101
    QTest::newRow("in range, negative") << 6 << quint8(0) << true << 0xFF9Cu << 0;             // -100
    QTest::newRow("exception of the register") << 7 << quint8(0) << false << 0u << int(COMPETON_ERROR);
    // Only Pn 0 to 9 and Pn 0x20 are defined, so the drive has no register here.
    QTest::newRow("undefined register") << 0x300 << quint8(0) << false << 0u << int(MEMADRES_ERROR);
    // The drive has two axes, 0 and 1, so axis 2 is the first one it lacks.
    QTest::newRow("axis beyond the drive") << 1 << quint8(2) << false << 0u << int(SELAXIS_ERROR);
}

void tst_DriverMaster::exceptionsByRegister()
{
    QFETCH(int, index);
    QFETCH(quint8, axis);
    QFETCH(bool, write);
    QFETCH(quint32, value);
    QFETCH(int, code);
    DriverMaster *m = sim->master();
    // Taken before the request, so a refused write can be compared with the value the register
    // really had.
    const quint32 before = drive->value(axis, RegArea_Pn, index);
    // Pn 1 always goes along as a valid first entry. A drive that worked through the list until it
    // met the bad entry would already have stored 77 there.
    const S_RegResult rs = write
        ? roundTrip(m->WriteInvRegister42(uuid, pn({1, index}, axis), 2, {77, value}, CommuIF::DFPriority_Normal, 500))
        : roundTrip(m->ReadRegisterInv42(uuid, pn({1, index}, axis), 2, CommuIF::DFPriority_Normal, 500));
    QVERIFY(rs.valid);
    QCOMPARE(rs.errorCode, code);
    if (code != 0) {
        QVERIFY(write || rs.valueList.isEmpty());
        // A refused request changes nothing, not even its valid part.
        QCOMPARE(drive->value(axis, RegArea_Pn, index), before);
        QVERIFY(drive->value(axis, RegArea_Pn, 1) != 77u);
    }
}

void tst_DriverMaster::faultyAnswers_data()
{
    QTest::addColumn<SimFault>("fault");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("dropped");
    // An answer of the right length is taken even with a bad CRC, and the request ends with
    // CRC_ERROR. Nothing is dropped, so no warning is expected.
    QTest::newRow("wrong CRC") << SimFault::WrongCrc << int(CRC_ERROR) << false;
    // Bytes of another length are no answer to this request: dropped, the request times out.
    QTest::newRow("short") << SimFault::ShortAnswer << int(NOANSWER_ERROR) << true;
    QTest::newRow("one byte too long") << SimFault::LongAnswer << int(NOANSWER_ERROR) << true;
    QTest::newRow("no answer") << SimFault::NoAnswer << int(NOANSWER_ERROR) << false;
}

void tst_DriverMaster::faultyAnswers()
{
    QFETCH(SimFault, fault);
    QFETCH(int, code);
    QFETCH(bool, dropped);
    LogCapture log;
    // The fault hits one request only. The short wait time of 100 keeps the rows that end in a
    // time-out quick.
    drive->setFault(fault, 1);
    const S_RegResult rs = roundTrip(sim->master()->ReadRegisterInv42(uuid, pn({1, 2}), 2, CommuIF::DFPriority_Normal, 100));
    QVERIFY(rs.valid);
    QCOMPARE(rs.errorCode, code);
    QVERIFY(rs.valueList.isEmpty());
    // Only answers of the wrong length leave this warning. It tells them from a silent drive,
    // since both end in the same error code.
    QCOMPARE(log.count(QtWarningMsg, "BaseCommuDriver::answerReceived answer dropped") > 0, dropped);
}

void tst_DriverMaster::genericFrameIsSentAsIs()
{
    const S_RegResult rs = roundTrip(sim->master()->SentModbusFuture(uuid, 0x41, 0x0102, {0xAA, 0x55}, CommuIF::DFPriority_Normal, 500));
    // Without a behaviour that knows the function, the drive answers "function code error".
    QCOMPARE(rs.errorCode, int(FUNCCODE_ERROR));
    const SimRequest req = drive->frameLog().value(0);
    // Station address 01, function 41, then 0x0102 with the high byte first, then the two data
    // bytes unchanged. The CRC comes after these six bytes and is checked separately.
    QCOMPARE(req.bytes.left(6), QByteArray::fromHex("01410102AA55"));
    QVERIFY(req.crcOk);
}

void tst_DriverMaster::dataLengthOutsideTwoOrFourIsRefused_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("dataLen");
    const char *calls[] = {"iReadConRegister42", "iReadRegisterInv42", "iWriteConRegister42", "iWriteInvRegister42"};
    // Four calls with four lengths each make 16 rows. The call number selects the case in the
    // test's switch, so the names above must keep the same order.
    for (int call = 0; call < 4; ++call)
        for (int len : {0, 1, 3, 8})
            QTest::addRow("%s, %d bytes", calls[call], len) << call << len;
}

// A length the frame cannot carry is never sent: 8 would shift past the 32-bit values and a
// read would store made-up zeros.
void tst_DriverMaster::dataLengthOutsideTwoOrFourIsRefused()
{
    QFETCH(int, call);
    QFETCH(int, dataLen);
    DriverMaster *m = sim->master();
    LogCapture log;
    QSharedPointer<RegTaskFuture> f;
    const VirtualAddrCell at(0, RegArea_Pn, 1);
    switch (call) {
    case 0: f = m->ReadConRegister42(uuid, at, uint8_t(dataLen), 1, CommuIF::DFPriority_Normal, 500); break;
    case 1: f = m->ReadRegisterInv42(uuid, pn({1}), uint32_t(dataLen), CommuIF::DFPriority_Normal, 500); break;
    case 2: f = m->WriteConRegister42(uuid, at, uint8_t(dataLen), {5}, CommuIF::DFPriority_Normal, 500); break;
    default: f = m->WriteInvRegister42(uuid, pn({1}), uint8_t(dataLen), {5}, CommuIF::DFPriority_Normal, 500); break;
    }
    // The refusal comes before any frame is built: no future, one warning, no traffic, and Pn 1
    // keeps its default of 101 instead of 5.
    QVERIFY(f.isNull());
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("data length %1 not supported, refused!").arg(dataLen)), 1);
    QCOMPARE(drive->frameCount(), 0);
    QCOMPARE(drive->value(0, RegArea_Pn, 1), 101u);
}

// Two addresses with one value leave the second register without anything to write, so the whole
// request is refused and not shortened.
void tst_DriverMaster::mismatchedWriteListIsRefused()
{
    LogCapture log;
    QVERIFY(sim->master()->WriteInvRegister42(uuid, pn({1, 2}), 2, {5}, CommuIF::DFPriority_Normal, 500).isNull());
    QCOMPARE(log.count("DriverMaster::iWriteInvRegister42 value count mismatch!"), 1);
    QCOMPARE(drive->frameCount(), 0);
}

void tst_DriverMaster::lateAnswerStillBroadcastAndCleanedUp()
{
    DriverMaster *m = sim->master();
    QSignalSpy results(m, &DriverMaster::signal_RegResult);
    // The answer comes 300 ms late, between two limits: the caller gives up after 50 ms, while the
    // request itself may wait 1000 ms. Giving up on the future does not cancel the request, so the
    // answer still counts.
    drive->setFault(SimFault::LateAnswer, 1, 300);
    QSharedPointer<RegTaskFuture> f = m->ReadRegisterInv42(uuid, pn({3}), 2, CommuIF::DFPriority_Normal, 1000);
    QVERIFY(!f.isNull());
    QVERIFY(!f->WaitFinished(50, 0));
    // The wait has run out, but the frame is still under way and stays with the master.
    QCOMPARE(pendingFrames(m), 1);

    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 5000);
    const S_RegResult rs = results.at(0).at(1).value<S_RegResult>();
    QCOMPARE(rs.errorCode, 0);
    QCOMPARE(rs.valueList, QList<quint32>{103});

    runCleanup(m);
    QCOMPARE(pendingFrames(m), 1); // the future still holds it
    // The answer is already there, so a wait of zero succeeds, and the future gives the same value
    // the broadcast carried.
    QVERIFY(f->WaitFinished(0, 0));
    QCOMPARE(f->getResult().valueList, QList<quint32>{103});
    // Once the last future is gone, nobody can ask for the answer any more, and the next clean-up
    // may drop the frame.
    f.reset();
    runCleanup(m);
    QCOMPARE(pendingFrames(m), 0);
}

// Nothing can claim an answered frame no future holds: it does not wait for the clean-up.
void tst_DriverMaster::answeredFrameWithoutFutureLeavesAtOnce()
{
    DriverMaster *m = sim->master();
    QSignalSpy results(m, &DriverMaster::signal_RegResult);
    drive->setLatencyMs(30); // answered after the futures are gone
    // The returned future is a temporary and dies at the end of the statement, about 30 ms before
    // its answer. The loop reads Pn 1 to 5 and so keeps clear of Pn 7, which answers with an
    // exception.
    for (int i = 0; i < 5; ++i)
        QVERIFY(!m->ReadRegisterInv42(uuid, pn({1 + i}), 2, CommuIF::DFPriority_Normal, 1000).isNull());
    QTRY_COMPARE(results.size(), 5);
    // Checked without runCleanup(): each frame has to leave while its answer is handled.
    QCOMPARE(pendingFrames(m), 0);
    drive->setLatencyMs(0);
    // One still held keeps its answer readable, and goes at the clean-up after its release.
    QSharedPointer<RegTaskFuture> held = m->ReadRegisterInv42(uuid, pn({2}), 2, CommuIF::DFPriority_Normal, 1000);
    QVERIFY(held->WaitFinished(2000, 0));
    QCOMPARE(pendingFrames(m), 1);
    QCOMPARE(held->getResult().valueList, QList<quint32>{102});
    held.reset();
    runCleanup(m);
    QCOMPARE(pendingFrames(m), 0);
}

// Frames answered earlier whose futures were let go of leave with the next answer, not at the
// clean-up; one still held stays and keeps its answer.
void tst_DriverMaster::framesLetGoOfLeaveWithTheNextAnswer()
{
    DriverMaster *m = sim->master();
    QList<QSharedPointer<RegTaskFuture>> held;
    for (int i = 1; i <= 3; ++i) {
        held.append(m->ReadRegisterInv42(uuid, pn({i}), 2, CommuIF::DFPriority_Normal, 1000));
        QVERIFY(held.last()->WaitFinished(2000, 0));
    }
    QCOMPARE(pendingFrames(m), 3);
    // Letting go of a future does not reach the master by itself. The two frames stay until the
    // master handles another answer, so the count below is still 3.
    held[0].reset();
    held[2].reset();
    QCOMPARE(pendingFrames(m), 3); // nothing was answered since

    QSharedPointer<RegTaskFuture> next = m->ReadRegisterInv42(uuid, pn({4}), 2, CommuIF::DFPriority_Normal, 1000);
    QVERIFY(next->WaitFinished(2000, 0));
    // Three frames, less the two let go of, plus the new one.
    QCOMPARE(pendingFrames(m), 2); // the held one and the one just answered
    QCOMPARE(held[1]->getResult().valueList, QList<quint32>{102});
    QCOMPARE(next->getResult().valueList, QList<quint32>{104});
    // Both remaining frames lose their futures here and no further answer follows, so it takes the
    // clean-up to remove them.
    held.clear();
    next.reset();
    runCleanup(m);
    QCOMPARE(pendingFrames(m), 0);
}

void tst_DriverMaster::readServoBaseInfo_data()
{
    QTest::addColumn<bool>("boot");
    QTest::addColumn<int>("axes");
    QTest::newRow("two axes") << false << 2;
    QTest::newRow("boot loader") << true << 1;
    // An axis count of 0 makes the identity invalid, yet the other fields are still filled in and
    // compared as in the other rows.
    QTest::newRow("axis count 0") << false << 0;
}

void tst_DriverMaster::readServoBaseInfo()
{
    QFETCH(bool, boot);
    QFETCH(int, axes);
    LogCapture log;
    SimIdentity id;
    id.modelId = 0xB001;
    id.axisCount = quint16(axes);
    // The length is given because the text holds zero bytes, at which a plain C string would end.
    // The zeros are left out of the name and do not end it, so "AB", 0, "C", 0, 0 reads "ABC".
    id.controllerName = QByteArray("AB\0C\0\0", 6);
    id.firmHigh = 0x0102;
    id.firmLow = 0x0034;
    drive->defineIdentity(id);
    drive->setBootMode(boot);

    const S_ServoBaseInfo info = sim->master()->ReadServoBaseInfoBlock(uuid);
    // Only 1 to 4 axes count as a valid identity.
    QCOMPARE(info.valid, axes >= 1 && axes <= 4);
    QCOMPARE(info.servoModelId, boot ? 0xB007 : 0xB001);
    QCOMPARE(info.isBoot, boot);
    QCOMPARE(info.axisNum, axes);
    QCOMPARE(info.controllerName, QStringLiteral("ABC"));
    // The serial number is the name the drive was plugged in under, not one of the identity fields
    // set above.
    QCOMPARE(info.serialNumber, QStringLiteral("SIM-0001"));
    // The high word is shifted by 8 bits and not by 16: 0x0102 and 0x0034 give 0x10200 | 0x34 =
    // 0x10234.
    QCOMPARE(info.firmVersion, (0x0102 << 8) | 0x0034);
    QCOMPARE(int(info.sampTime), 625);
    QCOMPARE(int(info.sampUlim), 100);
    QCOMPARE(int(info.maxTrcBuffSize), 4096);
    QCOMPARE(info.busType, 3);
    QCOMPARE(log.count("DriverMaster::ReadServoBaseInfoBlock AXIS NUM ERROR!"), axes == 0 ? 1 : 0);
    QCOMPARE(log.count("DriverMaster::ReadServoBaseInfoBlock success!"), axes == 0 ? 0 : 1);
    QVERIFY(log.contains(boot ? "ServoModelID : \"0xB007\"" : "ServoModelID : \"0xB001\""));

    // One listed read of the 16 identity words, priority 0.
    const SimRequest req = drive->frameLog().value(0);
    QCOMPARE(req.subFunction, quint8(3));
    QCOMPARE(req.count, 16);
    QCOMPARE(req.busAddrs.value(3), 0x8001908Au);
}

void tst_DriverMaster::readServoBaseInfoOfSilentDrive()
{
    LogCapture log;
    // Without a count the fault stays on, so a repeated request would get no answer either.
    drive->setFault(SimFault::NoAnswer);
    // Frames sent before this point do not count, so the check below shows that this very read
    // reached the drive.
    const int from = drive->frameCount();
    // The identity request goes out and ends by its own answer time-out (bench_waits
    // measures how long), not by the caller giving up.
    const S_ServoBaseInfo info = sim->master()->ReadServoBaseInfoBlock(uuid);
    QVERIFY(drive->frameCount() > from);
    QVERIFY(!info.valid);
    // A failed read leaves the fields at their defaults instead of returning half an identity.
    QCOMPARE(info.controllerName, S_ServoBaseInfo().controllerName);
    QCOMPARE(info.servoModelId, 0);
    QVERIFY(!log.contains("Read base info timeout!"));
}

// The drive leaves between the answer to the identity read and the query of its name: the
// identity is not valid, so no node takes it as a drive without a serial number.
void tst_DriverMaster::readServoBaseInfoOfDriveLeavingAfterItsAnswer()
{
    LogCapture log;
    DriverMaster *master = sim->master();
    auto *factory = master->findChild<SimDriverFactory *>();
    QVERIFY(factory);
    std::atomic<bool> answered{false};
    // A direct connection runs the lambda while the master emits the signal, in the master's
    // thread. The drive is thus unplugged before the master can go on to the next call.
    const QMetaObject::Connection onAnswer = connect(
        master, &DriverMaster::signal_RegResult, master,
        [this, &answered](QUuid, S_RegResult) {
            // The exchange lets only the first answer unplug the drive. The flag is atomic because
            // this lambda sets it in the master's thread and the test thread reads it later.
            if (!answered.exchange(true))
                sim->bus()->unplug(drive);
        },
        Qt::DirectConnection);
    // The next call into the master after the answer is the name query: the factory's scan runs
    // first, in the master's thread, so the driver is gone by then whatever the timing.
    struct ScanFirst : QObject
    {
        SimDriverFactory *factory;
        std::atomic<bool> *answered;
        bool scanned = false;
        bool eventFilter(QObject *, QEvent *e) override
        {
            // Calls from another thread reach the master as MetaCall events. The first one after
            // the answer triggers the scan, and the scanned flag, set beforehand, keeps it to a
            // single scan.
            if (e->type() == QEvent::MetaCall && answered->load() && !scanned) {
                scanned = true;
                factory->slot_timeout();
            }
            // The event is passed on, so the name query still runs, only after the scan has
            // removed the driver.
            return false;
        }
    } scanFirst;
    scanFirst.factory = factory;
    scanFirst.answered = &answered;
    // Qt accepts an event filter only if it lives in the thread of the object it watches, so the
    // move has to come before the installation.
    scanFirst.moveToThread(master->thread());
    master->installEventFilter(&scanFirst);

    const S_ServoBaseInfo info = master->ReadServoBaseInfoBlock(uuid);
    QThread *testThread = QThread::currentThread();
    // An object can only be moved away by the thread it lives in, so the master's thread removes
    // the filter and sends it back. The call blocks because scanFirst is on this function's stack
    // and must not go while it is still installed.
    QMetaObject::invokeMethod(
        master,
        [&] {
            master->removeEventFilter(&scanFirst);
            scanFirst.moveToThread(testThread);
        },
        Qt::BlockingQueuedConnection);
    disconnect(onAnswer);
    QVERIFY(answered.load());
    QVERIFY(scanFirst.scanned);
    QVERIFY(!info.valid);
    QVERIFY(log.contains("drive gone before its name was read"));
    QVERIFY(!log.contains("DriverMaster::ReadServoBaseInfoBlock success!"));
}

void tst_DriverMaster::operateDevice_data()
{
    // A driver can be found and the operation still give false, as for 9 and 10, so found and
    // result are checked apart. Closing is left to scanStopAndStart, which turns the scan off
    // first.
    QTest::addColumn<int>("op");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("text");
    QTest::newRow("open") << 0 << true << QString();
    QTest::newRow("is open 2") << 2 << true << QString();
    QTest::newRow("is open 3") << 3 << true << QString();
    QTest::newRow("query") << 4 << true << QString();
    QTest::newRow("name") << 5 << true << QStringLiteral("SIM-0001");
    // A simulated link has no bus position.
    QTest::newRow("position") << 8 << true << QString();
    QTest::newRow("9") << 9 << false << QString();
    QTest::newRow("10") << 10 << false << QString();
}

void tst_DriverMaster::operateDevice()
{
    QFETCH(int, op);
    QFETCH(bool, result);
    QFETCH(QString, text);
    const DriverMsg msg = sim->master()->OperateDevice(uuid, DriverOperate(op));
    QVERIFY(msg.found);
    QCOMPARE(msg.result, result);
    QCOMPARE(msg.text, text);
}

void tst_DriverMaster::scanStopAndStart()
{
    DriverMaster *m = sim->master();
    // The result is false for both scan operations, although they work. Their effect shows in
    // whether the second drive gets a driver.
    QCOMPARE(m->OperateDevice(uuid, DriverOperate_ScanOff).result, false);
    auto second = sim->plugDrive(QStringLiteral("SIM-0002"));
    // Long enough for several scans if they were still running, so a missing driver means that
    // they stopped.
    QTest::qWait(200);
    QVERIFY(sim->bus()->uuidOf(second.get()).isNull());
    QCOMPARE(m->OperateDevice(uuid, DriverOperate_ScanOn).result, false);
    QVERIFY(!sim->waitForDriver(second).isNull());

    // Closing leaves the driver found but not open.
    QVERIFY(m->OperateDevice(uuid, DriverOperate_ScanOff).found);
    QCOMPARE(m->OperateDevice(uuid, DriverOperate_Close).result, true);
    QCOMPARE(m->OperateDevice(uuid, DriverOperate_IsOpen).result, false);
    QCOMPARE(m->OperateDevice(uuid, DriverOperate_Open).result, true);
    QCOMPARE(m->OperateDevice(uuid, DriverOperate_IsOpen).result, true);
}

// An operation for an unknown uuid is refused as a whole: the scan, which serves all drives, must
// go on, and the second drive still gets its driver.
void tst_DriverMaster::unknownDriverOperationKeepsScanning()
{
    LogCapture log;
    const DriverMsg msg = sim->master()->OperateDevice(QUuid::createUuid(), DriverOperate_ScanOff);
    QVERIFY(!msg.found);
    QVERIFY(!msg.result);
    QCOMPARE(msg.text, QStringLiteral("Driver has destroy!"));
    QCOMPARE(log.count("DriverMaster::iOperateDevice Driver has destroy!"), 1);
    auto second = sim->plugDrive(QStringLiteral("SIM-0002"));
    QVERIFY(!sim->waitForDriver(second).isNull());
}

void tst_DriverMaster::driverChangesAreRelayed()
{
    DriverMaster *m = sim->master();
    QSignalSpy changes(m, &DriverMaster::signal_availableDriverChanged);
    // The first drive was reported before the spy existed. Scans that find nothing new must not be
    // passed on, so the count stays at 0.
    QTest::qWait(150); // several scans without a change
    QCOMPARE(changes.size(), 0);

    auto second = sim->plugDrive(QStringLiteral("SIM-0002"));
    const QUuid id2 = sim->waitForDriver(second);
    QVERIFY(!id2.isNull());
    QTRY_COMPARE(changes.size(), 1);
    QCOMPARE(changes.at(0).at(0).value<QList<QUuid>>(), QList<QUuid>{id2});
    QVERIFY(changes.at(0).at(1).value<QList<QUuid>>().isEmpty());

    QList<QUuid> ids;
    QMetaObject::invokeMethod(m, "iGetAvailableDevice", Qt::BlockingQueuedConnection, Q_RETURN_ARG(QList<QUuid>, ids));
    // Compared as sets, because the order of the ids does not matter here.
    QCOMPARE(QSet<QUuid>(ids.begin(), ids.end()), (QSet<QUuid>{uuid, id2}));

    sim->bus()->unplug(second);
    QVERIFY(sim->waitForNoDriver(second));
    QTRY_COMPARE(changes.size(), 2);
    QVERIFY(changes.at(1).at(0).value<QList<QUuid>>().isEmpty());
    QCOMPARE(changes.at(1).at(1).value<QList<QUuid>>(), QList<QUuid>{id2});
    // Once the removal is reported, the old uuid is as good as unknown and requests for it give a
    // null future.
    QVERIFY(m->ReadRegisterInv42(id2, pn({1}), 2, CommuIF::DFPriority_Normal, 50).isNull());
}

// An answer that never comes fails its request; the link stays and takes the next request
// (it used to give up on the link, and the next request failed unsent).
void tst_DriverMaster::lostAnswerKeepsTheLink()
{
    DriverMaster *m = sim->master();
    // The fault covers one request, so the second one gets a proper answer if it is sent at all.
    // The frame count of 2 shows that both reached the drive.
    drive->setFault(SimFault::NoAnswer, 1);
    QCOMPARE(roundTrip(m->ReadRegisterInv42(uuid, pn({1}), 2, CommuIF::DFPriority_Normal, 30)).errorCode, int(NOANSWER_ERROR));
    QCOMPARE(roundTrip(m->ReadRegisterInv42(uuid, pn({1}), 2, CommuIF::DFPriority_Normal, 30)).valueList, QList<quint32>{101});
    QCOMPARE(drive->frameCount(), 2);
    // The same uuid means that the driver was kept and not replaced behind the scenes.
    QCOMPARE(sim->bus()->uuidOf(drive.get()), uuid);
    QVERIFY(m->OperateDevice(uuid, DriverOperate_IsOpen).result);
}

// The answers of frames queued one behind the other reach their receiver in a few hand-overs,
// every one of them once and in order: its thread wakes per burst, not per frame.
void tst_DriverMaster::routedAnswersOfABurstArriveTogether()
{
    DriverMaster *m = sim->master();
    RouteReceiver receiver;
    // Registered before the first request is posted, so no answer can arrive without its receiver.
    DriverMaster::addAnswerReceiver(&receiver);
    constexpr int kFrames = 20;
    // All 20 requests are queued by one job in the master's thread, which makes them a burst. The
    // job is not waited for, so it gets its own copy of the uuid and a pointer to the receiver,
    // which lives until the answers are in.
    QVERIFY(m->postUnwaited("burst", [m, id = uuid, r = &receiver] {
        for (int i = 0; i < kFrames; ++i)
            m->iReadRegisterInv42(id, pn({i % 5}), 2, CommuIF::DFPriority_Normal, 500, AnswerRoute{r});
    }));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.count(), kFrames, 10000);
    // The receiver is on the stack, so it is taken out before it goes, and before its lists are
    // read.
    DriverMaster::removeAnswerReceiver(&receiver);
    std::lock_guard<std::mutex> l(receiver.lock);
    for (int i = 0; i < kFrames; ++i)
        QCOMPARE(receiver.values.at(i), quint32(100 + i % 5));
    // At most 10 hand-overs are allowed for the 20 answers. The exact number depends on timing, so
    // only the limit is checked.
    QVERIFY2(receiver.handOvers.size() <= kFrames / 2,
             qPrintable(QStringLiteral("%1 hand-overs for %2 answers").arg(receiver.handOvers.size()).arg(kFrames)));
}

// An answer held for the rest of its burst is handed over before a lost answer behind it runs
// out of time: the frames queued behind the lost one do not hold it.
void tst_DriverMaster::routedAnswersDoNotWaitForALostOne()
{
    DriverMaster *m = sim->master();
    RouteReceiver receiver;
    // Connected directly, so the count goes up in the master's thread at the moment an answer is
    // reported. RouteReceiver then records how far it had got at each hand-over.
    const QMetaObject::Connection counting = connect(
        m, &DriverMaster::signal_RegResult, m, [r = &receiver] { ++r->reported; }, Qt::DirectConnection);
    DriverMaster::addAnswerReceiver(&receiver);
    const SimFaultOff faultOff{drive.get()};
    // Only a request that starts at Pn 2 is hit by the fault, so the lost answer sits in the
    // middle of the burst.
    drive->setFaultFilter([](const SimRequest &r) { return r.busAddrs.value(0) == EncodeVirtualAddr(0, RegArea_Pn, 2); });
    drive->setFault(SimFault::NoAnswer, 1);
    // The wait time of 3000 keeps the lost request open long enough to tell an early hand-over
    // from one that waited for the time-out.
    QVERIFY(m->postUnwaited("burst", [m, id = uuid, r = &receiver] {
        for (int i : {1, 2, 3})
            m->iReadRegisterInv42(id, pn({i}), 2, CommuIF::DFPriority_Normal, 3000, AnswerRoute{r});
    }));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.count(), 3, 20000);
    DriverMaster::removeAnswerReceiver(&receiver);
    disconnect(counting);
    std::lock_guard<std::mutex> l(receiver.lock);
    // The lost answer still takes its place in the order, with 0 for its value, and Pn 3 is
    // answered after it.
    QCOMPARE(receiver.values, (QList<quint32>{101, 0, 103}));
    QCOMPARE(receiver.errors.at(1), int(NOANSWER_ERROR));
    // Pn 1's answer went over alone, while Pn 2 still waited for its answer.
    QCOMPARE(receiver.handOvers.first(), 1);
    // Had the answer been held until Pn 2 timed out, at least two answers would have been reported
    // by then.
    QCOMPARE(receiver.reportedAtHandOver.first(), 1);
}

// The driver found in init() is announced as new twice more. If the master connected to it each
// time, a single answer would be broadcast several times.
void tst_DriverMaster::driverConnectedOnceWhenReportedTwice()
{
    DriverMaster *m = sim->master();
    QSignalSpy changes(m, &DriverMaster::signal_availableDriverChanged);
    for (int i = 0; i < 2; ++i)
        QMetaObject::invokeMethod(m, "slot_availableDriverChanged", Qt::BlockingQueuedConnection,
                                  Q_ARG(QList<QUuid>, QList<QUuid>{uuid}), Q_ARG(QList<QUuid>, QList<QUuid>()));
    QTRY_COMPARE(changes.size(), 2);
    QSignalSpy results(m, &DriverMaster::signal_RegResult);
    QCOMPARE(roundTrip(m->ReadRegisterInv42(uuid, pn({1}), 2, CommuIF::DFPriority_Normal, 500)).errorCode, 0);
    QTRY_COMPARE(results.size(), 1);
    // Leaves time for a doubled result to arrive, as the check before it passes as soon as the
    // first one is there.
    QTest::qWait(50);
    QCOMPARE(results.size(), 1);
}

void tst_DriverMaster::listedReadReopensUnavailableDriver()
{
    LogCapture log;
    DriverMaster *m = sim->master();
    m->OperateDevice(uuid, DriverOperate_ScanOff); // keep the scan from replacing the closed driver
    m->OperateDevice(uuid, DriverOperate_Close);
    // The read of consecutive registers does not open a closed driver and gives a null future,
    // while the listed read below opens it again and gets its answer.
    QVERIFY(m->ReadConRegister42(uuid, VirtualAddrCell(0, RegArea_Pn, 1), 2, 1, CommuIF::DFPriority_Normal, 500).isNull());
    QCOMPARE(log.count("DriverMaster::iReadConRegister42 BaseCommuDriver is NULL !"), 1);
    const S_RegResult rs = roundTrip(m->ReadRegisterInv42(uuid, pn({2}), 2, CommuIF::DFPriority_Normal, 500));
    QCOMPARE(rs.errorCode, 0);
    QCOMPARE(rs.valueList, QList<quint32>{102});
    QCOMPARE(m->OperateDevice(uuid, DriverOperate_IsOpen).result, true);
}

// No request is sent here: the figures come from the driver on their own, and the master puts the
// driver's uuid in front so a listener can tell drives apart.
void tst_DriverMaster::bandwidthIsRelayedWithDriverId()
{
    QSignalSpy spy(sim->master(), &DriverMaster::signal_BandWidth);
    QTRY_VERIFY_WITH_TIMEOUT(spy.size() >= 1, 5000);
    QCOMPARE(spy.at(0).at(0).toUuid(), uuid);
}

void tst_DriverMaster::closeAllDevice()
{
    DriverMaster *m = sim->master();
    // The scan is stopped first, so no scan can bring the link back before the checks.
    m->OperateDevice(uuid, DriverOperate_ScanOff);
    m->CloseAllDevice();
    QCOMPARE(m->OperateDevice(uuid, DriverOperate_IsOpen).result, false);
    QVERIFY(m->ReadConRegister42(uuid, VirtualAddrCell(0, RegArea_Pn, 1), 2, 1, CommuIF::DFPriority_Normal, 500).isNull());
}

void tst_DriverMaster::regWordsToText()
{
    // Each word holds two characters, high byte first, and zero bytes are skipped: 0x4142 gives
    // "AB", 0x0043 "C", 0x0000 nothing and 0x4400 "D". A zero word in the middle therefore does
    // not end the text.
    const quint16 words[] = {0x4142, 0x0043, 0x0000, 0x4400};
    QCOMPARE(RegWordsToText(words, 3), QStringLiteral("ABC"));
    QCOMPARE(RegWordsToText(words, 4), QStringLiteral("ABCD"));
    // Bytes above 0x7F are taken as Latin-1, one character each. Read as UTF-8, these two would
    // not form valid text.
    const quint16 latin[] = {0xE9FF};
    QCOMPARE(RegWordsToText(latin, 1), QString::fromLatin1("\xE9\xFF"));
    QCOMPARE(RegWordsToText(words, 0), QString());
}

// The master's queued calls and the waiting macros need an application object with an event loop,
// but no display.
QTEST_GUILESS_MAIN(tst_DriverMaster)
#include "tst_DriverMaster.moc"
