// Answers that must not land on the wrong request, end to end: communication master, USB
// factory and driver, the fake USB bus and a simulated drive behind it.
#include "devicelib/master/DriverMaster.h"
#include "devicelib/protocol/MemobusProtocol.h"
#include "devicelib/usb/DriverFactoryUSB.h"
#include "devicelib/usb/UsbDriveFilter.h"
#include "platform/usb/IUsbBulkEndpoint.h"
#include "tests/platform/usb/FakeUsbBackend.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SimDrive.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

constexpr int FirstReg = 0x10;
constexpr int RegCount = 16;

UsbId driveId()
{
    return FakeUsbBackend::makeId(UsbDriveFilter::DefaultVendorId, UsbDriveFilter::DefaultProductId, 3, 1);
}

quint32 valueOf(int index)
{
    return quint32(1000 + index);
}

QByteArray withCrc(QByteArray bytes)
{
    MemobusAppendCRC16MB(bytes);
    return bytes;
}

// A well-formed answer to a listed read of one 2-byte register, carrying `value`.
QByteArray listedReadAnswer(quint32 value, quint8 slave = 1, quint8 function = 0x42)
{
    QByteArray a;
    a.append(char(slave));
    a.append(char(function));
    a.append(QByteArray::fromHex("FF00031200 01"));
    a.append(char(value >> 8));
    a.append(char(value & 0xFF));
    return withCrc(a);
}

VirtualAddrCell pn(int index)
{
    return VirtualAddrCell(0, RegArea_Pn, index);
}

} // namespace

class tst_UsbAnswerMatching : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void lateAnswerIsDroppedWhileTheLinkHolds_data();
    void lateAnswerIsDroppedWhileTheLinkHolds();
    void answerWaitingWhenTheLinkOpens();
    void strayBytesWhileAReadWaits();
    void answerWithForeignHeader();
    void genericAnswers_data();
    void genericAnswers();
    void oversizedAnswerRefusedUpFront();

private:
    void startMaster();
    // A read that should be answered gets a wait a busy machine cannot run out of.
    S_RegResult read(int index, quint16 maxWaitMs = 3000);
    // Every register read after a disturbance must come back with its own value.
    void everyReadGetsItsOwnValue(int from);

    std::unique_ptr<FakeUsbBackend> bus;
    std::shared_ptr<SimDrive> drive;
    QPointer<DriverMaster> master;
    std::unique_ptr<QSignalSpy> changes;
    QUuid uuid;
    // Set by a test: the next answer of the drive is replaced by these bytes.
    std::shared_ptr<QByteArray> replaceNext;
};

void tst_UsbAnswerMatching::init()
{
    bus.reset(new FakeUsbBackend);
    drive = std::make_shared<SimDrive>(QStringLiteral("SN-MATCH"), 1);
    drive->defineIdentity(SimIdentity());
    for (int i = 0; i < RegCount; ++i) {
        SimRegisterDef def;
        def.area = RegArea_Pn;
        def.index = FirstReg + i;
        def.defaults = {valueOf(FirstReg + i)};
        drive->defineRegister(def);
    }
    replaceNext = std::make_shared<QByteArray>();
    bus->plug(driveId(), drive->serial(), UsbSpeed::High);
    bus->setResponder(driveId(), [d = drive, replace = replaceNext](const QByteArray &out) {
        const SimDrive::Answer a = d->receive(out);
        if (!replace->isEmpty()) {
            const QByteArray forged = *replace;
            replace->clear();
            return forged;
        }
        return a.send ? a.bytes : QByteArray();
    });
}

void tst_UsbAnswerMatching::startMaster()
{
    DriverFactoryUSB::registerType();
    master = DriverMaster::getInstance();
    changes.reset(new QSignalSpy(master.data(), &DriverMaster::signal_availableDriverChanged));
    auto *factory = master->findChild<DriverFactoryUSB *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(factory);
    // Scan more often than the default second, so link replacements are quick.
    QMetaObject::invokeMethod(
        factory,
        [factory] {
            CommuIF::S_DriverConfig cfg = factory->getConfig();
            cfg.scanInterval = 100;
            factory->setConfig(cfg);
            factory->setScanEnable(true);
        },
        Qt::BlockingQueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(!changes->isEmpty(), 5000);
    uuid = changes->first().at(0).value<QList<QUuid>>().value(0);
    QVERIFY(!uuid.isNull());
}

void tst_UsbAnswerMatching::cleanup()
{
    changes.reset();
    delete master.data();
    DriverMaster::unregisterFactoryType(DriverFactoryUSB::TypeKey);
    bus.reset();
    drive.reset();
}

S_RegResult tst_UsbAnswerMatching::read(int index, quint16 maxWaitMs)
{
    QSharedPointer<RegTaskFuture> f = master->ReadRegisterInv42(uuid, {pn(index)}, 2, CommuIF::DFPriority_Normal,
                                                                maxWaitMs);
    if (f.isNull() || !f->WaitFinished(maxWaitMs + 2000, 0))
        return S_RegResult();
    return f->getResult();
}

void tst_UsbAnswerMatching::everyReadGetsItsOwnValue(int from)
{
    for (int index = from; index < FirstReg + RegCount; ++index) {
        const S_RegResult rs = read(index);
        QCOMPARE(rs.errorCode, 0);
        QCOMPARE(rs.valueList, QList<quint32>{valueOf(index)});
    }
}

// A read answered late times out. The link holds: a late answer that comes while the next read
// waits for it is dropped on arrival; one that comes later, while nothing is asked, is drained
// before the next write. Every later read gets its own value. The late answer is held by the
// device until the test lets it go, at a point known from the link's own state.
void tst_UsbAnswerMatching::lateAnswerIsDroppedWhileTheLinkHolds_data()
{
    QTest::addColumn<bool>("nextReadWaits");
    QTest::addColumn<bool>("drained");
    QTest::newRow("while the next read waits") << true << false;
    QTest::newRow("while nothing is asked") << false << true;
}

void tst_UsbAnswerMatching::lateAnswerIsDroppedWhileTheLinkHolds()
{
    QFETCH(bool, nextReadWaits);
    QFETCH(bool, drained);
    startMaster();
    QCOMPARE(read(FirstReg).valueList, QList<quint32>{valueOf(FirstReg)});

    const int hour = 3600 * 1000;
    bus->setAnswerDelay(driveId(), hour);
    const int outBefore = bus->outLog(driveId()).size();
    // 500 ms of wait gives a grace of a second after the time-out, a wide margin for the
    // release below (the code's own grace, not a bound of this test).
    QSharedPointer<RegTaskFuture> late = master->ReadRegisterInv42(uuid, {pn(FirstReg + 1)}, 2,
                                                                   CommuIF::DFPriority_Normal, 500);
    QSharedPointer<RegTaskFuture> next;
    if (nextReadWaits)
        next = master->ReadRegisterInv42(uuid, {pn(FirstReg + 2)}, 2, CommuIF::DFPriority_Normal, 3000);
    QVERIFY(late && late->WaitFinished(10000, 0));
    QCOMPARE(late->getResult().errorCode, int(NOANSWER_ERROR));
    bus->setAnswerDelay(driveId(), 1);
    if (nextReadWaits) {
        // Still in the grace: the timed-out read's transfer waits, the next read is unsent.
        QVERIFY(bus->hasArmedRead(driveId()));
        QCOMPARE(bus->outLog(driveId()).size(), outBefore + 1);
        bus->releaseHeldAnswers(driveId());
        QVERIFY(next && next->WaitFinished(10000, 0));
        QCOMPARE(next->getResult().errorCode, 0);
        QCOMPARE(next->getResult().valueList, QList<quint32>{valueOf(FirstReg + 2)});
    } else {
        // The grace is over once the timed-out read's transfer is cancelled; the late answer
        // then finds nothing armed and stays in the device until the next write drains it.
        QTRY_VERIFY_WITH_TIMEOUT(!bus->hasArmedRead(driveId()), 10000);
        bus->releaseHeldAnswers(driveId());
        QCOMPARE(bus->outLog(driveId()).size(), outBefore + 1);
    }
    everyReadGetsItsOwnValue(FirstReg + 3);
    QCOMPARE(bus->drainedBytes(driveId()), drained ? listedReadAnswer(0).size() : 0);
    QCOMPARE(changes->size(), 1); // the link held
}

void tst_UsbAnswerMatching::answerWaitingWhenTheLinkOpens()
{
    // Left in the drive by an earlier session: an answer shaped like any one-register read.
    bus->sendUnsolicited(driveId(), listedReadAnswer(0x4242));
    QTRY_VERIFY(!bus->isIdle(driveId()));
    startMaster();
    everyReadGetsItsOwnValue(FirstReg);
    QCOMPARE(bus->drainedBytes(driveId()), listedReadAnswer(0).size());
}

void tst_UsbAnswerMatching::strayBytesWhileAReadWaits()
{
    startMaster();
    QCOMPARE(read(FirstReg).valueList, QList<quint32>{valueOf(FirstReg)});
    LogCapture log;
    // The read's answer is held until the stray bytes were seen and dropped.
    bus->setAnswerDelay(driveId(), 3600 * 1000);
    QSharedPointer<RegTaskFuture> f = master->ReadRegisterInv42(uuid, {pn(FirstReg + 1)}, 2,
                                                                CommuIF::DFPriority_Normal, 10000);
    QVERIFY(!f.isNull());
    bus->setAnswerDelay(driveId(), 1);
    // Five stray bytes (from this slave, with a good CRC) arrive while the read waits.
    bus->sendUnsolicited(driveId(), withCrc(QByteArray::fromHex("014207")));
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QtWarningMsg, "BaseCommuDriver::answerReceived answer dropped"), 1, 10000);
    QVERIFY(!f->WaitFinished(0, 0)); // its own answer is still held
    bus->releaseHeldAnswers(driveId());
    QVERIFY(f->WaitFinished(10000, 0));
    QCOMPARE(f->getResult().errorCode, 0);
    QCOMPARE(f->getResult().valueList, QList<quint32>{valueOf(FirstReg + 1)});
    QCOMPARE(log.count(QtWarningMsg, "BaseCommuDriver::answerReceived answer dropped"), 1);
    everyReadGetsItsOwnValue(FirstReg + 2);
    QCOMPARE(changes->size(), 1); // the link held
}

void tst_UsbAnswerMatching::answerWithForeignHeader()
{
    startMaster();
    LogCapture log;
    // Right length, sub-function 3 and CRC, but slave 2 and function 0x43, and a made-up value.
    *replaceNext = listedReadAnswer(0x4242, 2, 0x43);
    const S_RegResult rs = read(FirstReg, 300); // its own answer never comes
    QCOMPARE(rs.errorCode, int(NOANSWER_ERROR));
    QVERIFY(rs.valueList.isEmpty());
    QCOMPARE(log.count(QtWarningMsg, "BaseCommuDriver::answerReceived answer dropped"), 1);
    // Its own answer never came: after the grace the link takes the next requests.
    everyReadGetsItsOwnValue(FirstReg);
    QCOMPARE(changes->size(), 1); // the link held
}

void tst_UsbAnswerMatching::genericAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("taken");
    // The boot loader's refusals come with other function codes than it was asked with.
    QTest::newRow("refusal D0") << withCrc(QByteArray::fromHex("01D005")) << true;
    QTest::newRow("refusal 85 34") << withCrc(QByteArray::fromHex("018534")) << true;
    QTest::newRow("echo") << withCrc(QByteArray::fromHex("015000010203")) << true;
    QTest::newRow("other slave") << withCrc(QByteArray::fromHex("02D005")) << false;
    QTest::newRow("bad CRC") << QByteArray::fromHex("01D0050000") << false;
}

// Generic frames hand their whole answer to the caller, which judges it.
void tst_UsbAnswerMatching::genericAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, taken);
    startMaster();
    *replaceNext = answer;
    // An answer that is taken gets a wait a busy machine cannot run out of.
    QSharedPointer<RegTaskFuture> f = master->SentModbusFuture(uuid, 0x50, 0x0001, {1, 2, 3},
                                                               CommuIF::DFPriority_Normal, taken ? 3000 : 300);
    QVERIFY(!f.isNull());
    QVERIFY(f->WaitFinished(10000, 0));
    const S_RegResult rs = f->getResult();
    if (!taken) {
        QCOMPARE(rs.errorCode, int(NOANSWER_ERROR));
        QVERIFY(rs.rawBytes.isEmpty());
        return;
    }
    QCOMPARE(rs.errorCode, 0);
    QList<quint8> expected;
    for (char c : answer)
        expected.append(quint8(c));
    QCOMPARE(rs.rawBytes, expected);
    everyReadGetsItsOwnValue(FirstReg);
}

// A consecutive read whose answer would not fit one IN transfer would arrive in two pieces,
// the second one as the answer of the next request.
void tst_UsbAnswerMatching::oversizedAnswerRefusedUpFront()
{
    constexpr int Count = (kUsbReadBufferSize - 10) / 2 + 1; // one value too many
    const VirtualAddrCell start(0, RegArea_Trace, 0);
    for (int i = 0; i < Count; ++i) {
        SimRegisterDef def;
        def.area = RegArea_Trace;
        def.index = i;
        def.defaults = {quint32(i)};
        drive->defineRegister(def);
    }
    startMaster();
    LogCapture log;
    QVERIFY(master->ReadConRegister42(uuid, start, 2, Count, CommuIF::DFPriority_Normal, 2000).isNull());
    QCOMPARE(log.count(QtWarningMsg, "DriverMaster::iReadConRegister42 answer of 16386 bytes exceeds the 16384 bytes"), 1);

    // One value less fits: it is sent and comes back whole.
    QSharedPointer<RegTaskFuture> f = master->ReadConRegister42(uuid, start, 2, Count - 1,
                                                                CommuIF::DFPriority_Normal, 2000);
    QVERIFY(!f.isNull());
    QVERIFY(f->WaitFinished(5000, 0));
    QCOMPARE(f->getResult().errorCode, 0);
    QCOMPARE(f->getResult().valueList.size(), Count - 1);
    QCOMPARE(f->getResult().valueList.last(), quint32(Count - 2));
    everyReadGetsItsOwnValue(FirstReg);
}

QTEST_GUILESS_MAIN(tst_UsbAnswerMatching)
#include "tst_UsbAnswerMatching.moc"
