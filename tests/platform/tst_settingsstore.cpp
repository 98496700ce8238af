// The settings store keeps the settings in memory: nothing QSettings does by itself touches the
// file. Its save writes QSettings' own text of the file (the bytes QSettings would have written),
// keeps what another instance wrote meanwhile, follows links, leaves a read-only file alone, and
// what a killed save left is taken away (the earlier file put back when the file is not whole).
// Saves of several processes take turns under the lock QSettings itself takes ("<file>.lock").
#include "platform/files/ProcessLife.h"
#include "platform/settings/IniSave.h"
#include "platform/settings/SettingsStore.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ReadOnlyFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QtTest>

#include <thread>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// A settings file as QSettings writes it, in an order other than its keys' own.
void writeSettings(const QString &path)
{
    QSettings s(path, QSettings::IniFormat);
    s.setValue(QStringLiteral("Zeta/last"), QStringLiteral("z"));
    s.setValue(QStringLiteral("App/Qss"), QStringLiteral("Dark"));
    s.setValue(QStringLiteral("App/geometry"), QByteArray("\x01\x02\xff geometry", 12));
    s.setValue(QStringLiteral("General/Language"), QStringLiteral("zh_CN"));
    s.setValue(QStringLiteral("top"), 7);
}

struct Change
{
    QString key;
    QVariant value; // invalid: removed
};

} // namespace

Q_DECLARE_METATYPE(Change)

class tst_SettingsStore : public QObject
{
    Q_OBJECT
private slots:
    void nothingReachesTheFileUnasked();
    void savesTheBytesQSettingsWrites_data();
    void savesTheBytesQSettingsWrites();
    void keepsWhatAnotherInstanceWrote();
    void followsLinksAndLeavesReadOnlyFiles();
    void leftoversOfAKilledSave();
    void waitsForTheLockOfAnotherWriter();
    void takesOverALockLeftBehind_data();
    void takesOverALockLeftBehind();
    void aLockNotTakenIsSaidAsItIs_data();
    void aLockNotTakenIsSaidAsItIs();
    void theLockLiesBesideTheFileALinkEndsAt();
    void aSaveInTheBackgroundWaitsForNoLock();
};

// setValue, the event loop in which QSettings would write by itself, an explicit sync and the
// destructor: the file keeps every byte, and no file appears beside it.
void tst_SettingsStore::nothingReachesTheFileUnasked()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("app.ini"));
    writeSettings(ini);
    const QByteArray earlier = readAll(ini);
    int changes = 0;
    {
        SettingsStore store(ini);
        store.setChangeHandler([&changes] { ++changes; });
        QCOMPARE(store.value(QStringLiteral("App/Qss")).toString(), QStringLiteral("Dark"));
        store.setValue(QStringLiteral("App/Qss"), QStringLiteral("Light"));
        store.remove(QStringLiteral("top"));
        QTRY_VERIFY(changes > 0);
        store.sync();
        // Another reader of the store's name sees the live values (other threads read so).
        QCOMPARE(QSettings(store.fileName(), QSettings::IniFormat).value(QStringLiteral("App/Qss")).toString(),
                 QStringLiteral("Light"));
        store.setValue(QStringLiteral("App/Qss"), QStringLiteral("Normal")); // pending when deleted
    }
    QCoreApplication::processEvents();
    QCOMPARE(readAll(ini), earlier);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("app.ini")});
    // A new store starts from the file, not from what the last one held.
    SettingsStore again(ini);
    QCOMPARE(again.value(QStringLiteral("App/Qss")).toString(), QStringLiteral("Dark"));
}

void tst_SettingsStore::savesTheBytesQSettingsWrites_data()
{
    QTest::addColumn<QList<Change>>("changes");
    QTest::newRow("one value") << QList<Change>{{QStringLiteral("App/Qss"), QStringLiteral("Light")}};
    QTest::newRow("a new key in a new section")
        << QList<Change>{{QStringLiteral("Alpha/first"), QStringLiteral("a")}, {QStringLiteral("App/extra"), 3}};
    QTest::newRow("bytes and a list")
        << QList<Change>{{QStringLiteral("App/geometry"), QByteArray("\0\x7f\x80 new", 7)},
                         {QStringLiteral("App/list"), QStringList{QStringLiteral("x"), QStringLiteral("y, z")}}};
    QTest::newRow("removed keys") << QList<Change>{{QStringLiteral("top"), QVariant()}, {QStringLiteral("Zeta/last"), QVariant()}};
    QTest::newRow("a group removed") << QList<Change>{{QStringLiteral("App"), QVariant()}};
}

// The saved file is the very text QSettings writes for the same changes (its order, escapes and
// sections): older and newer versions read it alike.
void tst_SettingsStore::savesTheBytesQSettingsWrites()
{
    QFETCH(QList<Change>, changes);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("app.ini"));
    const QString plain = dir.filePath(QStringLiteral("plain.ini"));
    writeSettings(ini);
    QVERIFY(QFile::copy(ini, plain));
    {
        QSettings s(plain, QSettings::IniFormat);
        for (const Change &c : changes) {
            if (c.value.isValid())
                s.setValue(c.key, c.value);
            else
                s.remove(c.key);
        }
    }
    SettingsStore store(ini);
    for (const Change &c : changes) {
        if (c.value.isValid())
            store.setValue(c.key, c.value);
        else
            store.remove(c.key);
    }
    const IniSave::Result saved = store.save();
    QVERIFY2(saved.ok, qPrintable(saved.why));
    QCOMPARE(readAll(ini), readAll(plain));
    QCOMPARE(saved.bytes, readAll(plain));
    // Saved once: the next save finds nothing to write and leaves the file alone.
    struct stat before = {};
    QCOMPARE(::stat(QFile::encodeName(ini).constData(), &before), 0);
    QVERIFY(store.save().ok);
    struct stat after = {};
    QCOMPARE(::stat(QFile::encodeName(ini).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("app.ini*")}, QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("app.ini")});
}

// Entries another instance wrote since this one read the file stay (as QSettings merged them),
// and the store takes them over.
void tst_SettingsStore::keepsWhatAnotherInstanceWrote()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("app.ini"));
    writeSettings(ini);
    SettingsStore store(ini);
    {
        // Through a name of its own: QSettings keeps what it read by name.
        const QString other = dir.filePath(QStringLiteral("other.ini"));
        QVERIFY(QFile::copy(ini, other));
        {
            QSettings s(other, QSettings::IniFormat);
            s.setValue(QStringLiteral("Other/written"), QStringLiteral("by another instance"));
            s.setValue(QStringLiteral("App/Qss"), QStringLiteral("Normal"));
            s.remove(QStringLiteral("Zeta/last"));
        }
        QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(ini).constData()) == 0);
    }
    store.setValue(QStringLiteral("top"), 8);
    QVERIFY(store.save().ok);
    const QByteArray bytes = readAll(ini);
    QVERIFY(bytes.contains("\nwritten=by another instance\n"));
    QVERIFY(bytes.contains("\nQss=Normal\n"));
    QVERIFY(bytes.contains("\ntop=8\n"));
    QVERIFY(!bytes.contains("last=z"));
    QCOMPARE(store.value(QStringLiteral("Other/written")).toString(), QStringLiteral("by another instance"));
    QCOMPARE(store.value(QStringLiteral("App/Qss")).toString(), QStringLiteral("Normal"));
    QVERIFY(!store.contains(QStringLiteral("Zeta/last")));
}

// A link at the name: the file at its end is replaced and the link stays. A read-only file is
// not replaced (QSettings would not write it either).
void tst_SettingsStore::followsLinksAndLeavesReadOnlyFiles()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("elsewhere.ini"));
    const QString ini = dir.filePath(QStringLiteral("app.ini"));
    writeSettings(target);
    QVERIFY(QFile::link(target, ini));
    SettingsStore store(ini);
    store.setValue(QStringLiteral("App/Qss"), QStringLiteral("Light"));
    QVERIFY(store.save().ok);
    QVERIFY(QFileInfo(ini).isSymLink());
    QVERIFY(readAll(target).contains("\nQss=Light\n"));

    if (::geteuid() == 0)
        QSKIP("root writes any file; the rest needs a file the test may not write");
    QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner));
    const QByteArray earlier = readAll(target);
    store.setValue(QStringLiteral("App/Qss"), QStringLiteral("Dark"));
    const IniSave::Result refused = store.save();
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QVERIFY(!refused.ok);
    QCOMPARE(readAll(target), earlier);
}

// What a save killed in the middle left: its temporaries go, and the earlier file it kept comes
// back when the file is not whole. A save of a process still running is left alone; one whose
// name gives another start time than the running process with its number has is not its own.
void tst_SettingsStore::leftoversOfAKilledSave()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("app.ini"));
    const QByteArray earlier("[App]\nQss=Dark\n");
    // A process that has ended: its number is free (as far as the kernel says now).
    QProcess gone;
    gone.start(QStringLiteral("true"), QStringList());
    QVERIFY(gone.waitForStarted(20000));
    const qint64 dead = gone.processId();
    QVERIFY(gone.waitForFinished(20000));
    QProcess alive;
    alive.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(alive.waitForStarted(20000));
    const auto stop = qScopeGuard([&alive] {
        alive.kill();
        alive.waitForFinished(20000);
    });
    const QString deadPrefix = ini + QStringLiteral(".saving-%1-").arg(dead);
    const QString livePrefix = ini + QStringLiteral(".saving-%1-").arg(alive.processId());
    writeFile(ini, "[App]\nQss=Li"); // cut
    writeFile(deadPrefix + QStringLiteral("kept"), earlier);
    writeFile(deadPrefix + QStringLiteral("1a2b"), "[App]\nQss=Light\n");
    writeFile(deadPrefix + QStringLiteral("1a2b.lock"), "1\n");
    writeFile(livePrefix + QStringLiteral("3c4d"), "[App]\n");
    // Named with the start time: the running process made it, or one that had its number before.
    const qint64 started = ProcessLife::startTime(alive.processId());
    QVERIFY(started > 0);
    writeFile(livePrefix + QStringLiteral("s%1-5e6f").arg(started), "[App]\n");
    writeFile(livePrefix + QStringLiteral("s%1-7a8b").arg(started - 1), "[App]\n");
    writeFile(livePrefix + QStringLiteral("s%1-kept").arg(started + 100), "[App]\nQss=Old");

    const QStringList notes = IniSave::cleanUp(ini);
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes.first().contains(QStringLiteral("was put back")), qPrintable(notes.first()));
    QCOMPARE(readAll(ini), earlier);
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("app.ini*")}, QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("app.ini"), QFileInfo(livePrefix).fileName() + QStringLiteral("3c4d"),
                          QFileInfo(livePrefix).fileName() + QStringLiteral("s%1-5e6f").arg(started)}));

    // A whole file stays as it is; the kept copy beside it goes.
    writeFile(deadPrefix + QStringLiteral("kept"), "[App]\nQss=Normal\n");
    QVERIFY(IniSave::cleanUp(ini).isEmpty());
    QCOMPARE(readAll(ini), earlier);
    QVERIFY(!QFileInfo::exists(deadPrefix + QStringLiteral("kept")));
}

// Another process saving the file holds its lock (QSettings' own sync, or another instance): a
// save waits, then starts from the file as that one left it, so the other's change stays.
void tst_SettingsStore::waitsForTheLockOfAnotherWriter()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("app.ini"));
    writeSettings(ini);
    QLockFile other(ini + QStringLiteral(".lock"));
    QVERIFY(other.tryLock(0));
    // A waiting save reads the lock's owner: the sign that it is there and waits.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(ini + QStringLiteral(".lock")).constData(), IN_OPEN) >= 0);

    SettingsStore store(ini);
    store.setValue(QStringLiteral("Mine/key"), QStringLiteral("mine"));
    std::atomic<bool> done{false};
    IniSave::Result saved;
    // The store is left alone here until the thread has ended (no event loop runs meanwhile).
    std::thread saver([&] {
        saved = store.save();
        done = true;
    });
    bool waiting = false;
    QElapsedTimer bound;
    bound.start();
    while (!waiting && !done && bound.elapsed() < 20000) {
        pollfd fd{watch, POLLIN, 0};
        waiting = ::poll(&fd, 1, 50) > 0;
    }
    // The other writer's save, renamed over the file as QSettings does, then its lock let go.
    {
        const QString next = dir.filePath(QStringLiteral("other.ini"));
        QVERIFY(QFile::copy(ini, next));
        {
            QSettings s(next, QSettings::IniFormat);
            s.setValue(QStringLiteral("Other/key"), QStringLiteral("theirs"));
        }
        QCOMPARE(::rename(QFile::encodeName(next).constData(), QFile::encodeName(ini).constData()), 0);
    }
    other.unlock();
    saver.join();
    QVERIFY(waiting);
    QVERIFY2(saved.ok, qPrintable(saved.why));
    const QByteArray bytes = readAll(ini);
    QVERIFY(bytes.contains("\nkey=theirs\n"));
    QVERIFY(bytes.contains("\nkey=mine\n"));
    QVERIFY(bytes.contains("\nQss=Dark\n"));
    QVERIFY(!QFileInfo::exists(ini + QStringLiteral(".lock")));
    QCOMPARE(store.value(QStringLiteral("Other/key")).toString(), QStringLiteral("theirs"));
}

void tst_SettingsStore::takesOverALockLeftBehind_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("of a process that ended") << "ended";
    QTest::newRow("empty: its maker killed while making it") << "empty";
    QTest::newRow("cut short: made on a full disk") << "cut";
    QTest::newRow("a folder left empty") << "folder";
    QTest::newRow("a dangling link") << "dangling";
    QTest::newRow("a link to a file") << "link";
    QTest::newRow("another user's, of a process that ended") << "other user";
}

// A lock whose maker is gone does not hold saves up: it is taken over at once (QLockFile alone
// takes an unreadable one for stale only after half a minute).
void tst_SettingsStore::takesOverALockLeftBehind()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("app.ini"));
    const QString lock = ini + QStringLiteral(".lock");
    writeSettings(ini);
    if (kind == QLatin1String("ended")) {
        QProcess gone;
        gone.start(QStringLiteral("true"), QStringList());
        QVERIFY(gone.waitForStarted(20000));
        const qint64 dead = gone.processId();
        QVERIFY(gone.waitForFinished(20000));
        writeFile(lock, QByteArray::number(dead) + "\ntrue\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(lock));
    } else if (kind == QLatin1String("dangling")) {
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nothing-here")), lock));
    } else if (kind == QLatin1String("link")) {
        writeFile(dir.filePath(QStringLiteral("some-file")), "12\n");
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("some-file")), lock));
    } else if (kind == QLatin1String("other user")) {
        // Root's lock (a killed "sudo" run) in the folder of a user who may not open it.
        if (::geteuid() != 0)
            QSKIP("making another user's file needs root");
        QProcess gone;
        gone.start(QStringLiteral("true"), QStringList());
        QVERIFY(gone.waitForStarted(20000));
        const qint64 dead = gone.processId();
        QVERIFY(gone.waitForFinished(20000));
        writeFile(lock, QByteArray::number(dead) + "\ntrue\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        QVERIFY(QFile::setPermissions(lock, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        const uid_t nobody = 65534;
        QCOMPARE(::chown(QFile::encodeName(dir.path()).constData(), nobody, nobody), 0);
        QCOMPARE(::chown(QFile::encodeName(ini).constData(), nobody, nobody), 0);
        // The save runs as that user, in a process of its own.
        QProcess child;
        child.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                 QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                                                 QStringLiteral("--save-light"), ini});
        QVERIFY(child.waitForStarted(20000));
        QVERIFY(child.waitForFinished(60000));
        const QString said = QString::fromLocal8Bit(child.readAllStandardOutput() + child.readAllStandardError());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(said));
        QVERIFY(readAll(ini).contains("\nQss=Light\n"));
        QVERIFY(!QFileInfo::exists(lock));
        return;
    } else {
        writeFile(lock, kind == QLatin1String("empty") ? QByteArray() : QByteArray("12"));
        // Made a few seconds ago.
        const timeval earlier[2] = {{::time(nullptr) - 5, 0}, {::time(nullptr) - 5, 0}};
        QCOMPARE(::utimes(QFile::encodeName(lock).constData(), earlier), 0);
    }
    SettingsStore store(ini);
    store.setValue(QStringLiteral("App/Qss"), QStringLiteral("Light"));
    // A save waiting for a lock held longer than its bound would fail.
    const IniSave::Result saved = store.save();
    QVERIFY2(saved.ok, qPrintable(saved.why));
    QVERIFY(readAll(ini).contains("\nQss=Light\n"));
    QVERIFY(!QFileInfo(lock).exists() && !QFileInfo(lock).isSymLink());
}

void tst_SettingsStore::aLockNotTakenIsSaidAsItIs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("held by a live process") << "held" << QStringLiteral("文件被另一个程序占用");
    QTest::newRow("a folder with files in it") << "full folder" << QStringLiteral("不是锁文件");
}

// A lock that cannot be taken: nothing is written, the file stays, and the reason says what is
// there. "Held by another program" only when another holder lives.
void tst_SettingsStore::aLockNotTakenIsSaidAsItIs()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("app.ini"));
    const QString lock = ini + QStringLiteral(".lock");
    writeSettings(ini);
    const QByteArray earlier = readAll(ini);
    QLockFile other(lock);
    if (kind == QLatin1String("held")) {
        QVERIFY(other.tryLock(0));
    } else {
        QVERIFY(QDir().mkpath(lock));
        writeFile(lock + QStringLiteral("/inside"), "a user's file");
    }
    const IniSave::Result r = IniSave::save(ini, earlier, {{QStringLiteral("App/Qss"), QStringLiteral("Light")}},
                                            QStringList(), true, 300);
    QVERIFY(!r.ok);
    QVERIFY2(r.reason.contains(reason), qPrintable(r.reason));
    QCOMPARE(r.reason.contains(QStringLiteral("文件被另一个程序占用")), kind == QLatin1String("held"));
    QCOMPARE(r.busy, kind == QLatin1String("held"));
    QVERIFY2(r.why.contains(lock), qPrintable(r.why));
    QCOMPARE(readAll(ini), earlier);
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("app.ini.saving*")}, QDir::AllEntries | QDir::Hidden), QStringList());
    if (kind != QLatin1String("held"))
        QCOMPARE(readAll(lock + QStringLiteral("/inside")), QByteArray("a user's file"));
}

// app.ini a link in a folder where nothing can be made: the saves lock, write and rename beside
// the file the link ends at, and there alone.
void tst_SettingsStore::theLockLiesBesideTheFileALinkEndsAt()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("app.ini"));
    writeSettings(target);
    ReadOnlyFolder folder([&target](const QString &where) { QFile::link(target, where + QStringLiteral("/app.ini")); });
    if (!folder.ready())
        QSKIP(qPrintable(folder.skipReason()));
    const QString ini = folder.filePath(QStringLiteral("app.ini"));
    SettingsStore store(ini);
    store.setValue(QStringLiteral("App/Qss"), QStringLiteral("Light"));
    const IniSave::Result saved = store.save();
    QVERIFY2(saved.ok, qPrintable(saved.why));
    QVERIFY(readAll(target).contains("\nQss=Light\n"));
    QVERIFY(QFileInfo(ini).isSymLink());
    // The lock another process holds is the one beside the target: the save waits for it.
    QLockFile other(target + QStringLiteral(".lock"));
    QVERIFY(other.tryLock(0));
    const QByteArray before = readAll(target);
    const IniSave::Result held = IniSave::save(ini, before, {{QStringLiteral("App/Qss"), QStringLiteral("Dark")}},
                                               QStringList(), true, 300);
    QVERIFY(!held.ok);
    QVERIFY(held.busy);
    QCOMPARE(readAll(target), before);
    other.unlock();
    const IniSave::Result free = IniSave::save(ini, before, {{QStringLiteral("App/Qss"), QStringLiteral("Dark")}},
                                               QStringList(), true, 300);
    QVERIFY2(free.ok, qPrintable(free.why));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("app.ini")});
}

// Another process holds the lock: a background save returns at once (the value cannot be in
// the file yet), the store's thread keeps serving its events, and the changes reach the file
// once the lock is let go, in as few saves as it took turns, not one per change.
void tst_SettingsStore::aSaveInTheBackgroundWaitsForNoLock()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("app.ini"));
    writeSettings(ini);
    QLockFile other(ini + QStringLiteral(".lock"));
    QVERIFY(other.tryLock(0));
    SettingsStore store(ini);
    QList<IniSave::Result> outcomes;
    store.setSaveHandler([&outcomes](const IniSave::Result &r) { outcomes.append(r); });
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(10);
    for (int n = 1; n <= 20; ++n) {
        store.setValue(QStringLiteral("Mine/n"), n);
        store.saveInBackground();
    }
    // Returned with the lock held by another: nothing can have been written.
    QVERIFY(!readAll(ini).contains("\nn="));
    QCOMPARE(store.unsavedKeys(), QStringList{QStringLiteral("Mine/n")});
    // The event loop runs on while the save waits.
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 20, 20000);
    QVERIFY(outcomes.isEmpty());
    other.unlock();
    QTRY_VERIFY_WITH_TIMEOUT(readAll(ini).contains("\nn=20\n"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(store.unsavedKeys().isEmpty() && !outcomes.isEmpty(), 30000);
    QVERIFY(outcomes.size() <= 2);
    for (const IniSave::Result &r : outcomes)
        QVERIFY2(r.ok, qPrintable(r.why));
    QVERIFY(readAll(ini).contains("\nQss=Dark\n"));
}

// A child run as another user: saves App/Qss=Light to the file named, prints the outcome.
static int saveLight(const QString &ini)
{
    SettingsStore store(ini);
    store.setValue(QStringLiteral("App/Qss"), QStringLiteral("Light"));
    const IniSave::Result r = store.save();
    QTextStream(stdout) << (r.ok ? QStringLiteral("saved") : QStringLiteral("failed: %1 (%2)").arg(r.why, r.reason)) << "\n";
    return r.ok ? 0 : 1;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--save-light") == 0)
        return saveLight(QString::fromLocal8Bit(argv[2]));
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_SettingsStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_settingsstore.moc"
