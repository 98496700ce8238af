// The application's settings on a disk that is full or nearly so, in this process and as the
// real program: app.ini is the earlier file byte for byte or a whole new one after a change
// saved from the event loop, after the exit and after a kill in the middle of a save, and the
// user is told once when the run's settings could not be written. Each row runs on a real small
// tmpfs (skipped with the reason where mounting is not allowed) and under a file size limit.
#include "app/core/ZKApplication.h"
#include "tests/support/AppRig.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FullDisk.h"
#include "tests/support/LogCapture.h"

#include <QDir>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include <csignal>
#include <poll.h>
#include <sys/resource.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

enum Action { EventLoop, Exit };

const int kUserEntries = 50;

// About 6 KB of settings: more than a page of the tmpfs, less than the largest room left.
QByteArray writeEarlier(const QString &ini)
{
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("App/Qss"), QStringLiteral("Dark"));
        for (int k = 0; k < kUserEntries; ++k)
            s.setValue(QStringLiteral("User/key%1").arg(k), QStringLiteral("the user's value %1 ").arg(k) + QString(100, 'v'));
    }
    return readAll(ini);
}

// Every entry of the user's earlier file is there with its value.
bool holdsTheEarlierEntries(const QVariantMap &now, const QVariantMap &earlier)
{
    for (auto it = earlier.cbegin(); it != earlier.cend(); ++it)
        if (it.key().startsWith(QLatin1String("User/")) && now.value(it.key()) != it.value())
            return false;
    return earlier.size() >= kUserEntries;
}

QString probePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/zk_app_probe");
}

// The program with a file size limit of its own and SIGXFSZ at its default action, as a shell's
// "ulimit -f" starts it.
class LimitedProcess : public QProcess
{
public:
    explicit LimitedProcess(rlim_t limit) : m_limit(limit) {}

protected:
    void setupChildProcess() override
    {
        ::signal(SIGXFSZ, SIG_DFL);
        rlimit l{};
        ::getrlimit(RLIMIT_FSIZE, &l);
        l.rlim_cur = m_limit;
        ::setrlimit(RLIMIT_FSIZE, &l);
    }

private:
    rlim_t m_limit;
};

QStringList savingLeftovers(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("app.ini.*")}, QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

class tst_SettingsFullDisk : public QObject
{
    Q_OBJECT
private slots:
    void changeOnAFullDisk_data();
    void changeOnAFullDisk();
    void killDuringASave_data();
    void killDuringASave();
    void startUnderAFileSizeLimit();
    void warnedOncePerCause_data();
    void warnedOncePerCause();
    void toldAgainAfterASaveBetween();
};

void tst_SettingsFullDisk::changeOnAFullDisk_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("room");
    QTest::addColumn<int>("action");
    for (FullDisk::Kind kind : {FullDisk::Tmpfs, FullDisk::SizeCap})
        for (int room : {0, 300, 4096, 8192, 16384})
            for (Action action : {EventLoop, Exit})
                QTest::addRow("%s, %d bytes free, %s", FullDisk::kindName(kind), room,
                              action == EventLoop ? "a change, then the event loop" : "a change, then the exit")
                    << int(kind) << room << int(action);
}

// A window's change on a full disk, saved from the event loop or at the exit: app.ini is the
// earlier file or a whole new one holding the change, and a failure is told once, naming what
// is not saved; with room again the change is written.
void tst_SettingsFullDisk::changeOnAFullDisk()
{
    QFETCH(int, kind);
    QFETCH(int, room);
    QFETCH(int, action);
    FullDisk disk{FullDisk::Kind(kind)};
    if (!disk.ready())
        QSKIP(qPrintable(disk.skipReason()));
    const QString ini = disk.filePath(QStringLiteral("app.ini"));
    writeEarlier(ini);
    ZKTW::ZKApplication::instance();
    AppRig::Options o;
    o.settingsFile = ini;
    AppRig rig(o);
    QVERIFY(rig.app()->mainWindow()->isVisible());
    QVERIFY(rig.app()->saveSettings()); // what the start itself set
    const QByteArray earlier = readAll(ini);
    const QVariantMap before = settingsEntries(earlier);
    QVERIFY(holdsTheEarlierEntries(before, before));

    DialogAnswers answers;
    disk.fill(room);
    const QString value = QStringLiteral("a window's new value");
    rig.app()->settings()->setValue(QStringLiteral("User/changed"), value);
    if (action == EventLoop)
        QTRY_VERIFY_WITH_TIMEOUT(!answers.messages.isEmpty() || readAll(ini) != earlier, 20000);
    else
        rig.app()->exit();

    const QByteArray now = readAll(ini);
    const bool saved = now != earlier;
    if (saved) {
        const QVariantMap after = settingsEntries(now);
        QVERIFY2(holdsTheEarlierEntries(after, before), now.right(200).constData());
        QCOMPARE(after.value(QStringLiteral("User/changed")).toString(), value);
        QVERIFY(answers.messages.isEmpty());
    } else {
        QCOMPARE(answers.messages.size(), 1);
        QCOMPARE(answers.messages.first().icon, QMessageBox::Warning);
        QCOMPARE(answers.messages.first().title, QStringLiteral("设置"));
        // What is lost is named: the change first (the exit's window layout after it).
        const QString told = answers.messages.first().text;
        QVERIFY2(told.startsWith(QStringLiteral("本次运行的设置无法保存：%1（磁盘空间不足）\n未保存的设置：User/changed").arg(ini)),
                 qPrintable(told));
        // Another save meets the same disk: refused again, told no more.
        QVERIFY(!rig.app()->saveSettings());
        QCOMPARE(answers.messages.size(), 1);
        QCOMPARE(readAll(ini), earlier);
    }
    // Nothing of the save is left beside the file.
    QCOMPARE(savingLeftovers(disk.path()), QStringList());
    disk.release();
    // With room again every change of the run is written, also one refused before.
    QVERIFY(rig.app()->saveSettings());
    const QVariantMap later = settingsEntries(readAll(ini));
    QVERIFY(holdsTheEarlierEntries(later, before));
    QCOMPARE(later.value(QStringLiteral("User/changed")).toString(), value);
}

void tst_SettingsFullDisk::killDuringASave_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("room");
    QTest::addColumn<int>("nth");
    for (FullDisk::Kind kind : {FullDisk::Tmpfs, FullDisk::SizeCap})
        for (int room : {0, 300, 4096, 8192, 16384})
            for (int nth : {1, 4, 5, 9})
                QTest::addRow("%s, %d bytes free, killed at the save's name %d", FullDisk::kindName(kind), room, nth)
                    << int(kind) << room << nth;
}

// The real program changes a setting on every turn of its loop and is killed as its save makes
// the n-th name beside app.ini (the temporary, QSettings' lock and temporary, the earlier file's
// second name): app.ini is the earlier file or a whole new one, and the next start takes away
// what the killed save left.
void tst_SettingsFullDisk::killDuringASave()
{
    QFETCH(int, kind);
    QFETCH(int, room);
    QFETCH(int, nth);
    FullDisk disk{FullDisk::Kind(kind)};
    if (!disk.ready())
        QSKIP(qPrintable(disk.skipReason()));
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin")));
    const QString exe = root.filePath(QStringLiteral("bin/ZKKalvix"));
    QVERIFY(QFile::copy(probePath(), exe));
    // The settings folder lies on the small disk; the program beside it does not fit there.
    const QString folder = disk.filePath(QStringLiteral("LocalSet"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::link(disk.path(), root.filePath(QStringLiteral("LocalSet"))));
    const QString ini = folder + QStringLiteral("/app.ini");
    const QByteArray earlier = writeEarlier(ini);
    const QVariantMap before = settingsEntries(earlier);

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO) >= 0);

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    disk.fill(room); // the size limit goes with the program
    program.start(exe, {QStringLiteral("--save-loop")});
    const bool started = program.waitForStarted(20000);
    int seen = 0;
    QElapsedTimer bound;
    bound.start();
    while (started && seen < nth && bound.elapsed() < 60000 && program.state() == QProcess::Running) {
        pollfd fd{watch, POLLIN, 0};
        if (::poll(&fd, 1, 100) <= 0)
            continue;
        alignas(inotify_event) char events[16 * 1024];
        const ssize_t n = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; at < n && seen < nth;) {
            const auto *e = reinterpret_cast<const inotify_event *>(events + at);
            if (e->len > 0 && QByteArray(e->name).startsWith("app.ini.saving-") && ++seen == nth)
                ::kill(pid_t(program.processId()), SIGKILL);
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    if (program.state() == QProcess::Running && seen < nth)
        program.kill();
    program.waitForFinished(20000);
    disk.release();
    QVERIFY(started);
    QVERIFY2(seen == nth, qPrintable(QString::fromLocal8Bit(program.readAllStandardError()).right(2000)));

    const QByteArray now = readAll(ini);
    if (now != earlier) {
        QVERIFY(now.endsWith('\n'));
        const QVariantMap after = settingsEntries(now);
        QVERIFY2(holdsTheEarlierEntries(after, before), now.right(200).constData());
        QVERIFY(after.value(QStringLiteral("Test/counter")).toInt() > 0);
    }

    // The next start takes away what the killed save left; its own exit leaves nothing either,
    // and the settings hold.
    QProcess next;
    next.setProcessEnvironment(env);
    next.start(exe, {QStringLiteral("--close")});
    QVERIFY(next.waitForStarted(20000));
    QVERIFY(next.waitForFinished(60000));
    QVERIFY2(next.exitStatus() == QProcess::NormalExit && next.exitCode() == 0,
             qPrintable(QString::fromLocal8Bit(next.readAllStandardError()).right(2000)));
    QCOMPARE(savingLeftovers(folder), QStringList());
    QVERIFY(holdsTheEarlierEntries(settingsEntries(readAll(ini)), before));
}

// Started under a file size limit below the next save's size (a write past it raises SIGXFSZ,
// which ends a process by default): the program runs on, says the disk is full, and app.ini
// stays.
void tst_SettingsFullDisk::startUnderAFileSizeLimit()
{
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin")));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("LocalSet/LocalSet")));
    const QString exe = root.filePath(QStringLiteral("bin/ZKKalvix"));
    QVERIFY(QFile::copy(probePath(), exe));
    const QString folder = root.filePath(QStringLiteral("LocalSet/LocalSet"));
    const QString ini = folder + QStringLiteral("/app.ini");
    const QByteArray earlier = writeEarlier(ini);
    // Room for the settings as they are and the start's own small files, not for 16 KiB more.
    LimitedProcess program(rlim_t(earlier.size() + 2048));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(exe, {QStringLiteral("--say-save-failure"), QStringLiteral("User/grown"), QStringLiteral("16384")});
    QVERIFY(program.waitForStarted(20000));
    QVERIFY(program.waitForFinished(60000));
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(program.readAllStandardError()).right(3000);
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0, qPrintable(err));
    QVERIFY2(out.contains(QStringLiteral("box:本次运行的设置无法保存：%1（磁盘空间不足）").arg(ini)), qPrintable(out + err));
    QCOMPARE(readAll(ini), earlier);
    QCOMPARE(savingLeftovers(folder), QStringList());
}

void tst_SettingsFullDisk::warnedOncePerCause_data()
{
    QTest::addColumn<int>("kind");
    for (FullDisk::Kind kind : {FullDisk::Tmpfs, FullDisk::SizeCap})
        QTest::addRow("%s", FullDisk::kindName(kind)) << int(kind);
}

// A disk that stays full while the settings keep changing: each save fails the same way, and the
// log says it once (the cause it compares names no temporary, which is fresh at every try).
void tst_SettingsFullDisk::warnedOncePerCause()
{
    QFETCH(int, kind);
    FullDisk disk{FullDisk::Kind(kind)};
    if (!disk.ready())
        QSKIP(qPrintable(disk.skipReason()));
    const QString ini = disk.filePath(QStringLiteral("app.ini"));
    const QByteArray earlier = writeEarlier(ini);
    ZKTW::ZKApplication::instance();
    AppRig::Options o;
    o.settingsFile = ini;
    AppRig rig(o);
    QVERIFY(rig.app()->saveSettings());
    const QByteArray started = readAll(ini);
    DialogAnswers answers;
    LogCapture log;
    disk.fill();
    for (int n = 0; n < 40; ++n) {
        rig.app()->settings()->setValue(QStringLiteral("User/changing"), n);
        QVERIFY(!rig.app()->saveSettings());
    }
    disk.release();
    QCOMPARE(log.count(QStringLiteral("could not be saved")), 1);
    QCOMPARE(answers.messages.size(), 1);
    QCOMPARE(readAll(ini), started);
    QVERIFY(holdsTheEarlierEntries(settingsEntries(readAll(ini)), settingsEntries(earlier)));
}

// A loss told, then a save that succeeded (what was told is saved by it), then another loss:
// that one is told too, naming what it loses. Told once per loss, not once per run; the exit
// tells again when it loses more than was told.
void tst_SettingsFullDisk::toldAgainAfterASaveBetween()
{
    FullDisk disk{FullDisk::SizeCap};
    QVERIFY2(disk.ready(), qPrintable(disk.skipReason()));
    const QString ini = disk.filePath(QStringLiteral("app.ini"));
    writeEarlier(ini);
    ZKTW::ZKApplication::instance();
    AppRig::Options o;
    o.settingsFile = ini;
    AppRig rig(o);
    QVERIFY(rig.app()->saveSettings());
    DialogAnswers answers;
    const QString head = QStringLiteral("本次运行的设置无法保存：%1（磁盘空间不足）\n未保存的设置：").arg(ini);

    disk.fill();
    rig.app()->settings()->setValue(QStringLiteral("User/first"), 1);
    QVERIFY(!rig.app()->saveSettings());
    disk.release();
    QCOMPARE(answers.messages.size(), 1);
    QCOMPARE(answers.messages.at(0).text, head + QStringLiteral("User/first"));
    QVERIFY(rig.app()->saveSettings());
    QVERIFY(readAll(ini).contains("\nfirst=1\n"));

    disk.fill();
    rig.app()->settings()->setValue(QStringLiteral("User/second"), 2);
    QVERIFY(!rig.app()->saveSettings());
    QVERIFY(!rig.app()->saveSettings()); // the same loss: told already
    QCOMPARE(answers.messages.size(), 2);
    QCOMPARE(answers.messages.at(1).text, head + QStringLiteral("User/second"));
    // The exit loses the window's layout besides: told, with all that is lost.
    rig.app()->exit();
    disk.release();
    QCOMPARE(answers.messages.size(), 3);
    QVERIFY2(answers.messages.at(2).text.startsWith(head), qPrintable(answers.messages.at(2).text));
    QVERIFY2(answers.messages.at(2).text.contains(QStringLiteral("User/second")) &&
                 answers.messages.at(2).text.contains(QStringLiteral("app/geometry")),
             qPrintable(answers.messages.at(2).text));
    QVERIFY(!readAll(ini).contains("second"));
}

QTEST_MAIN(tst_SettingsFullDisk)
#include "tst_settingsfulldisk.moc"
