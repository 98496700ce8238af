/*
 * Runs whole download flows against a simulated drive and compares what each run leaves behind:
 * the progress lines and results in r.rec, the boot loader sub-functions the drive received
 * (bootSubs) and the flash, EEPROM or file contents. A test builds a FlowRig, waits for ready(),
 * prepares the simulator's memory or faults and then hands a step list to run(). That order
 * matters, as the flow works through its list without further help from the test. With true as
 * second argument the rig's drive starts in its boot loader, so no jump is needed first.
 */
#include "devicelib/download/BootLoaderCommands.h"
#include "devicelib/download/DeviceWorkFlow.h"
#include "devicelib/download/S_DefaultSteps.h"
#include "tests/support/DownloadFixtures.h"
#include "tests/support/FlowRig.h"
#include "tests/support/FullDisk.h"
#include "tests/support/LogCapture.h"

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

using namespace ZK_DLD;

namespace {

// Start of the flash range used by the flash tests; the block addresses in the expected lines
// count from here.
const quint32 Core2 = 0x98100000;

// The flow refuses a flash write that is not covered by an erase earlier in the list, so a test
// that writes flash puts this step first, with a range that holds all its data.
S_StepConfig erase(quint32 begin, quint32 size)
{
    S_StepConfig s = S_DefaultSteps().FlashErase;
    s.flashErase.beginAddr = begin;
    s.flashErase.eraseSize = size;
    return s;
}

// The length comes from the data alone; with the default step the flow cuts it into blocks of at
// most 2816 bytes.
S_StepConfig flashWrite(quint32 begin, const QByteArray &data)
{
    S_StepConfig s = S_DefaultSteps().FlashWrite;
    s.flashWrite.beginAddr = begin;
    s.fileData = data;
    return s;
}

// Needs no erase in the list. The flow adds read frames of its own after the write, so bootSubs
// shows more than the write.
S_StepConfig eepromWrite(quint32 begin, const QByteArray &data)
{
    S_StepConfig s = S_DefaultSteps().EEPROMWrite_ini;
    s.writeEEPROM.beginAddr = begin;
    s.fileData = data;
    return s;
}

// The type decides what becomes of the bytes: Bin, Txt and Ini are saved to the path, while Prm
// only keeps them in the step, so its path may be empty.
S_StepConfig eepromRead(quint32 begin, quint32 length, E_FileType type, const QString &path)
{
    S_StepConfig s = S_DefaultSteps().EEPROMRead_ini;
    s.readEEPROM.beginAddr = begin;
    s.readEEPROM.readLen = length;
    s.readEEPROM.fileType = type;
    s.readEEPROM.filePath = path;
    return s;
}

// The seed shifts the sequence, so that different data can be told apart: pattern(1000, 5) begins
// 5, 36, 67. The bytes repeat after 256.
QByteArray pattern(int size, int seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 31 + seed) & 0xFF);
    return b;
}

// A file that cannot be opened gives a marker text, so a missing file is not taken for an empty
// one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class tst_DeviceWorkFlow : public QObject
{
    Q_OBJECT
private slots:
    void emptyListSendsNothing()
    {
        FlowRig r(1, true);
        QVERIFY(r.ready());
        // run() is true also in the tests whose flow fails, so the outcome of a flow has to be
        // read from r.rec.
        QVERIFY(r.run({}));
        QVERIFY(r.rec.lines.isEmpty());
        QVERIFY(r.bootSubs().isEmpty());
    }

    // Two blocks at the base and base + 0xB00; progress before the answer check.
    void blockWriteProgress()
    {
        FlowRig r(1, true);
        QVERIFY(r.ready());
        // 5000 bytes make one full block of 2816 (0xB00) and a rest of 2184, hence 2816 / 5000 =
        // 56.32% and then 100%.
        const QByteArray data = pattern(5000, 3);
        QVERIFY(r.run({erase(Core2, 0x100000), flashWrite(Core2, data)}));
        QCOMPARE(r.rec.lines, QStringList({
                                  "Step Name:FlashErase Begin!",
                                  "Step Name:FlashErase Finished!",
                                  "Step Name:FlashWrite : Length :2816 Addr :98100000 MaxWaitTime :500 Persent:56.32%",
                                  "Step Name:FlashWrite : Length :2184 Addr :98100B00 MaxWaitTime :500 Persent:100%",
                                  "Step Name:FlashWrite Finished!",
                              }));
        QCOMPARE(r.boot->flash(Core2, 5000), data);
        const QList<SimRequest> log = r.drive->frameLog();
        // The erase is the first frame of the run; its ten data bytes start at offset 4 and must
        // equal what bootEraseData builds.
        QCOMPARE(log.first().bytes.mid(4, 10), fixtures::toByteArray(bootEraseData(0x100000, 64, Core2)));
    }

    void blockReadProgressAndSaves_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<quint32>("length");
        QTest::addColumn<QStringList>("progress");
        // A read goes in blocks of at most 448 (0x1C0) bytes: 1000 gives 448, 448 and 104, and the
        // percentages add up the bytes requested so far.
        QTest::newRow("bin") << int(Bin) << 1000u
                             << QStringList{" Read Length :448 Addr :4000 MaxWaitTime :500 Persent:44.8%",
                                            " Read Length :448 Addr :41C0 MaxWaitTime :500 Persent:89.6%",
                                            " Read Length :104 Addr :4380 MaxWaitTime :500 Persent:100%"};
        QTest::newRow("txt") << int(Txt) << 3u
                             << QStringList{" Read Length :3 Addr :4000 MaxWaitTime :500 Persent:100%"};
        QTest::newRow("ini") << int(Ini) << 160u
                             << QStringList{" Read Length :160 Addr :4000 MaxWaitTime :500 Persent:100%"};
        QTest::newRow("prm: kept, not saved") << int(Prm) << 160u
                                              << QStringList{" Read Length :160 Addr :4000 MaxWaitTime :500 Persent:100%"};
    }

    void blockReadProgressAndSaves()
    {
        QFETCH(int, type);
        QFETCH(quint32, length);
        QFETCH(QStringList, progress);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("read.out"));
        FlowRig r(2, true);
        QVERIFY(r.ready());
        const QByteArray image = fixtures::motorImage(true);
        // The motor image is 160 bytes long; the pattern behind it fills up the 1000 bytes that
        // the longest read asks for.
        QByteArray eeprom = image + pattern(1000, 9);
        // A value below 0x10 for the text form, which must write it with its leading zero as 0x0A.
        // The ini row needs the image unchanged, so only the text row gets this byte.
        if (type == Txt)
            eeprom[2] = char(0x0A);
        r.boot->setEeprom(0x4000, eeprom);
        QVERIFY(r.run({eepromRead(0x4000, length, E_FileType(type), path)}));

        QStringList expected;
        for (const QString &p : progress)
            expected << QStringLiteral("Step Name:EEPROMRead_ini :") + p;
        // A Prm read writes no save line, as there is no file; its bytes are checked through the
        // step further down.
        if (type != Prm)
            expected << QStringLiteral("Step Name:EEPROMRead_ini :") + path + QStringLiteral("save success! ");
        expected << QStringLiteral("Step Name:EEPROMRead_ini Finished!");
        QCOMPARE(r.rec.lines, expected);

        QByteArray want;
        switch (type) {
        case Bin: {
            // QDataStream puts a big-endian 32-bit length before a QByteArray, so the file for
            // 1000 bytes begins with 000003E8 and is four bytes longer than the data.
            QDataStream s(&want, QIODevice::WriteOnly);
            s << eeprom.left(1000);
            QCOMPARE(want.left(4), QByteArray::fromHex("000003E8"));
            break;
        }
        case Txt:
            want = "0x45,0x4E,0x0A"; // "EN" and a small byte
            break;
        case Ini:
            want = fixtures::motorIni(image);
            break;
        default:
            QVERIFY(!QFile::exists(path));
            break;
        }
        if (type != Prm)
            QCOMPARE(readAll(path), want);
        // The bytes read stay in the flow's own step.
        QCOMPARE(r.flow->getSteps().first().fileData, eeprom.left(int(length)));
        // One entry per block: three for 1000 bytes, one for each of the shorter reads.
        QCOMPARE(r.bootSubs(), QVector<int>(type == Bin ? 3 : 1, BootSub_EEPROMRead).toList());
    }

    // A save that cannot be made fails the step and leaves an existing file as it was.
    void readSaveFailuresKeepTheFile_data()
    {
        QTest::addColumn<bool>("badImage");
        QTest::addColumn<bool>("badFolder");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("fullDisk");
        QTest::newRow("image with a bad checksum") << true << false << QString::fromUtf8("校验和不正确!") << false;
        // The folder in the path is not created, so opening the file fails with ENOENT, and the
        // reason carries the system's own text for it.
        QTest::newRow("folder missing") << false << true
                                        << QStringLiteral("file open failed.（%1）").arg(qt_error_string(ENOENT)) << false;
        QTest::newRow("full disk") << false << false << QStringLiteral("file save failed.（磁盘空间不足）") << true;
    }

    void readSaveFailuresKeepTheFile()
    {
        QFETCH(bool, badImage);
        QFETCH(bool, badFolder);
        QFETCH(QString, reason);
        QFETCH(bool, fullDisk);
        QTemporaryDir dir;
        // Where the folder exists the file is there beforehand, so that an untouched file can be
        // told from a replaced or emptied one.
        const QString path = badFolder ? dir.filePath(QStringLiteral("none/motor.ini"))
                                       : fixtures::writeFile(dir.path(), QStringLiteral("motor.ini"), "old contents");
        FlowRig r(1, true);
        QVERIFY(r.ready());
        QByteArray image = fixtures::motorImage(true);
        // One byte changed after the image was built no longer matches its checksum. The read
        // itself still succeeds, and the step fails when the bytes are turned into an ini file.
        if (badImage)
            image[10] = char(image.at(10) + 1);
        r.boot->setEeprom(0x4000, image);
        FullDisk disk(FullDisk::SizeCap);
        if (fullDisk)
            disk.fill();
        // FlashCondition is in the list only to be left out: its sub-function in bootSubs would
        // mean that the flow went on after a failed save.
        QVERIFY(r.run({eepromRead(0x4000, 160, Ini, path), S_DefaultSteps().FlashCondition}));
        disk.release();
        QCOMPARE(r.rec.last(), QStringLiteral("Step Name:EEPROMRead_ini :") + reason);
        QCOMPARE(r.rec.oks.last(), false);
        QVERIFY(!r.rec.lines.join('\n').contains(QStringLiteral("Finished!")));
        QCOMPARE(r.bootSubs(), QList<int>({BootSub_EEPROMRead}));
        if (!badFolder)
            QCOMPARE(readAll(path), QByteArray("old contents"));
        // Exactly one file, the old one, also means that no partly written or temporary file
        // stayed in the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), badFolder ? 0 : 1);
    }

    void readAnswerFaults_data()
    {
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<QString>("reason");
        // The size of an answer is compared exactly, so a missing byte fails the block instead of
        // giving shorter data.
        QTest::newRow("one byte short") << true << QStringLiteral("pkg size not right!");
        QTest::newRow("error answer") << false
                                      << QString::fromUtf8("Error Code: 0x12 Name:ERR_ADR = 0x12,         /* 命令地址异常*/");
    }

    void readAnswerFaults()
    {
        QFETCH(bool, truncated);
        QFETCH(QString, reason);
        FlowRig r(1, true);
        QVERIFY(r.ready());
        if (truncated)
            r.boot->setTruncatedBlockRead(true);
        else
            r.boot->injectResult(BootSub_EEPROMRead, ERR_ADR, 2);
        QTemporaryDir dir;
        // 1000 bytes would take three read frames. One is sent, as the first bad answer ends both
        // the step and the list.
        QVERIFY(r.run({eepromRead(0, 1000, Bin, dir.filePath("x.bin")), S_DefaultSteps().FlashCondition}));
        // One line for the progress of the first block, written before its answer is judged, and
        // one for the reason.
        QCOMPARE(r.rec.lines.size(), 2);
        QCOMPARE(r.rec.lines.last(), QStringLiteral("Step Name:EEPROMRead_ini :") + reason);
        QCOMPARE(r.bootSubs(), QList<int>({BootSub_EEPROMRead}));
    }

    // An error answer ends the flow at its step: nothing after it is sent.
    void errorAnswerStopsTheFlow()
    {
        FlowRig r(1, true);
        QVERIFY(r.ready());
        r.boot->injectResult(BootSub_FlashWrite, ERR_FLWR);
        const S_DefaultSteps d;
        // 3000 bytes make two blocks, so the failing first one leaves a block, the write's end and
        // the reboot that must not be sent.
        QVERIFY(r.run({erase(Core2, 0x100000), flashWrite(Core2, pattern(3000, 1)), d.FlashWriteEnd, d.Reboot}));
        // The first two lines belong to the erase and are skipped. 93.8667% is 2816 / 3000: the
        // progress counts the block sent, although its answer is an error.
        QCOMPARE(r.rec.lines.mid(2), QStringList({
                                         "Step Name:FlashWrite : Length :2816 Addr :98100000 MaxWaitTime :500 Persent:93.8667%",
                                         QString::fromUtf8("Error Code: 0x23 Name:ERR_FLWR   = 0x23,      /* 写入失败*/"),
                                     }));
        QCOMPARE(r.rec.failures().size(), 1);
        QCOMPARE(r.bootSubs(), QList<int>({BootSub_FlashErase, BootSub_FlashWrite}));
    }

    // A block whose answer never comes ends the run with its time-out; the next start's frames
    // all reach the drive on the same link (it used to fail at once with an empty answer and
    // nothing sent, until the link was replaced).
    void lostBlockAnswerLeavesLinkReady()
    {
        FlowRig r(1, true);
        QVERIFY(r.ready());
        const QUuid link = r.node.commu->getUuid();
        // Three full blocks, so that losing the second answer leaves a third block which must not
        // follow.
        const QByteArray data = pattern(3 * 2816, 5);
        r.boot->dropAnswerAtBlock(2);
        QVERIFY(r.run({erase(Core2, 0x100000), flashWrite(Core2, data)}));
        // One lost answer gives two failures: the check of the empty answer, then the step with
        // the address of the block, 0x98100000 + 0xB00.
        QCOMPARE(r.rec.failures(),
                 QStringList({QStringLiteral("Frame Length Error! Length: 0"),
                              QString::fromUtf8("Step Name:FlashWrite :驱动器未应答，Flash是否写入未知! Addr :98100B00")}));
        QCOMPARE(r.bootSubs(), QList<int>({BootSub_FlashErase, BootSub_FlashWrite, BootSub_FlashWrite}));

        // The same rig runs again without being reset. The lines and sub-functions compared below
        // are those of this run alone, so the erase and all three blocks must show up afresh.
        QVERIFY(r.run({erase(Core2, 0x100000), flashWrite(Core2, data)}));
        QVERIFY2(r.rec.failures().isEmpty(), qPrintable(r.rec.failures().join('\n')));
        QCOMPARE(r.rec.lines.last(), QStringLiteral("Step Name:FlashWrite Finished!"));
        QCOMPARE(r.bootSubs(),
                 QList<int>({BootSub_FlashErase, BootSub_FlashWrite, BootSub_FlashWrite, BootSub_FlashWrite}));
        QCOMPARE(r.boot->flash(Core2, data.size()), data);
        // The identifier taken before the first run is still the link's own, so the second run did
        // not succeed through a replaced link.
        QCOMPARE(r.node.commu->getUuid(), link);
        QCOMPARE(r.node.harness->bus()->uuidOf(r.drive.get()), link);
    }

    // A flash block or the write's end that goes unanswered, its request lost on the way or its
    // answer: the flash cannot be read back, so a block is told not known and the flow stops
    // there; the end, which only closes the write, is asked again and the flow goes on.
    void flashFramesWithoutAnswer_data()
    {
        QTest::addColumn<int>("sub");
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QStringList>("failures");
        QTest::addColumn<QList<int>>("subs");
        const QStringList unknown{QStringLiteral("Frame Length Error! Length: 0"),
                                  QString::fromUtf8("Step Name:FlashWrite :驱动器未应答，Flash是否写入未知! Addr :98100000")};
        const QList<int> stopped{BootSub_FlashErase, BootSub_FlashWrite};
        // The write's end stands here twice, once unanswered and once repeated, and FlashCondition
        // behind it shows that the flow went on.
        const QList<int> all{BootSub_FlashErase, BootSub_FlashWrite, BootSub_FlashWriteEnd, BootSub_FlashWriteEnd,
                             BootSub_FlashCondition};
        // Only the flash tells the two losses apart: a lost request leaves it unwritten, a lost
        // answer leaves it written. The flow meets the same silence in both cases, so the expected
        // lines are equal.
        QTest::newRow("block, request lost") << int(BootSub_FlashWrite) << int(SimFault::RequestLost) << false
                                             << unknown << stopped;
        QTest::newRow("block, answer lost") << int(BootSub_FlashWrite) << int(SimFault::NoAnswer) << true << unknown
                                            << stopped;
        QTest::newRow("end, request lost") << int(BootSub_FlashWriteEnd) << int(SimFault::RequestLost) << true
                                           << QStringList() << all;
        QTest::newRow("end, answer lost") << int(BootSub_FlashWriteEnd) << int(SimFault::NoAnswer) << true
                                          << QStringList() << all;
    }
    void flashFramesWithoutAnswer()
    {
        QFETCH(int, sub);
        QFETCH(int, fault);
        QFETCH(bool, stored);
        QFETCH(QStringList, failures);
        QFETCH(QList<int>, subs);
        FlowRig r(1, true);
        QVERIFY(r.ready());
        const SimFaultOff off{r.drive.get()};
        // Limits the fault to frames of the sub-function under test; without the filter the erase
        // at the head of the list would be hit instead.
        r.drive->setFaultFilter([sub](const SimRequest &q) { return q.function == BootFunctionCode && q.subFunCode == sub; });
        // The fault strikes once. The repeated end has to be answered, or the flow would not reach
        // FlashCondition.
        r.drive->setFault(SimFault(fault), 1);
        // 1536 bytes fit into one block, so a single FlashWrite frame is expected and its address
        // is the base.
        const QByteArray data = pattern(1536, 9);
        const S_DefaultSteps d;
        QVERIFY(r.run({erase(Core2, 0x100000), flashWrite(Core2, data), d.FlashWriteEnd, d.FlashCondition}));
        QCOMPARE(r.rec.failures(), failures);
        QCOMPARE(r.bootSubs(), subs);
        // Compares the outcome with the expected one, so the row with the lost request passes only
        // if the data did not reach the flash.
        QCOMPARE(r.boot->flash(Core2, data.size()) == data, stored);
        if (failures.isEmpty())
            QCOMPARE(r.rec.last(), QStringLiteral("Step Name:FlashCondition Finished!"));
    }

    // "Begin" proves that the boot loader answers; otherwise nothing is erased.
    void beginNeedsTheBootLoader()
    {
        FlowRig r(1, true);
        QVERIFY(r.ready());
        const S_DefaultSteps d;
        QVERIFY(r.run({d.Begin, erase(Core2, 0x100000)}));
        QCOMPARE(r.rec.lines, QStringList({"Step Name:Begin Begin!", "Step Name:Begin Finished!",
                                           "Step Name:FlashErase Begin!", "Step Name:FlashErase Finished!"}));
        // Nothing else changes for the second run: the same request goes out, but the answer lacks
        // the boot loader's mark.
        r.boot->setBeginAnsweredByApplication(true);
        QVERIFY(r.run({d.Begin, erase(Core2, 0x100000)}));
        QCOMPARE(r.rec.lines, QStringList({"Step Name:Begin Begin!", "Step Name:Begin :Jumped to Application!"}));
        // Begin is sent with the jump's sub-function, so this one entry is Begin's own question; a
        // FlashErase after it would mean that flash was erased without a boot loader there.
        QCOMPARE(r.bootSubs(), QList<int>({BootSub_JumpBoot}));
    }

    // Every EEPROM write is read back; a byte that did not arrive fails the step at its address.
    void eepromWritesAreReadBack()
    {
        FlowRig r(2, true);
        QVERIFY(r.ready());
        const QByteArray image = fixtures::motorImage(true);
        const QByteArray big = pattern(1000, 5);
        S_StepConfig prm = S_DefaultSteps().EEPROMWrite_prm;
        prm.fileData = big;
        // Two EEPROM steps in one run: the image at 0x4100 and the 1000 bytes at the prm step's
        // default address, which is 0. The ranges do not touch, so both can be checked afterwards.
        QVERIFY(r.run({eepromWrite(0x4100, image), prm}));
        QCOMPARE(r.rec.failures(), QStringList());
        QCOMPARE(r.boot->eeprom(0x4100, 160), image);
        QCOMPARE(r.boot->eeprom(0, 1000), big);
        // One write frame and one read-back for the image, one 1000-byte write and three reads.
        QCOMPARE(r.bootSubs(), QList<int>({15, 14, 15, 14, 14, 14}));
        const QList<SimRequest> log = r.drive->frameLog();
        // Collects the ten header bytes of each read-back. Together they must cover just what was
        // written: 160 bytes at 0x4100, then 448, 448 and 104 bytes at 0, 448 and 896.
        QList<QByteArray> reads;
        for (const SimRequest &q : log)
            if (q.function == 0x50 && q.subFunCode == BootSub_EEPROMRead)
                reads << q.bytes.mid(4, 10);
        QCOMPARE(reads, QList<QByteArray>({fixtures::toByteArray(bootBlockHeader(160, 0x4100)),
                                           fixtures::toByteArray(bootBlockHeader(448, 0)),
                                           fixtures::toByteArray(bootBlockHeader(448, 448)),
                                           fixtures::toByteArray(bootBlockHeader(104, 896))}));

        // Offset 119 is 0x77, so the step has to name 0x4177, the byte itself and not the start of
        // its block.
        r.boot->flipEepromWriteAt(0x4100 + 119);
        QVERIFY(r.run({eepromWrite(0x4100, image), S_DefaultSteps().FlashCondition}));
        QCOMPARE(r.rec.last(), QStringLiteral("Step Name:EEPROMWrite_ini :verify failed! Addr :4177"));
        QCOMPARE(r.bootSubs(), QList<int>({15, 14}));

        // A read-back of the wrong length says nothing about single bytes, so the failure names
        // the start of the block, 0x4100.
        r.boot->setTruncatedBlockRead(true);
        QVERIFY(r.run({eepromWrite(0x4100, image)}));
        QCOMPARE(r.rec.last(), QStringLiteral("Step Name:EEPROMWrite_ini :verify failed! Addr :4100"));
    }

    // Lists that cannot run as given are refused before the first frame.
    void listChecksBeforeTheFirstFrame_data()
    {
        // The number selects the case in the test's switch, which builds the list for the row.
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("line");
        QTest::newRow("flash frame 0") << 0 << "Step Name:FlashWrite :maxDataFrameLen out of range (1-65535)!";
        QTest::newRow("eeprom frame 65536") << 1 << "Step Name:EEPROMWrite_ini :maxDataFrameLen out of range (1-65535)!";
        QTest::newRow("read frame -1") << 2 << "Step Name:EEPROMRead_ini :maxDataFrameLen out of range (1-65535)!";
        QTest::newRow("write past the erase") << 3 << "Step Name:FlashWrite :write range outside the erased range!";
        QTest::newRow("write before the erase") << 4 << "Step Name:FlashWrite :write range outside the erased range!";
        QTest::newRow("no erase") << 5 << "Step Name:FlashWrite :no FlashErase before the write!";
        QTest::newRow("address wraps") << 6 << "Step Name:FlashWrite :write range outside the erased range!";
    }

    void listChecksBeforeTheFirstFrame()
    {
        QFETCH(int, which);
        QFETCH(QString, line);
        FlowRig r(1, true);
        QVERIFY(r.ready());
        const S_DefaultSteps d;
        // ReadID stands first because it could be sent at once. That no frame goes out shows that
        // the whole list is checked before any step runs, not each step when its turn comes.
        QList<S_StepConfig> steps{d.ReadID, erase(Core2, 0x1000)};
        S_StepConfig w = flashWrite(Core2, pattern(0x1000, 2));
        switch (which) {
        case 0:
            w.maxDataFrameLen = 0;
            steps << w;
            break;
        case 1: {
            S_StepConfig e = eepromWrite(0x4000, pattern(10, 1));
            // One above the largest length that fits 16 bits; cut to 16 bits it would become 0.
            e.maxDataFrameLen = 65536;
            steps << e;
            break;
        }
        case 2: {
            S_StepConfig e = eepromRead(0, 10, Prm, QString());
            e.maxDataFrameLen = -1;
            steps << e;
            break;
        }
        case 3:
            // One byte more than the 0x1000 erased, so only the end of the write lies outside.
            w.fileData.append('x');
            steps << w;
            break;
        case 4:
            // Starts one byte before the erased range while its end lies inside, so the begin has
            // to be checked on its own.
            w.flashWrite.beginAddr = Core2 - 1;
            steps << w;
            break;
        case 5:
            // Replaces the list, as the one prepared above already has an erase.
            steps = {d.ReadID, w};
            break;
        case 6:
            // In 32 bits the end of the write, 0xFFFFF800 + 0x1000, comes out as 0x800. A wrapped
            // end is a small number and must still count as outside.
            steps = {d.ReadID, erase(0xFFFFF000, 0x1000), flashWrite(0xFFFFF800, pattern(0x1000, 1))};
            break;
        }
        steps << d.Reboot;
        QVERIFY(r.run(steps));
        // The refusal is the only line: ReadID has not even written its "Begin!".
        QCOMPARE(r.rec.lines, QStringList{line});
        QCOMPARE(r.rec.oks, QList<bool>{false});
        QVERIFY(r.bootSubs().isEmpty());
    }

    // Waits beyond 16 bits go out as the longest wait the frame can carry.
    void longWaitIsClamped()
    {
        FlowRig r(1, true);
        QVERIFY(r.ready());
        S_StepConfig e = eepromWrite(0x10, pattern(8, 1));
        // 100000 does not fit into 16 bits and would turn into 34464 if merely cut off, so 65535
        // is expected in the progress line.
        e.maxWaitTime = 100000;
        QVERIFY(r.run({e}));
        QCOMPARE(r.rec.lines.first(),
                 QStringLiteral("Step Name:EEPROMWrite_ini : Length :8 Addr :10 MaxWaitTime :65535 Persent:100%"));
        QCOMPARE(r.rec.last(), QStringLiteral("Step Name:EEPROMWrite_ini Finished!"));
    }

    // Both restarts of a flow: into the boot loader and back into the application.
    void restartsIntoBootAndBack()
    {
        FlowRig r(2);
        QVERIFY(r.ready());
        LogCapture log;
        const S_DefaultSteps d;
        // The rig starts in the application here, so both JumpBoot and Reboot make the drive drop
        // off and return. Begin in between finds the boot loader running and restarts nothing.
        QVERIFY(r.run({d.JumpBoot, d.ReadID, d.FlashCondition, d.Begin, d.Reboot}));
        QVERIFY2(r.rec.failures().isEmpty(), qPrintable(r.rec.lines.join('\n')));
        QCOMPARE(r.rec.lines, QStringList({"Step Name:JumpBoot Begin!", "Step Name:JumpBoot Finished!",
                                           "Step Name:ReadID Begin!", "Step Name:ReadID Finished!",
                                           "Step Name:FlashCondition Begin!", "Step Name:FlashCondition Finished!",
                                           "Step Name:Begin Begin!", "Step Name:Begin Finished!",
                                           "Step Name:Reboot Begin!", "Step Name:Reboot Finished!"}));
        // Online is the state with the application running again; a drive still in its boot loader
        // would be in CommuState_Upgrade.
        QCOMPARE(r.node.commu->getCommuState(), int(CommuState_Online));
        QCOMPARE(r.boot->restarts(), 2);
        // One wait for the drive to go and one for it to return belong to each restart, hence two
        // of both.
        QCOMPARE(log.count(QStringLiteral("wait disconnect...")), 2);
        QCOMPARE(log.count(QStringLiteral("wait reboot...")), 2);
    }

    // The answers to the jump and the reboot take longer than the drive's drop-off delay: the
    // drive still restarts only after answering, so every step gets its answer.
    void slowRestartAnswersArrive()
    {
        FlowRig r(1);
        QVERIFY(r.ready());
        // Matches three of the four frames, as Begin goes out as a JumpBoot too; ReadID is
        // answered at the usual pace.
        r.drive->setFaultFilter([](const SimRequest &q) {
            return q.function == 0x50 && (q.subFunCode == BootSub_JumpBoot || q.subFunCode == BootSub_Reboot);
        });
        r.drive->setFault(SimFault::LateAnswer, -1, 150);
        const S_DefaultSteps d;
        QVERIFY(r.run({d.JumpBoot, d.ReadID, d.Begin, d.Reboot}));
        QVERIFY2(r.rec.failures().isEmpty(), qPrintable(r.rec.lines.join('\n')));
        QCOMPARE(r.rec.last(), QStringLiteral("Step Name:Reboot Finished!"));
        QCOMPARE(r.bootSubs(), QList<int>({BootSub_JumpBoot, BootSub_ReadID, BootSub_JumpBoot, BootSub_Reboot}));
        // The first jump and the reboot. Begin uses the jump's sub-function as well, but the drive
        // is already in its boot loader and does not restart for it.
        QCOMPARE(r.boot->restarts(), 2);
        QCOMPARE(r.node.commu->getCommuState(), int(CommuState_Online));
    }

    // A drive already in its boot loader: the jump's wait ends at once, nothing restarts.
    void jumpFromBootModeEndsAtOnce()
    {
        FlowRig r(1, true);
        QVERIFY(r.ready());
        const S_DefaultSteps d;
        QVERIFY(r.run({d.JumpBoot, d.Begin}));
        QCOMPARE(r.rec.lines, QStringList({"Step Name:JumpBoot Begin!", "Step Name:JumpBoot Finished!",
                                           "Step Name:Begin Begin!", "Step Name:Begin Finished!"}));
        // JumpBoot reports success all the same, so a flow may start with it whichever mode the
        // drive is in.
        QCOMPARE(r.boot->restarts(), 0);
    }

    void restartFaults_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QStringList>("failures");
        // The times in these texts are fixed and do not follow the waits that the test sets.
        QTest::newRow("never drops off") << 0 << QStringList{"Step Name:JumpBoot disconnect timeout! 5s"};
        QTest::newRow("never comes back") << 1 << QStringList{"Step Name:JumpBoot reboot timeout 10s!"};
        QTest::newRow("reboot stays in boot") << 2 << QStringList{"Step Name:Reboot reboot timeout 10s!"};
    }

    void restartFaults()
    {
        QFETCH(int, fault);
        QFETCH(QStringList, failures);
        // The last fault concerns the way back, so that drive starts in its boot loader and gets
        // past the jump at once; the other two need a real jump out of the application.
        FlowRig r(1, fault == 2);
        QVERIFY(r.ready());
        // Short only where the wait must run out: a drive that does drop off or come back
        // ends its wait at once, however late a busy machine lets it.
        r.flow->setRestartWaits(fault == 0 ? 400 : 10000, fault == 2 ? 5000 : 800, 20);
        const S_DefaultSteps d;
        // Begin repeats the jump's sub-function, so a flow that gets as far as the reboot sends 3,
        // 3 and 12, and one that fails at the jump a single 3.
        QList<S_StepConfig> steps{d.JumpBoot, d.Begin, d.Reboot};
        if (fault == 0)
            r.boot->setNeverDropOff(true);
        else if (fault == 1)
            r.boot->setNeverReturn(true);
        else
            r.boot->setRebootStaysInBoot(true);
        QVERIFY(r.run(steps));
        QCOMPARE(r.rec.failures(), failures);
        QCOMPARE(r.rec.last(), failures.last());
        // The flow ends at the failing step.
        QCOMPARE(r.bootSubs(), fault == 2 ? QList<int>({3, 3, 12}) : QList<int>({3}));
        QCOMPARE(r.rec.lines.count(QStringLiteral("Step Name:JumpBoot Finished!")), fault == 2 ? 1 : 0);
        // The drive did restart but came back in its boot loader, so the wait for the application
        // ran out with the link working.
        if (fault == 2)
            QCOMPARE(r.node.commu->getCommuState(), int(CommuState_Upgrade));
    }

    void setStepsRefusedWhileRunning()
    {
        FlowRig r(1, true);
        QVERIFY(r.ready());
        // A slow erase keeps the flow busy, so that the second setSteps below arrives while it is
        // still running.
        r.boot->setEraseTimeMs(400);
        const QList<S_StepConfig> first{erase(Core2, 0x100000)};
        QVERIFY(r.flow->setSteps(first));
        // Read before start(), so that waitFinished() also notices a flow which ends before the
        // wait begins.
        const int before = r.rec.finished;
        r.flow->start();
        QVERIFY(r.flow->isRunning());
        QVERIFY(!r.flow->setSteps({S_DefaultSteps().ReadID, S_DefaultSteps().Reboot}));
        QVERIFY(r.waitFinished(before));
        // The refused list must not have changed anything: there is still one step, and it is the
        // erase.
        QCOMPARE(r.flow->stepCount(), 1);
        QCOMPARE(r.flow->getSteps().first().stepName, QStringLiteral("FlashErase"));
        // The refusal lasts only as long as the run; afterwards a list, even an empty one, is
        // accepted again.
        QVERIFY(r.flow->setSteps({}));
    }

    // Tearing the node down ends a flow that is waiting for its drive.
    void teardownEndsAWaitingFlow()
    {
        // Held by pointer so that the test itself decides when the rest of the rig goes, after the
        // flow has been checked.
        auto r = std::make_unique<FlowRig>(1);
        QVERIFY(r->ready());
        r->boot->setNeverReturn(true);
        // The teardown may delete the flow, and a plain pointer could not be tested after that; a
        // QPointer turns null instead.
        QPointer<DeviceWorkFlow> flow = r->flow;
        QVERIFY(flow->setSteps({S_DefaultSteps().JumpBoot, S_DefaultSteps().Begin}));
        flow->start();
        // Waits until the link has lost the drive. From then on the flow is waiting for a return
        // that does not come, which is the state the teardown has to end.
        QTRY_VERIFY(r->node.commu->getCommuState() == CommuState_Unable);
        r->node.master.reset();
        // Either outcome will do, a deleted flow or a finished one; a flow still running after its
        // node's master has gone will not.
        QVERIFY(!flow || flow->isFinished());
        r.reset();
    }
};

QTEST_MAIN(tst_DeviceWorkFlow)
#include "tst_DeviceWorkFlow.moc"
