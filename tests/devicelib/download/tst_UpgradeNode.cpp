#include "devicelib/download/DeviceWorkFlow.h"
#include "devicelib/download/UpgradeNode.h"
#include "tests/support/DownloadFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MotorRig.h"

#include <QtTest>

namespace {

using Report = UpgradeRecorder::Report;

Report rep(int state, bool isError, int percent)
{
    return Report(state, isError, percent);
}

// What a job reports up to its last state when everything goes well.
QList<Report> bootEntry()
{
    return {rep(0, false, 0), rep(0, false, 100), rep(1, false, 0), rep(1, false, 100), rep(3, false, 100)};
}

QList<Report> rebootTail()
{
    return {rep(12, false, 0), rep(13, false, 100)};
}

S_MotorParamFile motorRecord(quint8 mask)
{
    S_MotorParamFile f;
    QString error = parseMotorParamImage(f, fixtures::motorImage(true));
    Q_ASSERT(error.isEmpty());
    f.axisMask = mask;
    return f;
}

// A pattern in the drive's EEPROM parameter area, read over a modelled full-speed link: a
// request posted behind the one on the link waits queued when that one's answer comes. The
// link's time is waited out in the driver's thread or on a link thread of its own.
QByteArray eepromOnALink(MotorRig &m, int step, bool ownThread)
{
    QByteArray pattern(0x4000, '\0');
    for (int i = 0; i < pattern.size(); ++i)
        pattern[i] = char((i * step + 3) & 0xFF);
    m.boot->setEeprom(0, pattern);
    // The job's commands before the read wait 500 ms each for their answers; a starved test
    // machine can take longer to hand one over, and what the tests look at is the read.
    m.up->setCommandWait(10000);
    SimLinkModel link;
    link.bytesPerSecond = 1.216e6;
    link.turnaroundUs = 100;
    link.ownThread = ownThread;
    m.drive->setLinkModel(link);
    return pattern;
}

} // namespace

Q_DECLARE_METATYPE(UpgradeRecorder::Report)

class tst_UpgradeNode : public QObject
{
    Q_OBJECT
private slots:
    void stateNames()
    {
        QCOMPARE(g_DLDStateNames.size(), 14);
        QCOMPARE(g_DLDStateNames.value(DLDState_JumpBoot), QString::fromUtf8("跳到Boot"));
        QCOMPARE(g_DLDStateNames.value(DLDState_Reboot), QString::fromUtf8("设备重启中..."));
        QCOMPARE(g_DLDStateNames.value(DLDState_Finished), QString::fromUtf8("传输完成!"));
        QCOMPARE(motorParamAddress(0), 0x4000u);
        QCOMPARE(motorParamAddress(3), 0x4300u);
    }

    // The answer log reads as a list of texts "0x%1" (upper case, no leading zeros) would.
    void logAnswerText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("short") << QByteArray::fromHex("0150000fff0a10");
        QByteArray block(462, '\0');
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((i * 37 + 11) & 0xFF);
        QTest::newRow("block answer") << block;
    }
    void logAnswerText()
    {
        QFETCH(QByteArray, bytes);
        QList<uint8_t> answer;
        QStringList texts;
        for (char c : qAsConst(bytes)) {
            answer.append(uint8_t(c));
            texts.append(QStringLiteral("0x%1").arg(QString::number(quint8(c), 16).toUpper()));
        }
        QString expected;
        QDebug(&expected) << "UpgradeNode::logAnswer" << texts;
        LogCapture log;
        UpgradeNode::logAnswer(answer);
        const QStringList lines = log.lines();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first(), expected.trimmed());
    }
    void writeEachAxisOfTheMaskWithReadBack()
    {
        MotorRig m(4);
        QVERIFY(m.online());
        m.drive->clearFrameLog();
        const S_MotorParamFile f = motorRecord(0b0101);
        QVERIFY(m.up->writeMotorParam(f));
        QVERIFY(m.rec.waitJob());

        QList<Report> expected = bootEntry();
        expected << rep(10, false, 0) << rep(10, false, 50) << rep(10, false, 100) << rebootTail();
        QCOMPARE(m.rec.reports, expected);
        QCOMPARE(m.up->getRunType(), int(UpgradeNode::Run_WriteMotor));

        // Each image is written, then read back, before the next axis.
        QList<QPair<quint16, quint32>> blocks;
        for (const BootRequest &r : m.bootRequests()) {
            if (r.sub == BootSub_EEPROMRead || r.sub == BootSub_EEPROMWrite) {
                blocks << qMakePair(r.sub, r.address);
                QCOMPARE(int(r.length), 160);
                QCOMPARE(r.dataBytes, r.sub == BootSub_EEPROMWrite ? 160 : 0);
            }
        }
        const QList<QPair<quint16, quint32>> order = {{15, 0x4000}, {14, 0x4000}, {15, 0x4200}, {14, 0x4200}};
        QCOMPARE(blocks, order);
        QCOMPARE(m.boot->eeprom(0x4000, 160), f.image);
        QCOMPARE(m.boot->eeprom(0x4200, 160), f.image);
        QCOMPARE(m.boot->eeprom(0x4100, 160), QByteArray(160, char(0xFF)));
        // Back in the application.
        QCOMPARE(m.rig.commu->getCommuState(), int(CommuState_Online));
        QVERIFY(!m.drive->bootMode());
    }

    void singleAxisDriveUsesTheSameAddress()
    {
        MotorRig m(1);
        QVERIFY(m.online());
        S_MotorParamFile f = motorRecord(0b0001);
        QVERIFY(m.up->writeMotorParam(f));
        QVERIFY(m.rec.waitJob());
        QCOMPARE(std::get<0>(m.rec.reports.last()), int(DLDState_Finished));
        QCOMPARE(m.boot->eeprom(0x4000, 160), f.image);
        QCOMPARE(m.boot->eeprom(0x1000, 160), QByteArray(160, char(0xFF)));

        m.drive->clearFrameLog();
        m.rec.reports.clear();
        QVERIFY(m.up->readMotorParam(0));
        QVERIFY(m.rec.waitJob());
        QCOMPARE(bootAddresses(m.bootRequests(), BootSub_EEPROMRead), QList<quint32>{0x4000});
        QCOMPARE(m.up->getMotorParamData(), f.image);
    }

    void readMotorClampsTheAxis_data()
    {
        QTest::addColumn<int>("axis");
        QTest::addColumn<quint32>("address");
        QTest::newRow("0") << 0 << quint32(0x4000);
        QTest::newRow("2") << 2 << quint32(0x4200);
        QTest::newRow("7 reads axis 3") << 7 << quint32(0x4300);
        QTest::newRow("-1 reads axis 0") << -1 << quint32(0x4000);
    }

    void readMotorClampsTheAxis()
    {
        QFETCH(int, axis);
        QFETCH(quint32, address);
        MotorRig m(4);
        QVERIFY(m.online());
        const QByteArray image = fixtures::motorImage(true);
        m.boot->setEeprom(address, image);
        // The job reads while the drive is online: no restart.
        m.drive->clearFrameLog();
        QVERIFY(m.up->readMotorParam(axis));
        QVERIFY(m.rec.waitJob());
        QCOMPARE(m.rec.reports, (QList<Report>{rep(11, false, 0), rep(13, false, 100)}));
        QCOMPARE(bootAddresses(m.bootRequests(), BootSub_EEPROMRead), QList<quint32>{address});
        QCOMPARE(m.up->getMotorParamData(), image);
        QCOMPARE(m.up->getCurrentState(), int(DLDState_Finished));
    }

    void eepromReadInBlocks_data()
    {
        QTest::addColumn<int>("link"); // 0 none, 1 waited out in the driver's thread, 2 own thread
        QTest::newRow("answers at once") << 0;
        QTest::newRow("modelled link") << 1;
        QTest::newRow("modelled link on its own thread") << 2;
    }
    void eepromReadInBlocks()
    {
        QFETCH(int, link);
        MotorRig m(2);
        QVERIFY(m.online());
        QByteArray pattern(0x4000, '\0');
        for (int i = 0; i < pattern.size(); ++i)
            pattern[i] = char((i * 13 + 7) & 0xFF);
        if (link > 0) {
            pattern = eepromOnALink(m, 13, link == 2);
        } else {
            m.boot->setEeprom(0, pattern);
            m.up->setCommandWait(10000);
        }
        m.drive->clearFrameLog();
        QVERIFY(m.up->readEEPROM());
        QVERIFY(m.rec.waitJob());

        QList<int> percents{0};
        for (int k = 1; k <= 37; ++k)
            percents << qMin(448 * k, 0x4000) * 100 / 0x4000;
        QCOMPARE(m.rec.percents(DLDState_EEPROMRead), percents);
        QCOMPARE(percents.at(1), 2);
        QCOMPARE(percents.at(2), 5);
        QCOMPARE(percents.at(36), 98);

        QList<int> lengths;
        quint32 next = 0;
        for (const BootRequest &r : m.bootRequests()) {
            if (r.sub != BootSub_EEPROMRead)
                continue;
            QCOMPARE(r.address, next);
            next += r.length;
            lengths << r.length;
        }
        QCOMPARE(lengths.size(), 37);
        QCOMPARE(lengths.count(448), 36);
        QCOMPARE(lengths.last(), 256);
        QCOMPARE(m.up->getEEPROMData(), pattern);
        QCOMPARE(m.rec.reports.last(), rep(13, false, 100));
        QCOMPARE(m.rig.commu->getCommuState(), int(CommuState_Online));
    }

    // A refused block ends the read at that block with its error report: what came before it is
    // kept, and the request posted behind it never reaches the drive.
    void eepromReadStopsAtARefusedBlock_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("block"); // 1-based
        QTest::addColumn<bool>("ownThread");
        QTest::newRow("error answer, first block") << int(SimFault::Exception) << 1 << false;
        QTest::newRow("error answer, middle block") << int(SimFault::Exception) << 19 << false;
        QTest::newRow("error answer, last block") << int(SimFault::Exception) << 37 << false;
        QTest::newRow("wrong CRC") << int(SimFault::WrongCrc) << 19 << false;
        QTest::newRow("short answer") << int(SimFault::ShortAnswer) << 19 << false;
        QTest::newRow("no answer") << int(SimFault::NoAnswer) << 19 << false;
        QTest::newRow("error answer, link thread") << int(SimFault::Exception) << 19 << true;
        QTest::newRow("short answer, link thread") << int(SimFault::ShortAnswer) << 19 << true;
    }
    void eepromReadStopsAtARefusedBlock()
    {
        QFETCH(int, fault);
        QFETCH(int, block);
        QFETCH(bool, ownThread);
        MotorRig m(2);
        QVERIFY(m.online());
        const QByteArray pattern = eepromOnALink(m, 29, ownThread);
        const quint32 refused = quint32(448 * (block - 1));
        m.drive->setFaultFilter([refused](const SimRequest &r) {
            return r.function == BootFunctionCode && r.subFunCode == BootSub_EEPROMRead
                   && SimDrive::readBE(r.bytes, 10, 4) == refused;
        });
        m.drive->setFault(SimFault(fault), 1);
        m.drive->clearFrameLog();
        QVERIFY(m.up->readEEPROM());
        QVERIFY(m.rec.waitJob());

        const int percent = int(qMin<quint32>(refused + 448, 0x4000) * 100 / 0x4000);
        // The failed read leaves the drive in its boot loader: the job restarts it.
        QVERIFY(m.rec.reports.size() >= 2);
        QCOMPARE(m.rec.reports.mid(m.rec.reports.size() - 2),
                 (QList<Report>{rep(DLDState_EEPROMRead, true, percent), rep(DLDState_Reboot, false, 0)}));
        QVERIFY(!m.up->lastJobSucceeded());
        QCOMPARE(m.up->driveAfterJob(), UpgradeNode::Drive_Application);
        QCOMPARE(m.rig.commu->getCommuState(), int(CommuState_Online));
        QVERIFY(!m.drive->bootMode());
        QCOMPARE(m.up->getEEPROMData(), pattern.left(int(refused)));
        QList<quint32> addresses;
        for (const BootRequest &r : m.bootRequests()) {
            if (r.sub == BootSub_EEPROMRead)
                addresses << r.address;
        }
        QCOMPARE(addresses.size(), block);
        for (int k = 0; k < addresses.size(); ++k)
            QCOMPARE(addresses.at(k), quint32(448 * k));
    }

    // Asked to stop while block k is on the link, the read ends after the answer it handles
    // then: no report of an error, the blocks read are kept, and no read reaches the drive
    // after block k. The reader keeps three blocks posted, so with block k posted it has taken
    // block k - 3 at least, and the answer it handles next is block k - 2 or a later one.
    void eepromReadStopsWhenAsked_data()
    {
        QTest::addColumn<bool>("ownThread");
        QTest::newRow("modelled link") << false;
        QTest::newRow("modelled link on its own thread") << true;
    }
    void eepromReadStopsWhenAsked()
    {
        QFETCH(bool, ownThread);
        MotorRig m(2);
        QVERIFY(m.online());
        const QByteArray pattern = eepromOnALink(m, 31, ownThread);
        const int block = 10;
        UpgradeNode *up = m.up.data(); // outlives the job
        m.drive->setFaultFilter([up](const SimRequest &r) {
            if (r.function == BootFunctionCode && r.subFunCode == BootSub_EEPROMRead
                && SimDrive::readBE(r.bytes, 10, 4) == quint32(448 * (block - 1)))
                up->requestInterruption();
            return false;
        });
        // The filter sees every request and never picks one: it is the stop's trigger alone.
        m.drive->setFault(SimFault::WrongCrc, -1);
        m.drive->clearFrameLog();
        QVERIFY(m.up->readEEPROM());
        QVERIFY(m.rec.waitJob());

        const QByteArray data = m.up->getEEPROMData();
        const int taken = data.size() / 448;
        QVERIFY2(taken >= block - 2 && taken <= block, qPrintable(QString::number(taken)));
        QCOMPARE(data, pattern.left(448 * taken));
        QCOMPARE(m.rec.percents(DLDState_EEPROMRead).last(), 448 * taken * 100 / 0x4000);
        for (const Report &r : qAsConst(m.rec.reports))
            QVERIFY(!std::get<1>(r));
        QList<quint32> addresses;
        for (const BootRequest &r : m.bootRequests()) {
            if (r.sub == BootSub_EEPROMRead)
                addresses << r.address;
        }
        QCOMPARE(addresses.size(), block);
        QCOMPARE(addresses.last(), quint32(448 * (block - 1)));
    }

    // Faults and the reports that end each job, and where the job leaves the drive: one that
    // failed after its jump restarts the drive itself (the reboot report after the failure),
    // one that never left the application (a read) does nothing to it.
    void failures_data()
    {
        QTest::addColumn<int>("job");
        QTest::addColumn<QString>("knob");
        QTest::addColumn<QList<Report>>("tail");
        QTest::addColumn<bool>("reachesWrite");
        QTest::addColumn<int>("driveAfter");
        const int untouched = UpgradeNode::Drive_Untouched;
        const int back = UpgradeNode::Drive_Application;
        const int away = UpgradeNode::Drive_Away;
        const Report restart = rep(12, false, 0);
        QTest::newRow("175-byte motor answer")
            << int(UpgradeNode::Run_ReadMotor) << "truncated" << QList<Report>{rep(11, false, 0), rep(11, true, 100)}
            << false << untouched;
        QTest::newRow("application answers the start")
            << int(UpgradeNode::Run_ReadEEPROM) << "begin-by-app"
            << QList<Report>{rep(1, false, 100), rep(3, false, 100), rep(3, true, 0), restart} << false << back;
        QTest::newRow("read id refused")
            << int(UpgradeNode::Run_WriteMotor) << "id-error"
            << QList<Report>{rep(0, false, 0), rep(0, true, 0), restart} << false << back;
        QTest::newRow("flipped eeprom byte")
            << int(UpgradeNode::Run_WriteMotor) << "flip"
            << QList<Report>{rep(10, false, 0), rep(10, true, 100), restart} << true << back;
        QTest::newRow("write refused")
            << int(UpgradeNode::Run_WriteMotor) << "write-error"
            << QList<Report>{rep(10, false, 0), rep(10, true, 100), restart} << true << back;
        QTest::newRow("drive never returns")
            << int(UpgradeNode::Run_Reboot) << "never-return" << QList<Report>{restart, rep(12, true, 0)} << false
            << away;
        QTest::newRow("drive never drops off")
            << int(UpgradeNode::Run_Reboot) << "never-drop" << QList<Report>{restart, rep(12, true, 0)} << false
            << untouched;
        // Nothing answers any more: no restart frame can reach it.
        QTest::newRow("jump never returns")
            << int(UpgradeNode::Run_WriteMotor) << "jump-never-return" << QList<Report>{rep(2, true, 0)} << false
            << away;
        // The restart brings the drive back into its boot loader once: it is restarted again.
        QTest::newRow("first restart stays in boot")
            << int(UpgradeNode::Run_ReadEEPROM) << "reboot-stays-once"
            << QList<Report>{rep(9, false, 100), restart, rep(13, false, 100)} << false << back;
    }

    void failures()
    {
        QFETCH(int, job);
        QFETCH(QString, knob);
        QFETCH(QList<Report>, tail);
        QFETCH(bool, reachesWrite);
        QFETCH(int, driveAfter);
        MotorRig m(2);
        QVERIFY(m.online());
        // Short only where the wait must run out: a drive that does drop off or come back
        // ends its wait at once, however late a busy machine lets it.
        const int dropOffMs = knob == "never-drop" ? 1500 : 10000;
        const int comeBackMs = knob == "never-return" || knob == "jump-never-return" ? 2000 : 10000;
        m.up->setRestartWaits(dropOffMs, comeBackMs);
        m.up->setRestartBound(knob.startsWith("never") || knob == "jump-never-return" ? qMin(dropOffMs, comeBackMs)
                                                                                     : 60000);
        m.rig.commu->setRebootWaitLimits(dropOffMs, comeBackMs);
        if (knob == "truncated")
            m.boot->setTruncatedBlockRead(true);
        else if (knob == "begin-by-app")
            m.boot->setBeginAnsweredByApplication(true);
        else if (knob == "id-error")
            m.boot->injectResult(BootSub_ReadID, ERR_LOCK);
        else if (knob == "flip")
            m.boot->flipEepromWriteAt(0x4000 + 119);
        else if (knob == "write-error")
            m.boot->injectResult(BootSub_EEPROMWrite, ERR_FLWR);
        else if (knob == "never-return" || knob == "jump-never-return")
            m.boot->setNeverReturn(true);
        else if (knob == "never-drop")
            m.boot->setNeverDropOff(true);
        else if (knob == "reboot-stays-once")
            m.boot->setRebootStaysInBoot(true);
        // The first restart has brought the drive back into its boot loader: the next one works.
        QObject guard;
        if (knob == "reboot-stays-once")
            connect(m.rig.commu, &CommuNode::signal_commuStateChanged, &guard,
                    [&m](int state) {
                        if (state == CommuState_Unable && m.boot->restarts() >= 2)
                            m.boot->setRebootStaysInBoot(false);
                    },
                    Qt::DirectConnection);
        m.drive->clearFrameLog();
        bool started = false;
        switch (job) {
        case UpgradeNode::Run_WriteMotor:
            started = m.up->writeMotorParam(motorRecord(1));
            break;
        case UpgradeNode::Run_ReadMotor:
            started = m.up->readMotorParam(0);
            break;
        case UpgradeNode::Run_ReadEEPROM:
            started = m.up->readEEPROM();
            break;
        default:
            started = m.up->rebootDevice();
            break;
        }
        QVERIFY(started);
        QVERIFY(m.rec.waitJob(40000));
        m.boot->setNeverReturn(false);
        m.boot->setNeverDropOff(false);
        m.boot->setRebootStaysInBoot(false);
        QVERIFY(m.rec.reports.size() >= tail.size());
        QCOMPARE(m.rec.reports.mid(m.rec.reports.size() - tail.size()), tail);
        const bool finishes = tail.last() == rep(13, false, 100);
        QCOMPARE(m.up->lastJobSucceeded(), finishes);
        // A failed state ends the job: only the drive's restart after it, and never "finished".
        if (!finishes)
            for (const Report &r : qAsConst(m.rec.reports))
                QVERIFY(std::get<0>(r) != DLDState_Finished);
        QCOMPARE(!bootAddresses(m.bootRequests(), BootSub_EEPROMWrite).isEmpty(), reachesWrite);
        QVERIFY(m.up->getMotorParamData().isEmpty());
        QVERIFY(!m.up->isBusy());
        QCOMPARE(int(m.up->driveAfterJob()), driveAfter);
        // Restart frames only from a job that sent the drive away (or a restart job).
        const bool restarted = !bootAddresses(m.bootRequests(), BootSub_Reboot).isEmpty();
        QCOMPARE(restarted, tail.contains(rep(12, false, 0)));
        if (driveAfter == UpgradeNode::Drive_Application) {
            QCOMPARE(m.rig.commu->getCommuState(), int(CommuState_Online));
            QVERIFY(!m.drive->bootMode());
        }
    }

    // One lost answer (the drive carries the request out) at each boot-loader frame of a
    // write: a lost jump or restart answer is judged by what the drive does, a lost image
    // answer by the read-back, a lost read-back answer is asked again, and the write
    // finishes; any other ends the job, which brings the drive back into its application.
    void oneLostAnswer_data()
    {
        QTest::addColumn<int>("sub");
        QTest::addColumn<int>("nth"); // 1-based among the frames with that code
        QTest::addColumn<int>("failedState"); // -1: the write finishes
        QTest::newRow("jump") << int(BootSub_JumpBoot) << 1 << -1;
        QTest::newRow("read id") << int(BootSub_ReadID) << 1 << int(DLDState_ReadID);
        QTest::newRow("version") << int(BootSub_ReadVersion) << 1 << -1; // the write goes on
        QTest::newRow("start") << int(BootSub_JumpBoot) << 2 << int(DLDState_Begin);
        QTest::newRow("motor image") << int(BootSub_EEPROMWrite) << 1 << -1;
        QTest::newRow("read-back") << int(BootSub_EEPROMRead) << 1 << -1;
        QTest::newRow("restart") << int(BootSub_Reboot) << 1 << -1;
    }

    void oneLostAnswer()
    {
        QFETCH(int, sub);
        QFETCH(int, nth);
        QFETCH(int, failedState);
        MotorRig m(2);
        QVERIFY(m.online());
        m.patientRestarts();
        const SimFaultOff off{m.drive.get()};
        auto seen = std::make_shared<std::atomic_int>(0);
        m.drive->setFaultFilter([sub, nth, seen](const SimRequest &r) {
            return r.function == BootFunctionCode && r.subFunCode == sub && ++*seen == nth;
        });
        m.drive->setFault(SimFault::NoAnswer, 1);
        m.drive->clearFrameLog();
        const S_MotorParamFile f = motorRecord(2);
        QVERIFY(m.up->writeMotorParam(f));
        QVERIFY(m.rec.waitJob(60000));
        QVERIFY(*seen >= nth);
        QCOMPARE(m.up->lastJobSucceeded(), failedState < 0);
        if (failedState < 0) {
            QCOMPARE(m.rec.reports.last(), rep(13, false, 100));
            QCOMPARE(m.boot->eeprom(0x4100, 160), f.image);
        } else {
            // The failed state's report, then the restart that brings the drive back.
            QVERIFY(m.rec.reports.size() >= 2);
            const Report failure = m.rec.reports.at(m.rec.reports.size() - 2);
            QCOMPARE(std::get<0>(failure), failedState);
            QVERIFY(std::get<1>(failure));
            QCOMPARE(m.rec.reports.last(), rep(12, false, 0));
        }
        QCOMPARE(m.up->driveAfterJob(), UpgradeNode::Drive_Application);
        QCOMPARE(m.rig.commu->getCommuState(), int(CommuState_Online));
        QVERIFY(!m.drive->bootMode());
    }

    // The image's write answer lost and both asks of its read-back unanswered: the job fails,
    // says the write's outcome is not known, and brings the drive back.
    void writeAndReadBackUnanswered()
    {
        MotorRig m(2);
        QVERIFY(m.online());
        m.patientRestarts();
        const SimFaultOff off{m.drive.get()};
        m.drive->setFaultFilter([](const SimRequest &r) {
            return r.function == BootFunctionCode
                   && (r.subFunCode == BootSub_EEPROMWrite || r.subFunCode == BootSub_EEPROMRead);
        });
        m.drive->setFault(SimFault::NoAnswer, 3);
        const S_MotorParamFile f = motorRecord(2);
        QVERIFY(m.up->writeMotorParam(f));
        QVERIFY(m.rec.waitJob(60000));
        QVERIFY(!m.up->lastJobSucceeded());
        QVERIFY(m.up->lastWriteUnknown());
        QCOMPARE(m.boot->eeprom(0x4100, 160), f.image);
        QCOMPARE(m.up->driveAfterJob(), UpgradeNode::Drive_Application);
        // A job whose read-back answers knows again.
        QVERIFY(m.up->writeMotorParam(f));
        QVERIFY(m.rec.waitJob(60000));
        QVERIFY(m.up->lastJobSucceeded());
        QVERIFY(!m.up->lastWriteUnknown());
    }

    // "Finished" comes only once the drive has gone and is online again.
    void finishedOnlyOnceOnlineAgain()
    {
        MotorRig m(2);
        QVERIFY(m.online());
        StateRecorder links;
        links.follow(m.rig.commu);
        QList<int> stateAtFinish;
        QObject guard;
        QPointer<CommuNode> cn = m.rig.commu;
        QObject::connect(m.up, &UpgradeNode::signal_upgradeState, &guard,
                         [&stateAtFinish, cn](int state, bool, int) {
                             if (state == DLDState_Finished)
                                 stateAtFinish << cn->getCommuState();
                         },
                         Qt::DirectConnection);
        m.boot->setRestartDelays(100, 400);
        QVERIFY(m.up->rebootDevice());
        QVERIFY(m.rec.waitJob());
        QCOMPARE(m.rec.reports, rebootTail());
        QCOMPARE(stateAtFinish, QList<int>{CommuState_Online});
        QVERIFY(links.states.contains(CommuState_Unable));
        QCOMPARE(m.boot->restarts(), 1);
    }

    void shortVersionAnswer()
    {
        MotorRig m(2);
        QVERIFY(m.online());
        m.boot->setShortVersionAnswer(true);
        LogCapture log;
        QVERIFY(m.up->writeMotorParam(motorRecord(1)));
        QVERIFY(m.rec.waitJob());
        QVERIFY(m.rec.reports.contains(rep(1, false, 100)));
        QCOMPARE(m.rec.reports.last(), rep(13, false, 100));
        QVERIFY(!log.contains(QStringLiteral("Version1")));
        // The full answer logs both words.
        m.boot->setShortVersionAnswer(false);
        m.boot->setVersions(0x0A0B, 0x00C0);
        QVERIFY(m.up->readEEPROM());
        QVERIFY(m.rec.waitJob());
        QVERIFY(log.contains(QStringLiteral("Version1:  A0B Version2:  C0")));
    }

    // A write job goes on after a refused version read, and says so.
    void versionErrorDoesNotEndAWrite()
    {
        MotorRig m(2);
        QVERIFY(m.online());
        m.boot->injectResult(BootSub_ReadVersion, ERR_CMD);
        QVERIFY(m.up->writeMotorParam(motorRecord(2)));
        QVERIFY(m.rec.waitJob());
        QVERIFY(m.rec.reports.contains(rep(1, true, 0)));
        QCOMPARE(m.rec.reports.last(), rep(13, false, 100));
        QCOMPARE(m.boot->eeprom(0x4100, 160), fixtures::motorImage(true));

        // The EEPROM read stops there, and restarts the drive out of its boot loader.
        m.rec.reports.clear();
        m.boot->injectResult(BootSub_ReadVersion, ERR_CMD);
        QVERIFY(m.up->readEEPROM());
        QVERIFY(m.rec.waitJob());
        QCOMPARE(m.rec.reports.mid(m.rec.reports.size() - 2), (QList<Report>{rep(1, true, 0), rep(12, false, 0)}));
        QVERIFY(m.rec.percents(DLDState_EEPROMRead).isEmpty());
        QCOMPARE(m.up->driveAfterJob(), UpgradeNode::Drive_Application);
    }

    void requestsDuringAJobAreRefused()
    {
        MotorRig m(2);
        QVERIFY(m.online());
        // On the slowed link a starved machine can take longer than the job's usual waits for
        // an answer and for the jump's restart; what this test looks at is the refusals.
        m.up->setCommandWait(10000);
        m.up->setRestartWaits(10000, 10000);
        m.rig.commu->setRebootWaitLimits(10000, 10000);
        m.drive->setLinkModel(1.216e6, 2000); // slow enough to ask while it runs
        QVERIFY(m.up->readEEPROM());
        QVERIFY(m.up->isBusy());
        QVERIFY(!m.up->writeMotorParam(motorRecord(1)));
        QVERIFY(!m.up->readMotorParam(1));
        QVERIFY(!m.up->readEEPROM());
        QVERIFY(!m.up->rebootDevice());
        QCOMPARE(m.up->getRunType(), int(UpgradeNode::Run_ReadEEPROM));
        QVERIFY(m.rec.waitJob(30000));
        m.drive->setLinkModel(0, 0);
        QCOMPARE(m.rec.reports.last(), rep(13, false, 100));
        QCOMPARE(m.up->getEEPROMData().size(), 0x4000);
        // Nothing of the refused write was kept.
        QCOMPARE(m.boot->eeprom(0x4000, 160), QByteArray(160, char(0xFF)));
        QVERIFY(!m.up->isBusy());
        QCOMPARE(m.up->getRunType(), int(UpgradeNode::Run_ReadEEPROM));
        // Free again.
        QVERIFY(m.up->readMotorParam(1));
        QVERIFY(m.rec.waitJob());
    }

    void requestsDuringAFlowAreRefused()
    {
        MotorRig m(2);
        QVERIFY(m.online());
        QThread flow;
        m.up->setDownloadFlow(&flow);
        flow.start();
        QVERIFY(!m.up->readMotorParam(0));
        QVERIFY(!m.up->writeMotorParam(motorRecord(1)));
        QVERIFY(!m.up->readEEPROM());
        QVERIFY(!m.up->rebootDevice());
        QCOMPARE(m.up->getRunType(), int(UpgradeNode::Run_None));
        QVERIFY(!m.up->isBusy());
        flow.quit();
        flow.wait();
        QVERIFY(m.up->readMotorParam(0));
        QVERIFY(m.rec.waitJob());
        m.up->setDownloadFlow(nullptr);
    }

    // The node's own flow is the one that is watched.
    void nodeWiresItsFlow()
    {
        MotorRig m(1);
        QThread *flow = m.rig.node->getDeviceWorkFlow();
        QVERIFY(flow);
        QCOMPARE(m.up->downloadFlow().data(), flow);
    }

    // The node waits for a running job before its link goes.
    void nodeGoesDuringAJob()
    {
        auto m = std::make_unique<MotorRig>(2);
        QVERIFY(m->online());
        m->drive->setLinkModel(1.216e6, 2000);
        QVERIFY(m->up->readEEPROM());
        QTest::qWait(50);
        QPointer<UpgradeNode> up = m->up;
        m.reset();
        QVERIFY(up.isNull() || !up->isRunning());
    }
};

QTEST_GUILESS_MAIN(tst_UpgradeNode)
#include "tst_UpgradeNode.moc"
