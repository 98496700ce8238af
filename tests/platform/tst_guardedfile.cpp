// The one guarded open: only regular files within the caller's bound are opened, and a FIFO,
// a device or a folder is refused at once instead of blocking or reading without end.
#include "platform/files/GuardedFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(GuardedFile::Status)

class tst_GuardedFile : public QObject
{
    Q_OBJECT
private slots:
    void refusesWhatIsNoRegularFile_data();
    void refusesWhatIsNoRegularFile();
    void readsHeadOnly();
    void unreadableFile();
    void compiledResource();
};

void tst_GuardedFile::refusesWhatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<GuardedFile::Status>("status");
    using S = GuardedFile::Status;
    QTest::newRow("regular file") << "file" << qint64(100) << S::Ok;
    QTest::newRow("regular file at the bound") << "file" << qint64(11) << S::Ok;
    QTest::newRow("regular file over the bound") << "file" << qint64(10) << S::TooLarge;
    QTest::newRow("link to a regular file") << "linked file" << qint64(100) << S::Ok;
    QTest::newRow("missing") << "missing" << qint64(100) << S::Missing;
    QTest::newRow("dangling link") << "dangling link" << qint64(100) << S::Missing;
    QTest::newRow("FIFO") << "fifo" << qint64(100) << S::NotRegular;
    QTest::newRow("link to a FIFO") << "linked fifo" << qint64(100) << S::NotRegular;
    QTest::newRow("folder") << "folder" << qint64(100) << S::NotRegular;
    QTest::newRow("link to a device") << "device" << qint64(100) << S::NotRegular;
    QTest::newRow("huge sparse file") << "sparse" << qint64(1 << 20) << S::TooLarge;
}

void tst_GuardedFile::refusesWhatIsNoRegularFile()
{
    QFETCH(QString, kind);
    QFETCH(qint64, bound);
    QFETCH(GuardedFile::Status, status);
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("name"));
    const QString target = dir.filePath(QStringLiteral("target"));
    const bool linked = kind.startsWith(QLatin1String("linked")) || kind == QLatin1String("dangling link");
    const QString made = linked ? target : name;
    if (kind.endsWith(QLatin1String("file"))) {
        QFile f(made);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("eleven byte");
    } else if (kind.endsWith(QLatin1String("fifo"))) {
        QCOMPARE(::mkfifo(QFile::encodeName(made).constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(name));
    } else if (kind == QLatin1String("device")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), name));
    } else if (kind == QLatin1String("sparse")) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(qint64(1) << 33));
    }
    if (linked)
        QVERIFY(QFile::link(target, name));

    const GuardedFile::Read read = GuardedFile::read(name, bound);
    QCOMPARE(read.status, status);
    QCOMPARE(read.bytes, status == GuardedFile::Status::Ok ? QByteArray("eleven byte") : QByteArray());
    QFile file;
    qint64 size = -1;
    QCOMPARE(GuardedFile::open(name, bound, file, &size), status);
    QCOMPARE(file.isOpen(), status == GuardedFile::Status::Ok);
    if (status == GuardedFile::Status::Ok) {
        QCOMPARE(size, qint64(11));
        QCOMPARE(file.readAll(), QByteArray("eleven byte"));
    }
}

void tst_GuardedFile::readsHeadOnly()
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("image.bin"));
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(5000, 'x') + "tail");
    f.close();
    const GuardedFile::Read head = GuardedFile::readHead(name, std::numeric_limits<qint64>::max(), 16);
    QVERIFY(head.ok());
    QCOMPARE(head.bytes, QByteArray(16, 'x'));
    QCOMPARE(GuardedFile::readHead(name, 100, 16).status, GuardedFile::Status::TooLarge);
}

void tst_GuardedFile::unreadableFile()
{
    if (::geteuid() == 0)
        QSKIP("root reads any file");
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("secret"));
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QVERIFY(f.setPermissions(QFileDevice::Permissions()));
    QCOMPARE(GuardedFile::read(name, 100).status, GuardedFile::Status::Unreadable);
}

void tst_GuardedFile::compiledResource()
{
    // The icon font is compiled into the platform library.
    Q_INIT_RESOURCE(iconfont);
    const QString font = QStringLiteral(":/iconfont/fa-solid-900.ttf");
    QVERIFY(QFile::exists(font));
    const GuardedFile::Read read = GuardedFile::read(font, 16 << 20);
    QVERIFY(read.ok());
    QCOMPARE(read.bytes.size(), int(QFileInfo(font).size()));
    QCOMPARE(GuardedFile::read(font, 1000).status, GuardedFile::Status::TooLarge);
}

QTEST_GUILESS_MAIN(tst_GuardedFile)
#include "tst_guardedfile.moc"
