// The black box's block decoding, time texts and CSV writing, over blocks made field by field
// the way the drive lays them out.
#include "functions/monitor/alarm/AlarmTime.h"
#include "functions/monitor/blackbox/BlackBoxBlock.h"
#include "functions/monitor/blackbox/BlackBoxCsv.h"
#include "tests/support/SimAlarms.h"

#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Checks the black box conversions without a drive or a window. A block begins as a
// SimBlackBoxBlock with fields set by name; bytesOf splits its 16-bit words into two register
// halves and joins them through fromHalves, and decode turns those bytes into header fields and a
// grid of texts addressed by row, then sample. The CSV tests bypass the decoder and start from a
// QTableWidget. The test class has no members, so its tests share no data; the process-wide file
// size limit and signal handling are put back by the test that changes them.
QByteArray bytesOf(const SimBlackBoxBlock &block)
{
    QList<quint32> first, second;
    const QVector<quint16> w = block.words();
    // Words 0 to 212 form the first half and the rest the second. fromHalves refuses halves of
    // other lengths, so a simulated block with a different word count would yield no bytes and
    // fail in decode.
    for (int k = 0; k < w.size(); ++k)
        (k < 213 ? first : second).append(w.at(k));
    return BlackBoxBlock::fromHalves(first, second);
}

using Setter = std::function<void(SimBlackBoxSample &)>;

} // namespace

// The setter travels through a test data column, which stores its values as QVariant, so the
// function type has to be registered.
Q_DECLARE_METATYPE(Setter)

class tst_BlackBoxBlock : public QObject
{
    Q_OBJECT
private slots:
    // The input counts tenths of a second, and the fraction is cut off, not rounded: 599 gives 59
    // s. For the largest value, 4294967295 tenths are 429496729 s; 119304 hours take 429494400 of
    // them, and the remaining 2329 s are 38 min 49 s.
    void runTime_data()
    {
        QTest::addColumn<quint32>("tenths");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0u << "0h:0m:0s";
        QTest::newRow("59.9 s") << 599u << "0h:0m:59s";
        QTest::newRow("just short of an hour") << 35999u << "0h:59m:59s";
        QTest::newRow("an hour") << 36000u << "1h:0m:0s";
        QTest::newRow("h m s") << 36610u << "1h:1m:1s";
        QTest::newRow("all bits") << 0xFFFFFFFFu << "119304h:38m:49s";
    }
    void runTime()
    {
        QFETCH(quint32, tenths);
        QTEST(alarmRunTimeText(tenths), "text");
    }

    // One field of sample 3, its row and text; maximum speed 3000 and torque 300 so that
    // a swapped scale shows.
    void field_data()
    {
        QTest::addColumn<Setter>("set");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        // Speeds and torques are fractions of a maximum, with 0x01000000 standing for the whole:
        // text = raw * maximum / 2^24. So 0x00800000 gives 1500 of 3000, and 0x02000000 gives
        // 6000, since values above the maximum are not clamped.
        QTest::newRow("speed full scale") << Setter([](auto &s) { s.motorSpeed = 0x01000000; }) << 11 << "3000";
        // 256 * 3000 / 2^24 is about 0.05, which is cut to 0.
        QTest::newRow("speed below one") << Setter([](auto &s) { s.motorSpeed = 0x100; }) << 11 << "0";
        QTest::newRow("position speed") << Setter([](auto &s) { s.positionSpeed = 0x00800000; }) << 12 << "1500";
        QTest::newRow("speed command") << Setter([](auto &s) { s.speedCommand = 0x02000000; }) << 13 << "6000";
        QTest::newRow("torque uses T") << Setter([](auto &s) { s.torqueCommand = 0x01000000; }) << 14 << "300";
        // Currents are signed tenths, so -15 reads -1.5. Zero is written without a decimal.
        QTest::newRow("U current") << Setter([](auto &s) { s.uCurrent = -15; }) << 5 << "-1.5";
        QTest::newRow("W current zero") << Setter([](auto &s) { s.wCurrent = 0; }) << 6 << "0";
        QTest::newRow("W current") << Setter([](auto &s) { s.wCurrent = 1234; }) << 6 << "123.4";
        // Inputs and outputs are shown in binary without leading zeros, zero itself as a single
        // digit.
        QTest::newRow("inputs 0") << Setter([](auto &s) { s.inputs = 0; }) << 16 << "0";
        QTest::newRow("inputs 5") << Setter([](auto &s) { s.inputs = 5; }) << 16 << "101";
        QTest::newRow("outputs") << Setter([](auto &s) { s.outputs = 0x80000000u; }) << 17
                                 << "10000000000000000000000000000000";
        // These words are shown in upper-case hexadecimal without padding, so 0x0108 reads 0x108.
        QTest::newRow("status 0") << Setter([](auto &s) { s.statusWord = 0; }) << 20 << "0x0";
        QTest::newRow("status") << Setter([](auto &s) { s.statusWord = 0x1237; }) << 20 << "0x1237";
        QTest::newRow("control") << Setter([](auto &s) { s.controlWord = 0xabcd; }) << 21 << "0xABCD";
        QTest::newRow("modes") << Setter([](auto &s) { s.modes = 0x0108; }) << 22 << "0x108";
        QTest::newRow("ECAT state") << Setter([](auto &s) { s.ecatState = 8; }) << 29 << "0x8";
        QTest::newRow("ECAT link") << Setter([](auto &s) { s.ecatLink = 0xFF; }) << 30 << "0xFF";
        QTest::newRow("ECAT invalid") << Setter([](auto &s) { s.ecatInvalid = 200; }) << 27 << "200";
        QTest::newRow("ECAT errors") << Setter([](auto &s) { s.ecatErrors = 7; }) << 28 << "7";
        // -70000 does not fit 16 signed bits, so this row fails if the field is read as a single
        // word.
        QTest::newRow("q current after encoder data") << Setter([](auto &s) { s.qCurrent = -70000; }) << 10
                                                       << "-70000";
        QTest::newRow("multi-turn") << Setter([](auto &s) { s.multiTurn = -3; }) << 19 << "-3";
        QTest::newRow("single turn") << Setter([](auto &s) { s.singleTurn = 1048575; }) << 18 << "1048575";
        QTest::newRow("position error") << Setter([](auto &s) { s.positionError = -2; }) << 15 << "-2";
        QTest::newRow("drive temperature") << Setter([](auto &s) { s.driveTemp = -5; }) << 3 << "-5";
        QTest::newRow("encoder temperature") << Setter([](auto &s) { s.encoderTemp = 41; }) << 4 << "41";
        QTest::newRow("overload") << Setter([](auto &s) { s.overload = 65535; }) << 0 << "65535";
        QTest::newRow("regeneration") << Setter([](auto &s) { s.regeneration = 12; }) << 1 << "12";
        QTest::newRow("bus voltage") << Setter([](auto &s) { s.busVoltage = 311; }) << 2 << "311";
        QTest::newRow("encoder errors") << Setter([](auto &s) { s.encoderErrors = 3; }) << 7 << "3";
        QTest::newRow("second encoder errors") << Setter([](auto &s) { s.encoder2Errors = 4; }) << 8 << "4";
        QTest::newRow("d command") << Setter([](auto &s) { s.dCommand = -32768; }) << 9 << "-32768";
        QTest::newRow("target torque") << Setter([](auto &s) { s.targetTorque = -100; }) << 23 << "-100";
        // The lowest 32-bit value is built by subtraction because 2147483648 does not fit an int
        // literal.
        QTest::newRow("actual position") << Setter([](auto &s) { s.actualPosition = -2147483647 - 1; }) << 24
                                         << "-2147483648";
        QTest::newRow("target position") << Setter([](auto &s) { s.targetPosition = 99; }) << 25 << "99";
        QTest::newRow("target speed") << Setter([](auto &s) { s.targetSpeed = -1; }) << 26 << "-1";
    }
    void field()
    {
        QFETCH(Setter, set);
        QFETCH(int, row);
        QFETCH(QString, text);
        // Only one sample is changed and the others keep their defaults, so a wrong offset or
        // stride in the decoder shows up either as a missing text or as a neighbour that is no
        // longer zero.
        SimBlackBoxBlock block;
        set(block.samples[3]);
        BlackBoxBlock out;
        QVERIFY(BlackBoxBlock::decode(bytesOf(block), 3000, 300, &out));
        QCOMPARE(out.cells.size(), BlackBoxBlock::Rows);
        QCOMPARE(out.cells.at(row).size(), BlackBoxBlock::Samples);
        QCOMPARE(out.cells.at(row).at(3), text);
        // The neighbours hold zeros.
        QVERIFY(out.cells.at(row).at(2) == "0" || out.cells.at(row).at(2) == "0x0");
        QVERIFY(out.cells.at(row).at(4) == "0" || out.cells.at(row).at(4) == "0x0");
    }

    // A maximum below 256 still has to scale: 0x00100000 is a sixteenth of full scale, and 255 /
    // 16 = 15.94 is cut to 15. Dividing the maximum by 2^24 first in integers would give 0.
    void speedScaleSmallMaximum()
    {
        SimBlackBoxBlock block;
        block.samples[0].motorSpeed = 0x00100000;
        BlackBoxBlock out;
        QVERIFY(BlackBoxBlock::decode(bytesOf(block), 255, 1, &out));
        QCOMPARE(out.cells.at(11).at(0), QStringLiteral("15"));
    }

    void header()
    {
        SimBlackBoxBlock block;
        block.runMode = 2;
        block.alarmCode = 0x7A0;
        // The two 16-bit halves of the stamp differ, so a swapped word order would be noticed.
        block.timeStamp = 0x12345678;
        BlackBoxBlock out;
        QVERIFY(BlackBoxBlock::decode(bytesOf(block), 1, 1, &out));
        QCOMPARE(out.runMode, quint16(2));
        QCOMPARE(out.alarmCode, quint16(0x7A0));
        QCOMPARE(out.timeStamp, 0x12345678u);
    }

    // Every bit set: the scale is taken wide enough not to wrap.
    void allOnes()
    {
        const QByteArray bytes(BlackBoxBlock::Bytes, char(0xFF));
        BlackBoxBlock out;
        QVERIFY(BlackBoxBlock::decode(bytes, 65535, 65535, &out));
        for (int j = 0; j < 10; ++j) {
            // The raw value counts as unsigned: 4294967295 * 65535 / 2^24 is just under 16776960
            // and is cut to 16776959. The product needs 48 bits, so 32-bit arithmetic would give
            // another text.
            QCOMPARE(out.cells.at(11).at(j), QStringLiteral("16776959"));
            QCOMPARE(out.cells.at(14).at(j), QStringLiteral("16776959"));
            // The current is a signed 16-bit field, so all bits set mean -1, a tenth below zero.
            QCOMPARE(out.cells.at(5).at(j), QStringLiteral("-0.1"));
            QCOMPARE(out.cells.at(20).at(j), QStringLiteral("0xFFFF"));
            QCOMPARE(out.cells.at(16).at(j), QString(32, QLatin1Char('1')));
        }
        QCOMPARE(out.timeStamp, 0xFFFFFFFFu);
    }

    void wrongSizes()
    {
        BlackBoxBlock out;
        // A marker that shows a refused decode leaves the caller's block untouched.
        out.alarmCode = 0x55;
        // One byte short, one byte long and empty are all refused; 213 words per half make 852
        // bytes.
        QVERIFY(!BlackBoxBlock::decode(QByteArray(851, '\0'), 1, 1, &out));
        QVERIFY(!BlackBoxBlock::decode(QByteArray(853, '\0'), 1, 1, &out));
        QVERIFY(!BlackBoxBlock::decode(QByteArray(), 1, 1, &out));
        QCOMPARE(out.alarmCode, quint16(0x55));
        QVERIFY(out.cells.isEmpty());
        QList<quint32> half;
        for (int i = 0; i < 213; ++i)
            half << quint32(i);
        QCOMPARE(BlackBoxBlock::fromHalves(half, half).size(), BlackBoxBlock::Bytes);
        QVERIFY(BlackBoxBlock::fromHalves(half, half.mid(1)).isEmpty());
        QVERIFY(BlackBoxBlock::fromHalves(QList<quint32>(), half).isEmpty());
        // Only the low 16 bits of each value count, low byte first.
        QList<quint32> wide = half;
        wide[0] = 0xABCD1234;
        const QByteArray b = BlackBoxBlock::fromHalves(wide, half);
        QCOMPARE(quint8(b.at(0)), quint8(0x34));
        QCOMPARE(quint8(b.at(1)), quint8(0x12));
    }

    // Header, titles with line breaks turned to blanks, a missing cell, every line ending in a comma.
    void csv()
    {
        // Cell (1, 0) gets no item, so the writer has to cope with a null item and leave the field
        // empty. The corner above the row titles is written as a single blank.
        QTableWidget table(2, 2);
        table.setHorizontalHeaderLabels({"1", "2"});
        table.setVerticalHeaderLabels({"a\nb", "c"});
        table.setItem(0, 0, new QTableWidgetItem("x\ny"));
        table.setItem(0, 1, new QTableWidgetItem("中"));
        table.setItem(1, 1, new QTableWidgetItem("-1.5"));
        QTemporaryDir dir;
        const QString path = dir.filePath("out.csv");
        QVERIFY(BlackBoxCsv::write(path, &table));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray(" ,1,2,\na b,x y,中,\nc,,-1.5,\n"));
    }

    // A write that fails half-way leaves the old file as it was; a target that cannot be
    // created fails.
    void csvFailureKeepsOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("old.csv");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        // 2000 cells of at least seven characters come to far more than the limit set below, so
        // the write is certain to hit it.
        QTableWidget table(200, 10);
        for (int r = 0; r < 200; ++r)
            for (int c = 0; c < 10; ++c)
                table.setItem(r, c, new QTableWidgetItem(QStringLiteral("value %1").arg(r * c)));
        // Files may not grow past 64 bytes while the write runs.
        rlimit before{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
        // Passing the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
        // the write call return an error that the writer can report.
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
        // without privileges.
        small.rlim_cur = 64;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool written = BlackBoxCsv::write(path, &table);
        // Limit and handler are restored before the result is checked, because a failing QVERIFY
        // returns at once and would leave them in force for later tests.
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previous);
        QVERIFY(!written);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
        QVERIFY(!BlackBoxCsv::write(dir.filePath("missing/dir/x.csv"), &table));
    }
};

QTEST_MAIN(tst_BlackBoxBlock)
#include "tst_BlackBoxBlock.moc"
