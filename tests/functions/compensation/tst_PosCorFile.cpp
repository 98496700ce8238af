// The ".zkposcor" codec and file checks: exact bytes, and every malformed file refused
// without touching the table.
#include "functions/compensation/poscor/PosCorTable.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>

namespace {

// Builds the expected words without the codec under test. The shift falls from 24 to 0, so the
// high byte comes first: 0x01020304 becomes 01 02 03 04.
QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (24 - 8 * i)) & 0xFF);
    return b;
}

// Every row gets its own position and the values alternate in sign, so a shifted or swapped entry
// changes the result: row 3 holds -47000 and -21.
S_PosCorTable sample()
{
    S_PosCorTable t;
    t.tableLen = 42;
    for (int k = 0; k < S_PosCorTable::RowCount; ++k) {
        t.posList[k] = k * 1000 - 50000;
        t.corList[k] = (k % 2 ? -1 : 1) * k * 7;
    }
    // The int limits replace the computed 882 and -50000, so both ends of the 32-bit range have to
    // survive encoding.
    t.corList[126] = std::numeric_limits<int>::min();
    t.posList[0] = std::numeric_limits<int>::max();
    return t;
}

// True only when the open works and the whole array is written; an empty array counts, since 0
// bytes written equals its size, and leaves an empty file. The QFile closes on return, so callers
// can load the path straight away.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

class tst_PosCorFile : public QObject
{
    Q_OBJECT
private slots:
    void clearedTableBytes();
    void negativeValuesBytes();
    void roundTrip();
    void truncatedAtEveryOffset();
    void wrongCounts_data();
    void wrongCounts();
    void longerFileRefused();
    void hostileFiles_data();
    void hostileFiles();
    void saveFailureKeepsOldFile();
    void toListOrder();
};

void tst_PosCorFile::clearedTableBytes()
{
    S_PosCorTable t;
    t.tableLen = 0;
    const QByteArray b = PosCorFile::encode(t);
    // The layout in bytes: length at 0, position count at 4, positions from 8, value count at 516,
    // values from 520. That makes 4 + 4 + 508 + 4 + 508 = 1028. Only the length is set above, so a
    // default table must already hold zeros in both lists.
    QByteArray expected = be32(0) + be32(127) + QByteArray(508, '\0') + be32(127) + QByteArray(508, '\0');
    QCOMPARE(b.size(), 1028);
    QCOMPARE(b, expected);
}

void tst_PosCorFile::negativeValuesBytes()
{
    S_PosCorTable t;
    t.tableLen = -1;
    t.posList[0] = -2;
    t.posList[126] = 0x01020304;
    t.corList[1] = -65536;
    const QByteArray b = PosCorFile::encode(t);
    QCOMPARE(b.mid(0, 4), be32(0xFFFFFFFF));
    QCOMPARE(b.mid(4, 4), be32(127));
    QCOMPARE(b.mid(8, 4), be32(0xFFFFFFFE));
    // 8 + 4 * 126 = 512 is the last position word; the value count follows it at 516.
    QCOMPARE(b.mid(8 + 4 * 126, 4), be32(0x01020304));
    QCOMPARE(b.mid(8 + 508, 4), be32(127));
    // The values start at 520, so 524 is corList[1]. In two's complement -65536 is 0xFFFF0000.
    QCOMPARE(b.mid(12 + 508 + 4, 4), be32(0xFFFF0000));
}

void tst_PosCorFile::roundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.zkposcor");
    const S_PosCorTable t = sample();
    QVERIFY(PosCorFile::save(path, t));
    QCOMPARE(QFileInfo(path).size(), qint64(1028));
    S_PosCorTable back;
    // A length other than the saved 42, so a load that skipped this field would fail the
    // comparison.
    back.tableLen = 5;
    QVERIFY(PosCorFile::load(path, &back));
    QVERIFY(back == t);
}

void tst_PosCorFile::truncatedAtEveryOffset()
{
    const QByteArray full = PosCorFile::encode(sample());
    const S_PosCorTable untouched;
    // Covers each proper prefix, from 0 to 1027 bytes. The target is new on every pass, so a
    // partial decode shows up at the very length that caused it, which the failure message names.
    for (int n = 0; n < full.size(); ++n) {
        S_PosCorTable out;
        QVERIFY2(!PosCorFile::decode(full.left(n), &out), qPrintable(QString::number(n)));
        QVERIFY(out == untouched);
    }
    // The uncut bytes do decode, so the refusals above come from the missing tail and not from the
    // sample.
    S_PosCorTable out;
    QVERIFY(PosCorFile::decode(full, &out));
}

void tst_PosCorFile::wrongCounts_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<quint32>("count");
    // Offsets 4 and 516 are the two count fields. 126 and 128 miss the right count by one either
    // way, and 0xFFFFFFFF would be -1 if taken as signed.
    QTest::newRow("positions 0") << 4 << 0u;
    QTest::newRow("positions 126") << 4 << 126u;
    QTest::newRow("positions 128") << 4 << 128u;
    QTest::newRow("positions max") << 4 << 0xFFFFFFFFu;
    QTest::newRow("values 0") << 516 << 0u;
    QTest::newRow("values 126") << 516 << 126u;
    QTest::newRow("values 128") << 516 << 128u;
    QTest::newRow("values max") << 516 << 0xFFFFFFFFu;
}

void tst_PosCorFile::wrongCounts()
{
    QFETCH(int, offset);
    QFETCH(quint32, count);
    QByteArray b = PosCorFile::encode(sample());
    QCOMPARE(b.mid(offset, 4), be32(127)); // the field the row changes
    // Four bytes replace four, so the size stays 1028 and the count alone is wrong.
    b.replace(offset, 4, be32(count));
    S_PosCorTable out;
    QVERIFY(!PosCorFile::decode(b, &out));
    QVERIFY(out == S_PosCorTable());

    // The same bytes again through a real file, so load() has to refuse what decode() refuses. The
    // target is still the default table from the check above.
    QTemporaryDir dir;
    const QString path = dir.filePath("c.zkposcor");
    QVERIFY(writeBytes(path, b));
    QVERIFY(!PosCorFile::load(path, &out));
    QVERIFY(out == S_PosCorTable());
}

void tst_PosCorFile::longerFileRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("long.zkposcor");
    QVERIFY(writeBytes(path, PosCorFile::encode(sample()) + QByteArray(1, '\0')));
    S_PosCorTable out;
    QVERIFY(!PosCorFile::load(path, &out));
    QVERIFY(out == S_PosCorTable());
}

void tst_PosCorFile::hostileFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("directory") << "directory";
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("sparse 2 GB") << "sparse";
    QTest::newRow("empty") << "empty";
}

void tst_PosCorFile::hostileFiles()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path = dir.filePath("x.zkposcor");
    if (kind == "directory") {
        QVERIFY(QDir(dir.path()).mkdir("x.zkposcor"));
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "sparse") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The shift is done in qint64 because 2 << 30 is 2147483648, one more than a 32-bit int
        // holds. The "missing" row has no branch here: its path is simply never created.
        QVERIFY(f.resize(qint64(2) << 30));
    } else if (kind == "empty") {
        QVERIFY(writeBytes(path, QByteArray()));
    }
    // A FIFO opened for reading would wait for a writer for ever: returning at all shows it was
    // refused before the open.
    S_PosCorTable out;
    QVERIFY(!PosCorFile::load(path, &out));
    QVERIFY(out == S_PosCorTable());
}

void tst_PosCorFile::saveFailureKeepsOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.zkposcor");
    const QByteArray old = PosCorFile::encode(sample());
    QVERIFY(writeBytes(path, old));
    // A path whose folder does not exist, and a directory as the target, both fail.
    QVERIFY(!PosCorFile::save(dir.filePath("no/such/folder/t.zkposcor"), S_PosCorTable()));
    QVERIFY(QDir(dir.path()).mkdir("isdir"));
    QVERIFY(!PosCorFile::save(dir.filePath("isdir"), S_PosCorTable()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), old);
}

void tst_PosCorFile::toListOrder()
{
    const S_PosCorTable t = sample();
    const QList<int> l = t.toList();
    // One length plus 127 pairs gives 255. Position and value alternate, so row k sits at 1 + 2k
    // and 2 + 2k, and row 126 at 253 and 254.
    QCOMPARE(l.size(), 255);
    QCOMPARE(l.at(0), 42);
    QCOMPARE(l.at(1), t.posList.at(0));
    QCOMPARE(l.at(2), t.corList.at(0));
    QCOMPARE(l.at(253), t.posList.at(126));
    QCOMPARE(l.at(254), t.corList.at(126));
    S_PosCorTable back;
    QVERIFY(back.fromList(l));
    QVERIFY(back == t);
    // Dropping the first entry leaves 254, which must be refused with the earlier contents intact.
    QVERIFY(!back.fromList(l.mid(1)));
    QVERIFY(back == t);
}

QTEST_GUILESS_MAIN(tst_PosCorFile)
#include "tst_PosCorFile.moc"
