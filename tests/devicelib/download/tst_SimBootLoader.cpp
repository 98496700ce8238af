/*
 * Drives a simulated boot loader and compares what comes back. The first tests hand single frames
 * straight to the drive and check the answer byte by byte. The later ones send the same commands
 * through a node and follow its state between online, unable and upgrade, and the last goes over
 * the USB driver on a fake backend. Small helpers build a command's data and the expected answer
 * without its CRC, so a test line reads as command and reply. Order matters throughout: flash
 * takes a block only after an erase, and an image needs the bridge entered and announced first.
 */
#include "devicelib/download/BootLoaderCommands.h"
#include "devicelib/download/DeviceWorkFlow.h"
#include "devicelib/download/UpgradeNode.h"
#include "devicelib/protocol/MemobusProtocol.h"
#include "devicelib/usb/DriverFactoryUSB.h"
#include "devicelib/usb/UsbDriveFilter.h"
#include "tests/support/NodeRig.h"
#include "tests/platform/usb/FakeUsbBackend.h"
#include "tests/support/DownloadFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SimBootLoader.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

using Bytes = QList<uint8_t>;

using fixtures::bootFrame;
using fixtures::toByteArray;

// Data part of a write command: a ten-byte header with length and start address, then the payload.
// The length is cut to 16 bits, so the payload must stay below 65536 bytes. A flash block of 2816
// bytes gives 2826 here and 2832 as a whole frame with address, function, sub-code and CRC.
QByteArray blockWrite(quint32 address, const QByteArray &data)
{
    return toByteArray(bootBlockHeader(quint16(data.size()), address)) + data;
}

QByteArray blockRead(quint32 address, quint16 n)
{
    return toByteArray(bootBlockHeader(n, address));
}

// The answer without its CRC; the CRC itself must be right.
QByteArray body(const SimDrive::Answer &a)
{
    // A missing answer and one with a bad CRC both become this text, which equals no expected
    // frame. The check needs the whole frame, so it comes before the CRC is cut off.
    if (!a.send || !MemobusCheckCRC16MB(a.bytes))
        return QByteArray("no answer");
    return a.bytes.left(a.bytes.size() - 2);
}

QByteArray ok(quint16 sub)
{
    return QByteArray::fromHex("0150") + char(sub >> 8) + char(sub & 0xFF) + QByteArray(2, '\0');
}

// A refusal sets the top bit of the function code, 0x50 | 0x80 = 0xD0, and carries one result
// byte. With its CRC it is five bytes long, the size the node tests expect.
QByteArray refused(quint8 code)
{
    return QByteArray::fromHex("01D0") + char(code);
}

// A drive in its boot loader on a bare bus, talked to frame by frame.
struct Bench
{
    std::shared_ptr<SimDriveBus> bus = std::make_shared<SimDriveBus>();
    std::shared_ptr<SimDrive> drive = std::make_shared<SimDrive>(QStringLiteral("SN-BOOT"), 2);
    std::shared_ptr<SimBootLoader> boot;

    // Identity and boot mode are set before plugging, so the drive is complete when it appears on
    // the bus. No master is involved: the answer is the return value of receive().
    explicit Bench(bool bootMode = true)
    {
        SimIdentity id;
        id.axisCount = 2;
        drive->defineIdentity(id);
        drive->setBootMode(bootMode);
        bus->plug(drive);
        boot = SimBootLoader::install(drive, bus);
    }
    QByteArray send(quint16 sub, const QByteArray &data = QByteArray(2, '\0'))
    {
        return body(drive->receive(bootFrame(sub, data)));
    }
};

Bytes command(CommuNode *cn, quint16 sub, const Bytes &data = {0, 0}, quint16 waitMs = 500)
{
    return cn->SentMemobusBlock(0x50, sub, data, CommuIF::DFPriority_Normal, waitMs);
}

} // namespace

class tst_SimBootLoader : public QObject
{
    Q_OBJECT
private slots:
    // ---- the boot loader frame by frame
    void applicationAnswersOnlyItsCodes()
    {
        Bench b(false);
        // With this set, the jump and the reboot below are acknowledged but not carried out. The
        // drive stays in the application for the remaining lines and the restart count ends at 0.
        b.boot->setNeverDropOff(true);
        QCOMPARE(b.send(BootSub_ReadID), QByteArray::fromHex("01500000B001"));
        QCOMPARE(b.send(BootSub_ReadVersion), QByteArray::fromHex("0150000100000102" "0304"));
        QCOMPARE(b.send(BootSub_JumpBoot), ok(3)); // no 5C 5C: the application answered
        QCOMPARE(b.send(BootSub_Reboot), ok(12));
        // The application refuses boot loader commands with function 0x85 and code 0x34, not with
        // the 0xD0 of the boot loader, so a caller can tell which of the two refused.
        for (quint16 sub : {2, 4, 5, 10, 15, 22, 26, 99})
            QCOMPARE(b.send(sub), QByteArray::fromHex("018534"));
        // The motor data are read while the drive is online.
        b.boot->setEeprom(0x4100, fixtures::motorImage());
        // The data begin after 4 bytes of address, function and sub-code and the repeated 10-byte
        // block header, hence mid(14).
        QCOMPARE(b.send(BootSub_EEPROMRead, blockRead(0x4100, 160)).mid(14), fixtures::motorImage());
        QCOMPARE(b.boot->restarts(), 0);
    }

    void flashErasesAndWrites()
    {
        Bench b;
        const QByteArray block = fixtures::coreFirmware().left(2816);
        QCOMPARE(b.send(BootSub_JumpBoot), QByteArray::fromHex("015000035C5C"));
        QCOMPARE(b.send(BootSub_FlashWrite, blockWrite(0x98100000, block)), refused(ERR_FLWR)); // not erased
        // Size, sector size and start address, in that order. Erasing 0x100000 bytes from
        // 0x98100000 opens the range up to 0x981FFFFF for writing.
        QCOMPARE(b.send(BootSub_FlashErase, toByteArray(bootEraseData(0x100000, 64, 0x98100000))), ok(4));
        QCOMPARE(b.boot->flash(0x98100000, 4), QByteArray(4, char(0xFF)));
        QCOMPARE(b.send(BootSub_FlashWrite, blockWrite(0x98100000, block)), ok(5));
        QCOMPARE(b.boot->flash(0x98100000, block.size()), block);
        QCOMPARE(b.send(BootSub_FlashWrite, blockWrite(0x98100000, block)), refused(ERR_FLWR)); // written
        // This is the next free address, 0xB00 = 2816 further on. Cut to 100 bytes, the data hold
        // 90 of payload while the header still announces 2816, hence the size error.
        QCOMPARE(b.send(BootSub_FlashWrite, blockWrite(0x98100000 + 0xB00, block).left(100)), refused(ERR_SIZE));
        QCOMPARE(b.send(BootSub_FlashWrite, blockWrite(0x981FFF00, block)), refused(ERR_ADR)); // past the end
        QCOMPARE(b.send(BootSub_FlashErase, toByteArray(bootEraseData(0x8000, 64, 1))), refused(ERR_ADR));
        QCOMPARE(b.send(BootSub_FlashErase, toByteArray(bootEraseData(0, 64, 0x98000000))), refused(ERR_SIZE));
        QCOMPARE(b.send(BootSub_FlashErase, QByteArray(9, '\0')), refused(ERR_SIZE));
        QCOMPARE(b.send(BootSub_FlashWriteEnd), ok(10));
        QCOMPARE(b.send(7), refused(ERR_CMD));
        // Counts the five FlashWrite frames above, the four refused ones included. The erase
        // commands, the write end and the unknown command do not count.
        QCOMPARE(b.boot->blockFrames(), 5);
    }

    void eepromWritesAndReads()
    {
        Bench b;
        const QByteArray img = fixtures::motorImage(true);
        QCOMPARE(b.send(BootSub_EEPROMWrite, blockWrite(0x4100, img)), ok(15));
        QCOMPARE(b.boot->eeprom(0x4100, 160), img);
        const QByteArray read = b.send(BootSub_EEPROMRead, blockRead(0x4100, 160));
        QCOMPARE(read.size() + 2, 176); // n + 16 with the CRC
        QCOMPARE(read.left(4), QByteArray::fromHex("0150000E"));
        QCOMPARE(read.mid(4, 10), blockRead(0x4100, 160));
        QCOMPARE(read.mid(14), img);
        // The EEPROM ends at 0x8000. 0x7F00 + 0x200 = 0x8100 runs over it, and so do the two bytes
        // written at 0x7FFF further down.
        QCOMPARE(b.send(BootSub_EEPROMRead, blockRead(0x7F00, 0x200)), refused(ERR_ADR));
        QCOMPARE(b.send(BootSub_EEPROMRead, blockRead(0, 4) + "x"), refused(ERR_SIZE));
        QCOMPARE(b.send(BootSub_EEPROMWrite, blockWrite(0x7FFF, "ab")), refused(ERR_ADR));

        // One byte goes missing, but body() still accepts the frame, so its CRC matches the
        // shortened content. A reader has to compare the length with what it asked for.
        b.boot->setTruncatedBlockRead(true);
        QCOMPARE(b.send(BootSub_EEPROMRead, blockRead(0x4100, 160)).size() + 2, 175);
        b.boot->setTruncatedBlockRead(false);

        // Tied to an absolute address, here byte 119 of the image. The write is still
        // acknowledged, so it takes a read back to find the inverted byte; 0x0F would be stored as
        // 0xF0.
        b.boot->flipEepromWriteAt(0x4000 + 119);
        QCOMPARE(b.send(BootSub_EEPROMWrite, blockWrite(0x4000, img)), ok(15));
        const QByteArray stored = b.boot->eeprom(0x4000, 160);
        QCOMPARE(quint8(stored.at(119)), quint8(~quint8(img.at(119))));
        QCOMPARE(stored.left(119), img.left(119));
        QCOMPARE(stored.mid(120), img.mid(120));
        // Once only.
        QCOMPARE(b.send(BootSub_EEPROMWrite, blockWrite(0x4000, img)), ok(15));
        QCOMPARE(b.boot->eeprom(0x4000, 160), img);
    }

    void escBridge()
    {
        Bench b;
        const QByteArray image = fixtures::escImage(2048);
        // The CRC of the whole image is announced before the first block and compared at the
        // finish, so a wrong one goes unnoticed until then.
        const Bytes list = preUpdateList(MemobusCRC16(image.constData(), image.size()));
        QCOMPARE(b.send(BootSub_PreUpdateIIC, toByteArray(list)), refused(ERR_BRIDGE_SWITCH)); // not in the bridge
        QCOMPARE(b.send(BootSub_EnterEscBridge, QByteArray::fromHex("A55A")), refused(ERR_BRIDGE_SWITCH));
        QCOMPARE(b.send(BootSub_EnterEscBridge, toByteArray(escBridgeCodeBytes())), ok(22));
        QVERIFY(b.boot->inBridge());
        QCOMPARE(b.send(BootSub_PreUpdateIIC, QByteArray::fromHex("0900419F")), refused(ERR_DATA));
        QCOMPARE(b.send(BootSub_PreUpdateIIC, toByteArray(list)), ok(23));
        // The address sent here is the offset into the image. 2048 bytes make four blocks of 496
        // and a last one of 64 at offset 1984.
        for (int offset = 0; offset < image.size(); offset += 496)
            QCOMPARE(b.send(BootSub_WriteXml, blockWrite(quint32(offset), image.mid(offset, 496))), ok(24));
        QCOMPARE(b.send(BootSub_FinishUpdate, QByteArray(1, '\0')), ok(25));
        QCOMPARE(b.boot->escImage(), image);
        QCOMPARE(b.send(BootSub_ExitEscBridge, toByteArray(escBridgeCodeBytes())), ok(26));
        QVERIFY(!b.boot->inBridge());

        // A wrong CRC is found at the end and the image stays as it was.
        QCOMPARE(b.send(BootSub_EnterEscBridge, toByteArray(escBridgeCodeBytes())), ok(22));
        QCOMPARE(b.send(BootSub_PreUpdateIIC, toByteArray(preUpdateList(g_DefaultPreUpdateCrc))), ok(23));
        QCOMPARE(b.send(BootSub_WriteXml, blockWrite(0, QByteArray(496, 'x'))), ok(24));
        QCOMPARE(b.send(BootSub_WriteXml, blockWrite(2000, QByteArray(496, 'x'))), refused(ERR_ADR));
        QCOMPARE(b.send(BootSub_FinishUpdate, QByteArray(1, '\0')), refused(ERR_FLCHKSUM));
        QCOMPARE(b.boot->escImage(), image);
        QCOMPARE(b.send(BootSub_ExitEscBridge, QByteArray(2, '\0')), refused(ERR_BRIDGE_SWITCH));
    }

    void injectedResultsAndLostBlocks()
    {
        Bench b;
        // The code replaces the answer to the next two commands with this sub-code; the third gets
        // its normal answer again.
        b.boot->injectResult(BootSub_FlashCondition, ERR_LOCK, 2);
        QCOMPARE(b.send(BootSub_FlashCondition), refused(ERR_LOCK));
        QCOMPARE(b.send(BootSub_FlashCondition), refused(ERR_LOCK));
        QCOMPARE(b.send(BootSub_FlashCondition), ok(2));

        // Counting starts at this call: the second block frame from here goes unanswered, and the
        // third is answered again.
        b.boot->dropAnswerAtBlock(2);
        QVERIFY(b.drive->receive(bootFrame(BootSub_EEPROMWrite, blockWrite(0, "ab"))).send);
        QVERIFY(!b.drive->receive(bootFrame(BootSub_EEPROMWrite, blockWrite(2, "cd"))).send);
        QVERIFY(b.drive->receive(bootFrame(BootSub_EEPROMWrite, blockWrite(4, "ef"))).send);

        // Power lost at the next block: no answer, off the bus, back in boot mode.
        b.drive->setBootMode(false);
        // The drive was switched to the application just before, so boot mode turning true below
        // shows that it came back through the power loss. The next block frame triggers it.
        b.boot->loseLinkAtBlock(1, 600);
        QVERIFY(!b.drive->receive(bootFrame(BootSub_FlashWrite, blockWrite(0x98100000, "zz"))).send);
        // This wait has to come first. While the drive is still plugged, the last wait would pass
        // at once and prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!b.bus->isPlugged(b.drive.get()), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(b.drive->bootMode(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(b.bus->isPlugged(b.drive.get()), 30000);
    }

    // A restart counts from the departure of its answer: while the link still holds the
    // answer, the drive stays on the bus; once the answer has left, it drops off and comes back.
    void restartWaitsForItsAnswer_data()
    {
        // The mode after the restart needs no column because it follows from the sub-code: a jump
        // ends in the boot loader, a reboot in the application. A jump from the boot loader has no
        // row, as it causes no restart.
        QTest::addColumn<bool>("bootMode");
        QTest::addColumn<int>("sub");
        QTest::newRow("jump from the application") << false << int(BootSub_JumpBoot);
        QTest::newRow("reboot from the application") << false << int(BootSub_Reboot);
        QTest::newRow("reboot from the boot loader") << true << int(BootSub_Reboot);
    }

    void restartWaitsForItsAnswer()
    {
        QFETCH(bool, bootMode);
        QFETCH(int, sub);
        Bench b(bootMode);
        // With a drop-off delay of 0, the answer still held is what keeps the drive on the bus.
        b.boot->setRestartDelays(0, 50);
        const quint64 session = b.bus->plugSession(b.drive.get());
        {
            // The inner block sets how long the answer lives. While held exists it counts as in
            // flight, and the closing brace lets it go. Without the block the drive would stay
            // plugged and the wait for a new session would time out.
            const SimDrive::Answer held = b.drive->receive(bootFrame(quint16(sub), QByteArray(2, '\0')));
            QCOMPARE(body(held), ok(quint16(sub)));
            QCOMPARE(b.drive->answersInFlight(), 1);
            QCOMPARE(b.boot->restarts(), 1);
            // Time for a drop-off that did not wait for the answer to show.
            QTest::qWait(200);
            QVERIFY(b.bus->isPlugged(b.drive.get()));
            // An unchanged session number also rules out a drop-off and return between two looks
            // at isPlugged.
            QCOMPARE(b.bus->plugSession(b.drive.get()), session);
            QCOMPARE(b.drive->bootMode(), bootMode);
        }
        QCOMPARE(b.drive->answersInFlight(), 0);
        // Back on the bus as a new session: it dropped off in between.
        QTRY_VERIFY_WITH_TIMEOUT(b.bus->isPlugged(b.drive.get()) && b.bus->plugSession(b.drive.get()) != session, 30000);
        QCOMPARE(b.drive->bootMode(), sub == BootSub_JumpBoot);
    }

    void linkModelAndFlashTime()
    {
        Bench b;
        QCOMPARE(b.send(BootSub_FlashErase, toByteArray(bootEraseData(0x100000, 64, 0x98100000))), ok(4));
        b.drive->setLinkModel(1.216e6, 0);
        b.boot->setFlashTimePerBlockUs(1000);
        const QByteArray block(2816, '\x11');
        qint64 totalMs = 0;
        for (int i = 0; i < 100; ++i) {
            const SimDrive::Answer a = b.drive->receive(bootFrame(BootSub_FlashWrite, blockWrite(0x98100000 + i * 2816, block)));
            QCOMPARE(body(a), ok(5));
            // A block takes about 3.335 ms, but the delays add up in whole milliseconds. Rounding
            // down would total 300 and rounding up 400, so the sum reaches 333 or 334 only if the
            // remainder carries over from block to block.
            totalMs += a.delayMs;
        }
        // 2832 + 8 bytes at 1.216 MB/s = 2335 us, plus 1 ms of flash time, per block.
        QVERIFY2(totalMs >= 333 && totalMs <= 334, qPrintable(QString::number(totalMs)));
    }

    // ---- end to end: node, master and simulated driver
    void framesOnTheLink_data()
    {
        QTest::addColumn<int>("sub");
        QTest::addColumn<QByteArray>("bytes");
        // Complete request frames, the last two bytes being the CRC. They are written out, not
        // computed, so a change in byte order or CRC shows.
        QTest::newRow("ReadID") << 0 << QByteArray::fromHex("015000000000C1C6");
        QTest::newRow("JumpBoot") << 3 << QByteArray::fromHex("01500003000031C6");
        QTest::newRow("Reboot") << 12 << QByteArray::fromHex("0150000C000001C5");
    }

    void framesOnTheLink()
    {
        QFETCH(int, sub);
        QFETCH(QByteArray, bytes);
        NodeRig r(1);
        auto drive = rig::plugDrive(*r.harness, QStringLiteral("SN-FRAMES"), 1);
        auto boot = SimBootLoader::install(drive, r.harness->bus());
        boot->setNeverDropOff(true);
        QVERIFY(rig::waitOnline(r.commu));
        // Drops the frames exchanged while coming online, so the last one logged belongs to the
        // command below.
        drive->clearFrameLog();
        const Bytes answer = command(r.commu, quint16(sub));
        QCOMPARE(DeviceWorkFlow::checkAnswer(answer), QString());
        QCOMPARE(drive->frameLog().last().bytes, bytes);
    }

    void jumpBootAndRebootRestartTheDrive()
    {
        NodeRig r(1);
        auto drive = rig::plugDrive(*r.harness, QStringLiteral("SN-JUMP"), 1);
        auto boot = SimBootLoader::install(drive, r.harness->bus());
        QVERIFY(rig::waitOnline(r.commu));
        StateRecorder rec;
        rec.follow(r.commu);

        const Bytes jump = command(r.commu, BootSub_JumpBoot, {0, 0}, 5000);
        QCOMPARE(DeviceWorkFlow::checkAnswer(jump), QString());
        QVERIFY(!bootAnswerFromBootLoader(jump)); // the application answered
        QVERIFY(rig::waitState(r.commu, CommuState_Upgrade));
        QTRY_COMPARE(rec.states.last(), int(CommuState_Upgrade));
        QCOMPARE(rec.states.first(), int(CommuState_Unable));
        QVERIFY(r.commu->getServoBaseInfo().isBoot);

        // This second jump finds the drive already in the boot loader, which answers with its own
        // mark and does not restart. The final count of 2 is therefore the first jump and the
        // reboot.
        const Bytes begin = command(r.commu, BootSub_JumpBoot);
        QVERIFY(bootAnswerFromBootLoader(begin));
        uint16_t v1 = 0, v2 = 0;
        QVERIFY(bootAnswerVersions(command(r.commu, BootSub_ReadVersion), v1, v2));
        QCOMPARE(v1, uint16_t(0x0102));

        rec.states.clear();
        QCOMPARE(DeviceWorkFlow::checkAnswer(command(r.commu, BootSub_Reboot, {0, 0}, 5000)), QString());
        QVERIFY(rig::waitOnline(r.commu));
        QCOMPARE(rec.states.first(), int(CommuState_Unable));
        QTRY_COMPARE(rec.states.last(), int(CommuState_Online));
        QVERIFY(!rec.states.contains(CommuState_Upgrade));
        QVERIFY(!r.commu->getServoBaseInfo().isBoot);
        QCOMPARE(boot->restarts(), 2);
    }

    void jumpThatSwitchesOnlyTheIdentity()
    {
        NodeRig r(1);
        auto drive = rig::plugDrive(*r.harness, QStringLiteral("SN-IDENT"), 1);
        auto boot = SimBootLoader::install(drive, r.harness->bus());
        // The drive changes mode without leaving the bus, so the node sees no unplugging and keeps
        // its online state.
        boot->setJumpSwitchesIdentityOnly(true);
        QVERIFY(rig::waitOnline(r.commu));
        StateRecorder rec;
        rec.follow(r.commu);
        QCOMPARE(DeviceWorkFlow::checkAnswer(command(r.commu, BootSub_JumpBoot, {0, 0}, 5000)), QString());
        // The link stays up: only a fresh identity read shows the boot loader.
        QTRY_VERIFY_WITH_TIMEOUT(drive->bootMode(), 30000);
        QCOMPARE(r.commu->getCommuState(), int(CommuState_Online));
        // The state changes within this call; the next line compares it without waiting.
        r.commu->reflashBaseInfo();
        QCOMPARE(r.commu->getCommuState(), int(CommuState_Upgrade));
        QTRY_COMPARE(rec.states.last(), int(CommuState_Upgrade));
        QVERIFY(!rec.states.contains(CommuState_Unable));
        QVERIFY(r.harness->bus()->isPlugged(drive.get()));
    }

    void rebootBackInBootMode()
    {
        NodeRig r(1);
        // The last argument leaves the drive unplugged, so boot mode and the boot loader are in
        // place before the node first sees it.
        auto drive = rig::plugDrive(*r.harness, QStringLiteral("SN-STAYS"), 1, nullptr, false);
        drive->setBootMode(true);
        auto boot = SimBootLoader::install(drive, r.harness->bus());
        boot->setRebootStaysInBoot(true);
        r.harness->bus()->plug(drive);
        QVERIFY(rig::waitState(r.commu, CommuState_Upgrade));
        StateRecorder rec;
        rec.follow(r.commu);
        QCOMPARE(DeviceWorkFlow::checkAnswer(command(r.commu, BootSub_Reboot, {0, 0}, 5000)), QString());
        // The node is already in upgrade, so waiting for upgrade alone would pass before the
        // restart began. Seeing it unable first proves that the drive was gone.
        QTRY_VERIFY_WITH_TIMEOUT(rec.states.contains(CommuState_Unable), 3000);
        QVERIFY(rig::waitState(r.commu, CommuState_Upgrade));
        QTRY_COMPARE(rec.states.last(), int(CommuState_Upgrade));
    }

    void neverDropOffAndNeverReturn()
    {
        NodeRig r(1);
        auto drive = rig::plugDrive(*r.harness, QStringLiteral("SN-STUCK"), 1);
        auto boot = SimBootLoader::install(drive, r.harness->bus());
        boot->setNeverDropOff(true);
        QVERIFY(rig::waitOnline(r.commu));
        QCOMPARE(DeviceWorkFlow::checkAnswer(command(r.commu, BootSub_JumpBoot, {0, 0}, 5000)), QString());
        // Nothing signals a restart that does not happen, so the test gives it time to show and
        // then checks that nothing moved.
        QTest::qWait(300);
        QCOMPARE(r.commu->getCommuState(), int(CommuState_Online));
        QVERIFY(!drive->bootMode());

        boot->setNeverDropOff(false);
        boot->setNeverReturn(true);
        QCOMPARE(DeviceWorkFlow::checkAnswer(command(r.commu, BootSub_JumpBoot, {0, 0}, 5000)), QString());
        QVERIFY(rig::waitState(r.commu, CommuState_Unable));
        QTest::qWait(800);
        QVERIFY(!r.harness->bus()->isPlugged(drive.get()));
        QCOMPARE(r.commu->getCommuState(), int(CommuState_Unable));
    }

    // Refusals reach the answer check whole through the master and the simulated driver.
    void refusalsArriveAsTheirTexts()
    {
        NodeRig r(1);
        auto drive = rig::plugDrive(*r.harness, QStringLiteral("SN-CODES"), 1, nullptr, false);
        drive->setBootMode(true);
        auto boot = SimBootLoader::install(drive, r.harness->bus());
        r.harness->bus()->plug(drive);
        QVERIFY(rig::waitState(r.commu, CommuState_Upgrade));
        // Code 0x00 is a refusal too: the function byte 0xD0 decides that, whatever code follows
        // it.
        for (int code : {0x00, 0x01, 0x11, 0x12, 0x13, 0x14, 0x22, 0x23, 0x32, 0x41, 0x43, 0x05, 0xFF}) {
            const QString text = QStringLiteral("Error Code: 0x%1 Name:%2")
                                     .arg(QString::number(code, 16).toUpper(), bootResultText(code));
            boot->injectResult(BootSub_FlashCondition, quint8(code));
            const Bytes answer = command(r.commu, BootSub_FlashCondition);
            QCOMPARE(answer.size(), 5);
            QCOMPARE(DeviceWorkFlow::checkAnswer(answer), text);
            QVERIFY(!UpgradeNode::isAnswerOk(answer));
            // The link stays good for the next command.
            QCOMPARE(DeviceWorkFlow::checkAnswer(command(r.commu, BootSub_FlashCondition)), QString());
        }
    }

    void applicationRefusalThroughTheNode()
    {
        NodeRig r(1);
        auto drive = rig::plugDrive(*r.harness, QStringLiteral("SN-APP"), 1);
        SimBootLoader::install(drive, r.harness->bus());
        QVERIFY(rig::waitOnline(r.commu));
        const Bytes answer = command(r.commu, BootSub_FlashErase, bootEraseData(0x8000, 64, 1));
        QCOMPARE(answer.size(), 5);
        QCOMPARE(DeviceWorkFlow::checkAnswer(answer), QStringLiteral("Error: 0x85 0x34"));
        // Capturing starts after checkAnswer, so the log covers isAnswerOk alone. A refusal by the
        // application must not be logged as a boot loader code.
        LogCapture log;
        QVERIFY(!UpgradeNode::isAnswerOk(answer));
        QVERIFY(!log.contains(QStringLiteral("Error Code")));
        QCOMPARE(r.commu->getCommuState(), int(CommuState_Online));
    }

    // The same refusals over the USB driver on the fake bus, through the master.
    void refusalsOverUsb()
    {
        FakeUsbBackend bus;
        const UsbId id = FakeUsbBackend::makeId(UsbDriveFilter::DefaultVendorId, UsbDriveFilter::DefaultProductId, 3, 1);
        auto simBus = std::make_shared<SimDriveBus>();
        auto drive = std::make_shared<SimDrive>(QStringLiteral("SN-USB-BOOT"), 1);
        drive->defineIdentity(SimIdentity());
        drive->setBootMode(true);
        simBus->plug(drive);
        auto boot = SimBootLoader::install(drive, simBus);
        bus.plug(id, drive->serial(), UsbSpeed::Full);
        bus.setResponder(id, [drive](const QByteArray &out) {
            const SimDrive::Answer a = drive->receive(out);
            return a.send ? a.bytes : QByteArray();
        });
        DriverFactoryUSB::registerType();
        QPointer<DriverMaster> master = DriverMaster::getInstance();
        QSignalSpy changes(master.data(), &DriverMaster::signal_availableDriverChanged);
        QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 5000);
        const QUuid uuid = changes.at(0).at(0).value<QList<QUuid>>().first();

        // Returns an empty list on a missing future, a timeout or a driver error, so a size of 5
        // proves that a real refusal arrived. The wait of 3000 exceeds the 1000 given to the
        // command, which lets the command's own timeout come first.
        auto send = [&](quint16 sub, const Bytes &data) {
            QSharedPointer<RegTaskFuture> f =
                master->SentModbusFuture(uuid, 0x50, sub, data, CommuIF::DFPriority_Normal, 1000);
            Bytes out;
            if (f.isNull() || !f->WaitFinished(3000, 0))
                return out;
            const S_RegResult rs = f->getResult();
            if (rs.errorCode == 0)
                for (quint8 b : rs.rawBytes)
                    out.append(b);
            return out;
        };
        boot->injectResult(BootSub_FlashWrite, ERR_SIZE);
        const Bytes size = send(BootSub_FlashWrite, bootBlockHeader(0, 0x98100000));
        QCOMPARE(size.size(), 5);
        QCOMPARE(DeviceWorkFlow::checkAnswer(size),
                 QString::fromUtf8("Error Code: 0x22 Name:ERR_SIZE = 0x22,        /* 指令大小异常*/"));
        QVERIFY(bootAnswerFromBootLoader(send(BootSub_JumpBoot, {0, 0})));
        // The mode changes without a replug, so the next answer comes from the application over
        // the same connection.
        drive->setBootMode(false);
        QCOMPARE(DeviceWorkFlow::checkAnswer(send(BootSub_EEPROMWrite, bootBlockHeader(0, 0))),
                 QStringLiteral("Error: 0x85 0x34"));

        // The master goes first, while the fake bus and the factory type it works with still
        // exist.
        delete master.data();
        DriverMaster::unregisterFactoryType(DriverFactoryUSB::TypeKey);
    }
};

QTEST_GUILESS_MAIN(tst_SimBootLoader)
#include "tst_SimBootLoader.moc"
