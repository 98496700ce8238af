// The one guarded open: only regular files within the caller's bound are opened, and a FIFO,
// a device or a folder is refused at once instead of blocking or reading without end. The one
// guarded save: only onto a regular or new file, never replacing or writing into anything else.
#include "platform/files/GuardedFile.h"
#include "tests/support/FullDisk.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

// Qt Test keeps each column value in a QVariant, so the enum has to be a known metatype before
// addColumn and QFETCH below can use it.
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
    void savesOnlyOntoRegularFiles_data();
    void savesOnlyOntoRegularFiles();
    void saveStreamsThroughTheOpenedFile();
    void saveThatCannotReachTheDiskFails_data();
    void saveThatCannotReachTheDiskFails();
};

// The kind string drives the set-up in the test function by its prefix and suffix, so a new row
// has to fit those patterns or get a branch of its own. A row that matches no branch creates
// nothing, which is what "missing" relies on.
void tst_GuardedFile::refusesWhatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<GuardedFile::Status>("status");
    using S = GuardedFile::Status;
    QTest::newRow("regular file") << "file" << qint64(100) << S::Ok;
    // The content is 11 bytes long, so this row and the next fix the bound as inclusive: 11 bytes
    // against a bound of 11 pass, against 10 they are too large.
    QTest::newRow("regular file at the bound") << "file" << qint64(11) << S::Ok;
    QTest::newRow("regular file over the bound") << "file" << qint64(10) << S::TooLarge;
    QTest::newRow("link to a regular file") << "linked file" << qint64(100) << S::Ok;
    QTest::newRow("missing") << "missing" << qint64(100) << S::Missing;
    QTest::newRow("dangling link") << "dangling link" << qint64(100) << S::Missing;
    QTest::newRow("FIFO") << "fifo" << qint64(100) << S::NotRegular;
    QTest::newRow("link to a FIFO") << "linked fifo" << qint64(100) << S::NotRegular;
    QTest::newRow("folder") << "folder" << qint64(100) << S::NotRegular;
    QTest::newRow("link to a device") << "device" << qint64(100) << S::NotRegular;
    // The bound here is 1 MiB while the file claims 8 GiB, so the refusal has to come from the
    // size and not from reading up to the end.
    QTest::newRow("huge sparse file") << "sparse" << qint64(1 << 20) << S::TooLarge;
    // Refused like the other names that hold no file (it used to read as merely unreadable).
    QTest::newRow("loop of links") << "loop" << qint64(100) << S::NotRegular;
}

// Builds the named kind of object in a fresh folder, then puts the same name through read() and
// open(), which must agree on the status. A guard that opened the FIFO rows in the ordinary
// blocking way would hang here, since no process ever opens the other end for writing.
void tst_GuardedFile::refusesWhatIsNoRegularFile()
{
    QFETCH(QString, kind);
    QFETCH(qint64, bound);
    QFETCH(GuardedFile::Status, status);
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("name"));
    const QString target = dir.filePath(QStringLiteral("target"));
    // A dangling link counts as linked so that the link itself is made below. Its kind ends in
    // neither "file" nor "fifo", so nothing is created at the target and the link points nowhere.
    const bool linked = kind.startsWith(QLatin1String("linked")) || kind == QLatin1String("dangling link");
    const QString made = linked ? target : name;
    // Matches both "file" and "linked file"; made has already chosen whether the bytes go to the
    // name itself or to the target behind the link.
    if (kind.endsWith(QLatin1String("file"))) {
        QFile f(made);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("eleven byte");
    } else if (kind.endsWith(QLatin1String("fifo"))) {
        QCOMPARE(::mkfifo(QFile::encodeName(made).constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(name));
    } else if (kind == QLatin1String("device")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), name)); // read only: nothing saves here
    } else if (kind == QLatin1String("sparse")) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Sets the length to 2^33 bytes without writing them, so a file system with sparse files
        // gives it next to no blocks.
        QVERIFY(f.resize(qint64(1) << 33));
    } else if (kind == QLatin1String("loop")) {
        // The first link dangles until the second one closes the circle: name leads to target and
        // target leads back to name.
        QVERIFY(QFile::link(target, name));
        QVERIFY(QFile::link(name, target));
    }
    if (linked)
        QVERIFY(QFile::link(target, name));

    const GuardedFile::Read read = GuardedFile::read(name, bound);
    QCOMPARE(read.status, status);
    // A refusal must hand out no bytes at all, not even the part that would have fitted the bound.
    QCOMPARE(read.bytes, status == GuardedFile::Status::Ok ? QByteArray("eleven byte") : QByteArray());
    QFile file;
    // Starts at a value no file size can have, so the later comparison with 11 shows that open()
    // really filled it in.
    qint64 size = -1;
    QCOMPARE(GuardedFile::open(name, bound, file, &size), status);
    QCOMPARE(file.isOpen(), status == GuardedFile::Status::Ok);
    if (status == GuardedFile::Status::Ok) {
        QCOMPARE(size, qint64(11));
        QCOMPARE(file.readAll(), QByteArray("eleven byte"));
    }
}

// The bound is measured against the whole file and not against the head asked for. The file has
// 5004 bytes: with no practical bound 16 of them come back, while a bound of 100 refuses it
// although 16 bytes would fit.
void tst_GuardedFile::readsHeadOnly()
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("image.bin"));
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(5000, 'x') + "tail");
    // QFile buffers its writes, so the file has to be closed before readHead looks at its size and
    // content by name.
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
    // An empty permission set takes away every right, the owner's too. The file can still be
    // removed with the temporary folder, because that depends on the folder's rights.
    QVERIFY(f.setPermissions(QFileDevice::Permissions()));
    QCOMPARE(GuardedFile::read(name, 100).status, GuardedFile::Status::Unreadable);
}

// Paths into the resource system have no file descriptor or file type on disk, yet they must pass
// through the same call and obey the same bound: 16 MiB lets the font through, 1000 bytes refuses
// it.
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

// The statuses differ from the reading table where a save may create something: a dangling link is
// missing to a reader but accepted here, since the save creates its target. A folder that does not
// exist is not created and gives Unwritable.
void tst_GuardedFile::savesOnlyOntoRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<GuardedFile::Status>("status");
    using S = GuardedFile::Status;
    QTest::newRow("new file") << "new" << S::Ok;
    QTest::newRow("regular file") << "file" << S::Ok;
    QTest::newRow("link to a regular file") << "linked file" << S::Ok;
    QTest::newRow("link to a link to a regular file") << "twice linked file" << S::Ok;
    QTest::newRow("dangling link") << "dangling link" << S::Ok;
    QTest::newRow("FIFO") << "fifo" << S::NotRegular;
    QTest::newRow("link to a FIFO") << "linked fifo" << S::NotRegular;
    QTest::newRow("device") << "device" << S::NotRegular;
    QTest::newRow("link to a device") << "linked device" << S::NotRegular;
    QTest::newRow("link to a link to a device") << "twice linked device" << S::NotRegular;
    QTest::newRow("folder") << "folder" << S::NotRegular;
    QTest::newRow("loop of links") << "loop" << S::NotRegular;
    QTest::newRow("in a missing folder") << "missing folder" << S::Unwritable;
    QTest::newRow("no name") << "empty" << S::Unwritable;
}

// What was at the end of the links is still there and unchanged after a refused save, and no
// temporary is left behind; an accepted save replaces the file at the end of the links and
// keeps the links.
void tst_GuardedFile::savesOnlyOntoRegularFiles()
{
    QFETCH(QString, kind);
    QFETCH(GuardedFile::Status, status);
    QTemporaryDir dir;
    QString name = dir.filePath(QStringLiteral("name"));
    const QString target = dir.filePath(QStringLiteral("target"));
    const QString middle = dir.filePath(QStringLiteral("middle"));
    // The doubly linked kinds get the chain name, middle, target, which shows that the guard
    // judges what stands at the very end and not merely the first link's target.
    const bool twice = kind.startsWith(QLatin1String("twice"));
    const bool linked = kind.startsWith(QLatin1String("linked")) || twice || kind == QLatin1String("dangling link");
    const QString made = linked ? target : name;
    if (kind.endsWith(QLatin1String("file"))) {
        QFile f(made);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
    } else if (kind.endsWith(QLatin1String("fifo"))) {
        QCOMPARE(::mkfifo(QFile::encodeName(made).constData(), 0600), 0);
    } else if (kind.endsWith(QLatin1String("device"))) {
        // Making a device node usually takes root's rights. Without them the row is skipped,
        // because no other object could stand in for a device that must survive the save.
        if (!hostile::makeDeviceNode(made))
            QSKIP("no right to make a device node");
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(name));
    } else if (kind == QLatin1String("loop")) {
        QVERIFY(QFile::link(middle, name));
        QVERIFY(QFile::link(name, middle));
    } else if (kind == QLatin1String("missing folder")) {
        name = dir.filePath(QStringLiteral("missing/name"));
    } else if (kind == QLatin1String("empty")) {
        name.clear();
    }
    if (twice) {
        QVERIFY(QFile::link(target, middle));
        QVERIFY(QFile::link(middle, name));
    } else if (linked) {
        QVERIFY(QFile::link(target, name));
    }
    // Taken after the set-up and before the save, so any difference later is the save's doing.
    // QDir::System is needed because FIFOs, devices and broken links are left out of a listing
    // without it.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);

    LogCapture log;
    QCOMPARE(GuardedFile::saveWhole(name, "new bytes"), status);
    // Only a refusal for the kind of object may be logged as refused; an unwritable place is a
    // different failure and must not use that word.
    QCOMPARE(log.contains(QStringLiteral("refused")), status == GuardedFile::Status::NotRegular);
    // Why, in the user's words, for the window that says the save failed.
    if (status == GuardedFile::Status::NotRegular)
        QCOMPARE(GuardedFile::lastFailure(), QStringLiteral("不是普通文件"));
    else if (status == GuardedFile::Status::Ok)
        QCOMPARE(GuardedFile::lastFailure(), QString());
    else if (kind == QLatin1String("missing folder"))
        QCOMPARE(GuardedFile::lastFailure(), qt_error_string(ENOENT));
    const QStringList after = QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    // Two kinds may add an entry. For "new" the folder goes from empty to "name"; for the dangling
    // link it goes from "name" to "name" and "target". In the other rows the listing has to stay
    // equal, so a temporary left behind would show up as an extra entry.
    if (kind == QLatin1String("new"))
        QCOMPARE(after, QStringList(QStringLiteral("name")));
    else if (kind == QLatin1String("dangling link"))
        QCOMPARE(after, (QStringList{QStringLiteral("name"), QStringLiteral("target")}));
    else
        QCOMPARE(after, before);
    if (linked)
        QVERIFY(QFileInfo(name).isSymLink());
    if (status == GuardedFile::Status::Ok) {
        // Reads the target directly instead of going through the link, which proves that the bytes
        // landed at the end of the chain.
        QFile f(linked ? target : name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("new bytes"));
    } else if (kind.endsWith(QLatin1String("device"))) {
        QVERIFY(hostile::isCharDevice(made));
    } else if (kind.endsWith(QLatin1String("fifo"))) {
        QVERIFY(hostile::isFifo(made));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QFileInfo(name).isDir());
    }
}

// A streamed save: the opened file is the one written, and a refused one stays closed.
void tst_GuardedFile::saveStreamsThroughTheOpenedFile()
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("stream.txt"));
    {
        // The inner scope ends the first QSaveFile before the result is read back by name.
        QSaveFile file;
        QCOMPARE(GuardedFile::openForSave(file, name, QIODevice::WriteOnly | QIODevice::Text),
                 GuardedFile::Status::Ok);
        // The text stream is a temporary, so it is destroyed at the end of this statement and
        // flushes its text into the file. A named stream would have to be flushed before commit(),
        // or the line would be missing.
        QTextStream(&file) << "line\n";
        QVERIFY(file.commit());
    }
    QCOMPARE(GuardedFile::read(name, 100).bytes, QByteArray("line\n"));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QSaveFile file;
    QCOMPARE(GuardedFile::openForSave(file, fifo), GuardedFile::Status::NotRegular);
    QVERIFY(!file.isOpen());
    QVERIFY(hostile::isFifo(fifo));
}

// Gives six rows for each kind of full disk: two sizes, each whole and streamed, with no room at
// all, and the large size in both ways with 8192 bytes free. Of 204800 bytes, those last rows can
// place only a small part.
void tst_GuardedFile::saveThatCannotReachTheDiskFails_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("streamed");
    QTest::addColumn<int>("room");
    for (FullDisk::Kind kind : {FullDisk::Tmpfs, FullDisk::SizeCap}) {
        // Below QSaveFile's 16 KiB buffer the bytes reach the file only in commit()'s flush.
        for (int size : {61, 200 * 1024})
            for (bool streamed : {false, true})
                QTest::addRow("%s, %d bytes%s", FullDisk::kindName(kind), size, streamed ? ", streamed" : "")
                    << int(kind) << size << streamed << 0;
        // Nearly full: a write arrives in part and sets no error code.
        for (bool streamed : {false, true})
            QTest::addRow("%s, 8192 bytes free, %d bytes%s", FullDisk::kindName(kind), 200 * 1024,
                          streamed ? ", streamed" : "")
                << int(kind) << 200 * 1024 << streamed << 8192;
    }
}

// A save on a full disk reports the failure, logs why, and leaves the earlier file
// byte-identical and no temporary behind.
void tst_GuardedFile::saveThatCannotReachTheDiskFails()
{
    QFETCH(int, kind);
    QFETCH(int, size);
    QFETCH(bool, streamed);
    QFETCH(int, room);
    FullDisk disk{FullDisk::Kind(kind)};
    if (!disk.ready())
        QSKIP(qPrintable(disk.skipReason()));
    const QString name = disk.filePath(QStringLiteral("kept.ini"));
    // This content is 61 bytes long, the same as the smaller size under test, so the final
    // comparison has to look at the bytes; an equal length would prove nothing.
    const QByteArray earlier("[General]\nkey=the user's value of sixty-one bytes in all....\n");
    // The earlier file and the listing have to be made before fill(), while there is still room
    // for them.
    QCOMPARE(GuardedFile::saveWhole(name, earlier), GuardedFile::Status::Ok);
    const QStringList before = QDir(disk.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    disk.fill(room);
    const QByteArray bytes(size, 'n');
    LogCapture log;
    GuardedFile::Status status;
    if (streamed) {
        QSaveFile file;
        QCOMPARE(GuardedFile::openForSave(file, name), GuardedFile::Status::Ok);
        // Buffered or refused, commitSave must tell; a write cut short only the caller sees.
        const bool whole = file.write(bytes) == bytes.size();
        // With no room at all true is passed even if the write was refused, so commitSave has to
        // find the error by itself. With 8192 bytes free, write() returns less than 204800, whole
        // is false, and that false is what tells commitSave about the cut.
        status = GuardedFile::commitSave(file, room == 0 || whole);
        QVERIFY(!file.isOpen());
    } else {
        status = GuardedFile::saveWhole(name, bytes);
    }
    // Fetched before another save runs, because the reason belongs to the latest save: the
    // successful one at the end leaves it empty.
    const QString why = GuardedFile::lastFailure();
    // Room is given back before the checks, since a failing check returns from the function at
    // once and the size limit applies to the whole process.
    disk.release();
    QCOMPARE(status, GuardedFile::Status::Unwritable);
    QVERIFY2(log.contains(QStringLiteral("the earlier file is kept")), qPrintable(log.lines().join(QLatin1Char('\n'))));
    // The user is told why, in the same words for a full disk and a file past the size limit;
    // the log line gives that cause too, never Qt's word for none.
    QCOMPARE(why, QStringLiteral("磁盘空间不足"));
    QVERIFY2(log.contains(QStringLiteral("failed: 磁盘空间不足")) && !log.contains(QStringLiteral("Unknown error")),
             qPrintable(log.lines().join(QLatin1Char('\n'))));
    QCOMPARE(GuardedFile::failureText(QStringLiteral("文件保存失败！"), why), QStringLiteral("文件保存失败！（磁盘空间不足）"));
    QCOMPARE(GuardedFile::read(name, 1 << 20).bytes, earlier);
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), before);
    // With room again the same save goes through, and nothing is left to tell.
    QCOMPARE(GuardedFile::saveWhole(name, bytes), GuardedFile::Status::Ok);
    QCOMPARE(GuardedFile::read(name, 1 << 20).bytes, bytes);
    QCOMPARE(GuardedFile::lastFailure(), QString());
}

QTEST_GUILESS_MAIN(tst_GuardedFile)
#include "tst_guardedfile.moc"
