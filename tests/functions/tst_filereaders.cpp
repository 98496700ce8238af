// Every reader of a file the user or a folder names goes through the one guarded open: a FIFO
// (which used to block the reader for ever), a device, a folder or a file larger than the
// reader's bound is refused at once, and nothing is read from it. A whole record with bytes
// after it is refused by every reader alike.
#include "device/model/DeviceModel.h"
#include "devicelib/download/DownloadFileReader.h"
#include "devicelib/download/MotorParamFile.h"
#include "functions/compensation/poscor/PosCorTable.h"
#include "oscilloscope/files/OscFiles.h"
#include "oscilloscope/model/OscSettingFile.h"
#include "oscilloscope/model/SampleRing.h"

#include <QDataStream>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <sys/stat.h>

namespace {

using Reader = std::function<bool(const QString &path)>; // true: the file was taken

// Reduces a reader to one yes or no, so that refusedAtOnce() can put unlike readers through the
// same cases.
struct NamedReader
{
    const char *name;
    // The test writes a file of bound + 1 bytes, for the motor file 65536 + 1 = 65537. Where the
    // number is spelled out here and not taken from a constant, it has to be changed along with
    // the reader's own limit, or the row no longer tests the exact edge.
    qint64 bound; // the largest file the reader opens
    Reader read;
};

// Called once to name the rows and again for each row run, which picks its reader by index. The
// list must therefore come out in the same order on every call.
QList<NamedReader> readers()
{
    // Each lambda turns its reader's own way of reporting into true for taken: an empty result
    // from readParamFile(), ok() from readDownloadFile(), a plain bool from the rest.
    return {
        {"parameter file", 64 * 1024 * 1024,
         [](const QString &p) {
             JSON_PN_PARAM_FILE f;
             return DeviceModel::readParamFile(p, f).isEmpty();
         }},
        {"position compensation file", S_PosCorTable::FileSize,
         [](const QString &p) {
             S_PosCorTable t;
             return PosCorFile::load(p, &t);
         }},
        {"oscilloscope project", kOscFileMaxBytes,
         [](const QString &p) {
             S_OscProject project;
             return readOscProjectFile(p, project, true);
         }},
        {"oscilloscope setting", kOscSettingFileMaxBytes,
         [](const QString &p) {
             S_OscSetting s;
             return readOscSettingFile(p, s);
         }},
        {"firmware image", 16 << 20, [](const QString &p) { return readDownloadFile(p, E_DownloadFile::CoreFirmware).ok(); }},
        {"motor file", 64 << 10, [](const QString &p) { return readDownloadFile(p, E_DownloadFile::MotorIni).ok(); }},
        {"step list", 1 << 20, [](const QString &p) { return readDownloadFile(p, E_DownloadFile::StepXml).ok(); }},
    };
}

// Adds to NamedReader a way to make a valid record, so that a refusal can be put down to the bytes
// added after it.
struct RecordReader
{
    const char *name;
    qint64 bound;
    std::function<QByteArray()> record; // one whole record as its writer writes it
    Reader read;
};

template<typename T>
QByteArray streamed(const T &value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pins the stream format, so the bytes don't change with the default of the Qt the test is
    // built with.
    out.setVersion(QDataStream::Qt_5_15);
    out << value;
    return bytes;
}

// With receives, the project holds one entry under key 0 whose first ring has ten samples, from
// (0, 0.0) to (9, 18.0). Without them it is a default project.
S_OscProject sampleProject(bool withReceives)
{
    S_OscProject project;
    if (withReceives) {
        QSharedPointer<S_OscReceive> r(new S_OscReceive(64));
        for (int i = 0; i < 10; ++i)
            r->valueRings.at(0)->push(i, 2.0 * i);
        project.receives.insert(0, r);
    }
    return project;
}

// Indexed across calls like readers(), so its order must be stable too. One kind of file may
// appear more than once, with a different writer or read mode.
QList<RecordReader> recordReaders()
{
    return {
        {"parameter file", 64 * 1024 * 1024,
         [] {
             JSON_PN_PARAM_FILE f;
             // A fixed time and not the current one keeps the record the same on every run.
             f.saveTime = QStringLiteral("2026-01-02 03:04:05");
             f.cellList = {JSON_PN_CELL{0x100, {1, 2}}, JSON_PN_CELL{0x101, {3, 4}}};
             return streamed(f);
         },
         [](const QString &p) {
             JSON_PN_PARAM_FILE f;
             return DeviceModel::readParamFile(p, f).isEmpty();
         }},
        {"position compensation file", S_PosCorTable::FileSize, [] { return PosCorFile::encode(S_PosCorTable()); },
         [](const QString &p) {
             S_PosCorTable t;
             return PosCorFile::load(p, &t);
         }},
        {"oscilloscope recording", kOscFileMaxBytes, [] { return encodeOscProject(sampleProject(true), true); },
         [](const QString &p) {
             S_OscProject project;
             return readOscProjectFile(p, project, true);
         }},
        {"oscilloscope project", kOscFileMaxBytes, [] { return encodeOscProject(sampleProject(false), false); },
         [](const QString &p) {
             S_OscProject project;
             return readOscProjectFile(p, project, false);
         }},
        // A recording and a project begin alike: a recording opens as a project, its rings passed over.
        {"oscilloscope recording opened as a project", kOscFileMaxBytes,
         [] { return encodeOscProject(sampleProject(true), true); },
         [](const QString &p) {
             S_OscProject project;
             return readOscProjectFile(p, project, false);
         }},
        {"oscilloscope setting", kOscSettingFileMaxBytes, [] { return streamed(S_OscSetting()); },
         [](const QString &p) {
             S_OscSetting s;
             return readOscSettingFile(p, s);
         }},
        {"motor file", 64 << 10,
         [] {
             S_MotorParamFile f;
             f.image = QByteArray(MotorParamImageSize, '\0');
             f.phaseResistance = 120;
             QByteArray text;
             // An empty result from buildMotorParamIni() means success. On failure an empty array
             // goes back, which the test stops at before it writes a file.
             return buildMotorParamIni(f, text).isEmpty() ? text : QByteArray();
         },
         [](const QString &p) {
             const S_DownloadFileRead read = readDownloadFile(p, E_DownloadFile::MotorIni);
             S_MotorParamFile f;
             // Taken means here that both the read and the parse succeed, so either step may
             // refuse the added bytes. The motor entry in readers() looks at the read alone.
             return read.ok() && parseMotorParamIni(f, read.bytes).isEmpty();
         }},
    };
}

} // namespace

class tst_FileReaders : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with the one of the same name plus _data, and runs it once for each row
    // that one adds.
    void refusedAtOnce_data();
    void refusedAtOnce();
    void bytesAfterTheRecordAreRefused_data();
    void bytesAfterTheRecordAreRefused();
};

void tst_FileReaders::refusedAtOnce_data()
{
    QTest::addColumn<int>("reader");
    QTest::addColumn<QString>("kind");
    const QList<NamedReader> all = readers();
    for (int i = 0; i < all.size(); ++i) {
        // Seven readers by five kinds give 35 rows. The kind strings are compared again in
        // refusedAtOnce(), where one that matches no branch is treated as the oversized file, so a
        // new kind needs its own branch there.
        for (const char *kind : {"FIFO", "link to a FIFO", "link to a device", "folder", "one byte over the bound"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(all.at(i).name), QLatin1String(kind))))
                << i << QString::fromLatin1(kind);
    }
}

void tst_FileReaders::refusedAtOnce()
{
    QFETCH(int, reader);
    QFETCH(QString, kind);
    const NamedReader r = readers().at(reader);
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("chosen"));
    const QString target = dir.filePath(QStringLiteral("target"));
    if (kind == QLatin1String("FIFO")) {
        // Opening a FIFO for reading normally waits for a writer, and none ever comes here. A
        // reader that opened it plainly would hang in this test and not return false.
        QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    } else if (kind == QLatin1String("link to a FIFO")) {
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        QVERIFY(QFile::link(target, name));
    } else if (kind == QLatin1String("link to a device")) {
        // Unlike a FIFO, this device opens without waiting and reads as empty, so it covers a file
        // that isn't regular but doesn't block.
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), name));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(name));
    } else {
        QFile f(name); // sparse
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Growing the file without writing data keeps even the 64 MiB + 1 case cheap on disk. The
        // file is closed at the end of this branch, before the reader opens it.
        QVERIFY(f.resize(r.bound + 1));
    }
    QVERIFY(!r.read(name));
    // Nothing was written through the name either.
    QVERIFY(QFileInfo::exists(name) || QFileInfo(name).isSymLink());
}

void tst_FileReaders::bytesAfterTheRecordAreRefused_data()
{
    QTest::addColumn<int>("reader");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("taken");
    const QList<RecordReader> all = recordReaders();
    for (int i = 0; i < all.size(); ++i) {
        const QString name = QLatin1String(all.at(i).name);
        // The control row: if the bare record were refused, the three refusals below would prove
        // nothing. Its null string matches no branch in the test, so nothing is added.
        QTest::newRow(qPrintable(name + QStringLiteral(", the record alone"))) << i << QString() << true;
        QTest::newRow(qPrintable(name + QStringLiteral(", 200000 bytes of junk after it"))) << i << "junk" << false;
        QTest::newRow(qPrintable(name + QStringLiteral(", one zero byte after it"))) << i << "zero" << false;
        QTest::newRow(qPrintable(name + QStringLiteral(", zeros up to the bound after it"))) << i << "zeros" << false;
    }
}

// A scope recording or project with junk after it used to be taken as if the junk were not there.
void tst_FileReaders::bytesAfterTheRecordAreRefused()
{
    QFETCH(int, reader);
    QFETCH(QString, after);
    QFETCH(bool, taken);
    const RecordReader r = recordReaders().at(reader);
    const QByteArray record = r.record();
    // An empty record would leave only the added bytes in the file, and a refusal would then say
    // nothing about a tail.
    QVERIFY(!record.isEmpty());
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("chosen"));
    {
        // The inner block closes the file, and so flushes it, before the reader opens it by name.
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(record), qint64(record.size()));
        if (after == QLatin1String("junk")) {
            QByteArray junk(200000, '\0');
            // The fixed seed gives the same junk on every run, so a failure can be repeated. For
            // the motor file 200000 bytes also go past its bound of 65536; the single zero byte is
            // the smallest tail.
            QRandomGenerator gen(20260102);
            for (char &c : junk)
                c = char(gen.bounded(256));
            QCOMPARE(f.write(junk), qint64(junk.size()));
        } else if (after == QLatin1String("zero")) {
            QVERIFY(f.putChar('\0'));
        } else if (after == QLatin1String("zeros")) {
            // A record that already fills the bound would get no tail from resizing to the bound,
            // so the size is at least one byte more than the record. With a bound of 65536 and a
            // record of 1000 bytes the file grows to 65536; with both at 65536 it becomes 65537.
            QVERIFY(f.resize(qMax(r.bound, qint64(record.size()) + 1))); // sparse
        }
    }
    QCOMPARE(r.read(name), taken);
}

QTEST_MAIN(tst_FileReaders)
#include "tst_filereaders.moc"
