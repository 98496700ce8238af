// Every reader of a file the user or a folder names goes through the one guarded open: a FIFO
// (which used to block the reader for ever), a device, a folder or a file larger than the
// reader's bound is refused at once, and nothing is read from it.
#include "device/model/DeviceModel.h"
#include "devicelib/download/DownloadFileReader.h"
#include "functions/compensation/poscor/PosCorTable.h"
#include "oscilloscope/files/OscFiles.h"
#include "oscilloscope/model/OscSettingFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <sys/stat.h>

namespace {

using Reader = std::function<bool(const QString &path)>; // true: the file was taken

struct NamedReader
{
    const char *name;
    qint64 bound; // the largest file the reader opens
    Reader read;
};

QList<NamedReader> readers()
{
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

} // namespace

class tst_FileReaders : public QObject
{
    Q_OBJECT
private slots:
    void refusedAtOnce_data();
    void refusedAtOnce();
};

void tst_FileReaders::refusedAtOnce_data()
{
    QTest::addColumn<int>("reader");
    QTest::addColumn<QString>("kind");
    const QList<NamedReader> all = readers();
    for (int i = 0; i < all.size(); ++i) {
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
        QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    } else if (kind == QLatin1String("link to a FIFO")) {
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        QVERIFY(QFile::link(target, name));
    } else if (kind == QLatin1String("link to a device")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), name));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(name));
    } else {
        QFile f(name); // sparse
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(r.bound + 1));
    }
    QVERIFY(!r.read(name));
    // Nothing was written through the name either.
    QVERIFY(QFileInfo::exists(name) || QFileInfo(name).isSymLink());
}

QTEST_MAIN(tst_FileReaders)
#include "tst_filereaders.moc"
