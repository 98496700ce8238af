// Whatever the settings folder holds, the application starts and shows its window: in this
// process on the rig, and as the real program in a process of its own.
#include "app/core/ZKApplication.h"
#include "app/options/AppOption.h"
#include "platform/settings/IniGuard.h"
#include "app/log/TextOutput.h"
#include "platform/files/ProcessLife.h"
#include "tests/support/AppRig.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FullDisk.h"
#include "tests/support/LogCapture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLockFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

#include <memory>

#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Settings values whose serialized size fields ask for more memory than exists: QSettings
// throws std::bad_alloc reading them (a list of 2^28 and one of 2^31 - 16 entries).
const QByteArray HugeList = "@Variant(\\0\\0\\0\\t\\x10\\0\\0\\0)";
const QByteArray HugeStringList = "@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xf0)";
// A QPolygon (type 71) of 2^31 - 1 points: QtGui dereferences the null its allocation gives.
const QByteArray HugePolygon = "@Variant(\\0\\0\\0G\\x7f\\xff\\xff\\xff)";

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Every value of the store can be read.
void readEverything(QSettings *s)
{
    for (const QString &key : s->allKeys())
        s->value(key);
}

QString probePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/zk_app_probe");
}

} // namespace

class tst_appsettings : public QObject
{
    Q_OBJECT
private slots:
    void hostileSettingsFile_data();
    void hostileSettingsFile();
    void hostileKeyboardScheme_data();
    void hostileKeyboardScheme();
    void programStartsWithHostileSettings();
    void damagedWindowStateIsDropped_data();
    void damagedWindowStateIsDropped();
    void programStartsWithDamagedWindowState_data();
    void programStartsWithDamagedWindowState();
    void startEndedEarlySkipsSavedState_data();
    void startEndedEarlySkipsSavedState();
    void twoStartsAtOnceKeepTheLayout();
    void fallbackSettingsInAPrivateFolder();
    void exitOnAFullDiskKeepsTheSettings_data();
    void exitOnAFullDiskKeepsTheSettings();
    void settingsThatCannotBeSavedAreSaidOnce_data();
    void settingsThatCannotBeSavedAreSaidOnce();
    void fileCutByAPlainSyncIsWrittenAgain();
    void resetNotesDuringAndAfterTheStart();
    void savedGeometryFitsTheScreen_data();
    void savedGeometryFitsTheScreen();
    void anotherInstanceHoldingTheLockHoldsNoWindow();

private:
    // A root with a copy of the program and the given settings file; returns the program.
    static QString makeRoot(const QTemporaryDir &root, const QByteArray &ini);
    // Runs the program until it has shown its window (it writes its marker then) or ended.
    static bool runUntilShown(const QString &exe, const QTemporaryDir &root, QProcess &p);
};

void tst_appsettings::hostileSettingsFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("note");
    QTest::newRow("huge list among the App keys")
        << "file" << "[App]\nQss=Dark\nhuge=" + HugeList + "\n" << "entry App/huge cannot be read";
    QTest::newRow("huge string list in General")
        << "file" << "[General]\nsplit_side_hide=true\nlist=" + HugeStringList + "\n[App]\nQss=Dark\n"
        << "entry General/list cannot be read";
    QTest::newRow("QPolygon of 2^31 - 1 points")
        << "file" << "[App]\nQss=Dark\nhuge=" + HugePolygon + "\n" << "entry App/huge cannot be read";
    QTest::newRow("QPolygon spelt with an escaped @ in a list")
        << "file" << QByteArray("[App]\nQss=Dark\nhuge=a, \\x40Variant(\\0\\0\\0G\\x7f\\xff\\xff\\xff)\n")
        << "entry App/huge cannot be read";
    QTest::newRow("continued over two lines")
        << "file" << QByteArray("[App]\nQss=Dark\nhuge=@Variant(\\0\\0\\0\\t\\\n\\x10\\0\\0\\0)\n")
        << "entry App/huge cannot be read";
    QByteArray noise(4096, '\0');
    QRandomGenerator gen(1234);
    for (char &c : noise)
        c = char(gen.bounded(256));
    QTest::newRow("random bytes") << "file" << noise << QString();
    QTest::newRow("FIFO") << "fifo" << QByteArray() << "not a regular file: moved aside";
    QTest::newRow("folder") << "folder" << QByteArray() << "not a regular file: moved aside";
    // (Never a link to a real device here: a settings writer without the guard would replace
    // the device node through the link when the tests run as root.)
    QTest::newRow("link to a FIFO") << "linked fifo" << QByteArray() << "not a regular file: moved aside";
    QTest::newRow("dangling link") << "dangling link" << QByteArray() << "not a regular file: moved aside";
    // Used to be replaced by a new file without a word.
    QTest::newRow("loop of links") << "link loop" << QByteArray() << "not a regular file: moved aside";
    QTest::newRow("too large") << "large" << QByteArray() << "larger than 16777216 bytes: moved aside";
    QTest::newRow("link to a too large file") << "linked large" << QByteArray()
                                              << "larger than 16777216 bytes: moved aside";
}

void tst_appsettings::hostileSettingsFile()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, note);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("app.ini"));
    const bool linked = kind.contains(QLatin1String("link"));
    // What a link points to; it must come through untouched.
    const QString target = dir.filePath(QStringLiteral("target"));
    const QString made = linked ? target : ini;
    if (kind == QLatin1String("file")) {
        writeFile(ini, content);
    } else if (kind.endsWith(QLatin1String("fifo"))) {
        QCOMPARE(::mkfifo(QFile::encodeName(made).constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(ini));
    } else if (kind.endsWith(QLatin1String("large"))) {
        QFile f(made); // sparse
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(IniGuard::MaxFileBytes + 1));
    }
    if (linked)
        QVERIFY(QFile::link(target, ini));
    if (kind == QLatin1String("link loop"))
        QVERIFY(QFile::link(ini, target));
    struct stat before = {};
    const bool targetExists = ::lstat(QFile::encodeName(target).constData(), &before) == 0;

    // The application installs its message handler when it is created: capture after that.
    ZKTW::ZKApplication::instance();
    LogCapture log;
    AppRig::Options o;
    o.settingsFile = ini;
    AppRig rig(o);
    QVERIFY(rig.app()->mainWindow()->isVisible());
    QSettings *s = rig.app()->settings();
    readEverything(s);
    if (!note.isEmpty()) {
        QVERIFY2(log.contains(note), qPrintable(log.lines().join('\n')));
        // Said on screen too: in the event log and in one notice that names the kept copy.
        QVERIFY(rig.app()->outputWindow()->toPlainText().contains(note));
        auto *notice = qobject_cast<QMessageBox *>(rig.app()->startNotice());
        QVERIFY(notice && notice->isVisible() && !notice->isModal());
        QVERIFY(notice->text().contains(note));
        QVERIFY(notice->text().contains(ini + QStringLiteral(".damaged")));
    }
    if (kind == QLatin1String("file") && !note.isEmpty()) {
        // Only the unreadable entry is gone; the rest still holds, the original is kept.
        QCOMPARE(s->value(QStringLiteral("App/Qss")).toString(), QStringLiteral("Dark"));
        QVERIFY(!s->contains(QStringLiteral("App/huge")) && !s->contains(QStringLiteral("list")));
        QCOMPARE(readAll(ini + QStringLiteral(".damaged")), content);
    } else if (kind != QLatin1String("file")) {
        QVERIFY(QFileInfo(ini + QStringLiteral(".damaged")).isSymLink() ||
                QFileInfo::exists(ini + QStringLiteral(".damaged")));
        // A fresh settings file took its place.
        QCOMPARE(rig.app()->settingsFile(), ini);
        s->setValue(QStringLiteral("Test/Written"), 1);
        QVERIFY(rig.app()->saveSettings());
        QVERIFY(QFileInfo(ini).isFile() && !QFileInfo(ini).isSymLink());
        QCOMPARE(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("Test/Written")).toInt(), 1);
    }
    if (linked) {
        // The link itself was moved aside; nothing was written through it.
        QCOMPARE(QFileInfo(ini + QStringLiteral(".damaged")).symLinkTarget(), target);
        struct stat after = {};
        QCOMPARE(::lstat(QFile::encodeName(target).constData(), &after) == 0, targetExists);
        if (targetExists) {
            QCOMPARE(after.st_mode, before.st_mode);
            QCOMPARE(after.st_ino, before.st_ino);
            QCOMPARE(after.st_size, before.st_size);
        }
    }
}

// A keyboard scheme with such a value, or a name that is no regular file, is refused (the
// page shows "Import Error") at once; a good scheme is taken.
void tst_appsettings::hostileKeyboardScheme_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("note");
    QTest::newRow("huge list") << "file" << "[liteidex]\nversion=1\n[App]\naction%2Fexit=" + HugeList + "\n"
                               << "refused, unreadable";
    QTest::newRow("QPolygon of 2^31 - 1 points")
        << "file" << "[liteidex]\nversion=1\n[App]\naction%2Fexit=" + HugePolygon + "\n" << "type 71 is a GUI type";
    QTest::newRow("FIFO") << "fifo" << QByteArray() << "refused: not a regular file";
    QTest::newRow("too large") << "large" << QByteArray() << "refused: too large";
    // A whole scheme with bytes after it used to be taken as if they were not there.
    const QByteArray scheme("[liteidex]\nversion=1\n[App]\naction%2Fexit=Ctrl+Q\n");
    QByteArray junk(200000, '\0');
    QRandomGenerator gen(4321);
    for (char &c : junk)
        c = char(gen.bounded(256));
    QTest::newRow("200000 bytes of junk after a scheme") << "file" << scheme + junk << "refused: lines that are no entry";
    QTest::newRow("a scheme padded with zeros up to the bound") << "padded" << scheme
                                                                << "refused: lines that are no entry";
    QTest::newRow("a scheme cut in its last line") << "file" << scheme + "[Other]\nact" << "refused: lines that are no entry";
}

void tst_appsettings::hostileKeyboardScheme()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, note);
    QTemporaryDir dir;
    AppRig::Options o;
    o.settingsFile = dir.filePath(QStringLiteral("app.ini"));
    AppRig rig(o);
    AppOption page(rig.app(), nullptr);
    const QString scheme = dir.filePath(QStringLiteral("hostile.kms"));
    if (kind == QLatin1String("file")) {
        writeFile(scheme, content);
    } else if (kind == QLatin1String("padded")) {
        writeFile(scheme, content);
        QFile f(scheme); // sparse
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.resize(IniGuard::MaxFileBytes));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(scheme).constData(), 0600), 0);
    } else {
        QFile f(scheme); // sparse
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(IniGuard::MaxFileBytes + 1));
    }
    LogCapture log;
    QVERIFY(!page.importShortcutsFrom(scheme));
    QVERIFY2(log.contains(QStringLiteral("AppOption::importShortcutsFrom")) && log.contains(note),
             qPrintable(log.lines().join('\n')));
    // A good scheme under the same name is taken.
    QFile::remove(scheme);
    writeFile(scheme, "[liteidex]\nversion=1\n");
    QVERIFY(page.importShortcutsFrom(scheme));
}

QString tst_appsettings::makeRoot(const QTemporaryDir &root, const QByteArray &ini)
{
    QDir(root.path()).mkpath(QStringLiteral("bin"));
    QDir(root.path()).mkpath(QStringLiteral("LocalSet/LocalSet"));
    const QString exe = root.filePath(QStringLiteral("bin/ZKKalvix"));
    QFile::copy(probePath(), exe);
    QFile f(root.filePath(QStringLiteral("LocalSet/LocalSet/app.ini")));
    if (f.open(QIODevice::WriteOnly))
        f.write(ini);
    return exe;
}

bool tst_appsettings::runUntilShown(const QString &exe, const QTemporaryDir &root, QProcess &p)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(exe, QStringList());
    if (!p.waitForStarted(20000))
        return false;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000 && p.state() == QProcess::Running) {
        if (!QDir(root.path()).entryList({QStringLiteral("started-*")}, QDir::Files).isEmpty()) {
            p.kill();
            p.waitForFinished(10000);
            return true;
        }
        p.waitForFinished(50);
    }
    if (p.state() == QProcess::Running) {
        p.kill();
        p.waitForFinished(10000);
    }
    return false;
}

void tst_appsettings::programStartsWithHostileSettings()
{
    QTemporaryDir root;
    const QString exe = makeRoot(root, "[App]\nQss=Dark\nhuge=" + HugeList + "\nshape=" + HugePolygon
                                           + "\n[General]\nlist=" + HugeStringList + "\n");
    QProcess p;
    const bool shown = runUntilShown(exe, root, p);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(shown, qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("entry App/huge cannot be read, removed")), qPrintable(err));
    QVERIFY(err.contains(QStringLiteral("entry General/list cannot be read, removed")));
    // The guard's own look at the polygon used to end the start (the file was never moved aside).
    QVERIFY(err.contains(QStringLiteral("entry App/shape cannot be read, removed")));
    QSettings s(root.filePath(QStringLiteral("LocalSet/LocalSet/app.ini")), QSettings::IniFormat);
    QCOMPARE(s.value(QStringLiteral("App/Qss")).toString(), QStringLiteral("Dark"));
}

// The window state saved with its checksum: bytes that do not match their checksum (or have
// none) are never given to Qt's restore, which can crash on damaged ones; the default layout
// is used and the next save writes bytes and checksum again.
void tst_appsettings::damagedWindowStateIsDropped_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("note");
    QTest::newRow("intact") << "none" << QString();
    QTest::newRow("one byte flipped") << "flip" << "saved app/state dropped (checksum does not match)";
    QTest::newRow("truncated") << "truncate" << "saved app/state dropped (checksum does not match)";
    QTest::newRow("right length, garbage") << "garbage" << "saved app/state dropped (checksum does not match)";
    QTest::newRow("wrong version") << "version" << "saved app/state dropped (checksum does not match)";
    QTest::newRow("wrong version, its own checksum") << "version+sum" << "saved app/state not taken by the window";
    QTest::newRow("saved without a checksum") << "no sum" << "saved app/state dropped (saved without a checksum)";
}

void tst_appsettings::damagedWindowStateIsDropped()
{
    QFETCH(QString, damage);
    QFETCH(QString, note);
    QTemporaryDir dir;
    AppRig::Options o;
    o.settingsFile = dir.filePath(QStringLiteral("app.ini"));
    QByteArray saved;
    Qt::ToolBarArea movedTo = Qt::NoToolBarArea;
    QString barName;
    {
        AppRig rig(o);
        QMainWindow *w = rig.app()->mainWindow();
        // A layout other than the default: the first tool bar moved to the bottom.
        QToolBar *bar = w->findChild<QToolBar *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(bar && !bar->objectName().isEmpty());
        barName = bar->objectName();
        QVERIFY(w->toolBarArea(bar) != Qt::BottomToolBarArea);
        w->addToolBar(Qt::BottomToolBarArea, bar);
        movedTo = w->toolBarArea(bar);
        rig.app()->saveState();
        QVERIFY(rig.app()->saveSettings());
        saved = rig.app()->settings()->value(QStringLiteral("app/state")).toByteArray();
        QCOMPARE(rig.app()->settings()->value(QStringLiteral("app/stateChecksum")).toString(), sha256(saved));
    }
    QVERIFY(saved.size() > 16);
    QByteArray state = saved;
    QString sum = sha256(saved);
    if (damage == QLatin1String("flip")) {
        state[state.size() / 2] = char(state.at(state.size() / 2) ^ 0x40);
    } else if (damage == QLatin1String("truncate")) {
        state.truncate(state.size() / 2);
    } else if (damage == QLatin1String("garbage")) {
        QRandomGenerator gen(99);
        for (char &c : state)
            c = char(gen.bounded(256));
    } else if (damage.startsWith(QLatin1String("version"))) {
        state[7] = char(state.at(7) + 1); // the version after the marker
        if (damage.endsWith(QLatin1String("+sum")))
            sum = sha256(state);
    } else if (damage == QLatin1String("no sum")) {
        sum.clear();
    }
    {
        QSettings s(o.settingsFile, QSettings::IniFormat);
        s.setValue(QStringLiteral("app/state"), state);
        if (sum.isEmpty())
            s.remove(QStringLiteral("app/stateChecksum"));
        else
            s.setValue(QStringLiteral("app/stateChecksum"), sum);
    }

    ZKTW::ZKApplication::instance();
    LogCapture log;
    AppRig rig(o);
    QMainWindow *w = rig.app()->mainWindow();
    QVERIFY(w->isVisible());
    QToolBar *bar = w->findChild<QToolBar *>(barName);
    QVERIFY(bar);
    if (note.isEmpty()) {
        QVERIFY(!log.contains(QStringLiteral("ZKApplication::restoreState")));
        QCOMPARE(w->toolBarArea(bar), movedTo);
    } else {
        QVERIFY2(log.contains(note), qPrintable(log.lines().filter(QStringLiteral("restoreState")).join('\n')));
        QVERIFY(w->toolBarArea(bar) != Qt::BottomToolBarArea);
        QVERIFY(rig.app()->outputWindow()->toPlainText().contains(note));
        QVERIFY(rig.app()->startNotice() && rig.app()->startNotice()->isVisible());
    }
    QCOMPARE(rig.app()->startNotes().isEmpty(), note.isEmpty());
    rig.app()->saveState();
    const QByteArray again = rig.app()->settings()->value(QStringLiteral("app/state")).toByteArray();
    QCOMPARE(rig.app()->settings()->value(QStringLiteral("app/stateChecksum")).toString(), sha256(again));
}

// Damaged window-state bytes used to crash Qt's restore in the program's first start; no start
// crashes now, whether the file predates checksums or the checksum is of other bytes.
void tst_appsettings::programStartsWithDamagedWindowState_data()
{
    QTest::addColumn<QByteArray>("checksum");
    QTest::addColumn<QString>("note");
    QTest::newRow("saved without a checksum") << QByteArray() << "saved app/state dropped (saved without a checksum)";
    QTest::newRow("checksum of other bytes") << QByteArray("\nstateChecksum=" + sha256("other").toLatin1() + "\n")
                                             << "saved app/state dropped (checksum does not match)";
}

void tst_appsettings::programStartsWithDamagedWindowState()
{
    QFETCH(QByteArray, checksum);
    QFETCH(QString, note);
    QTemporaryDir root;
    const QByteArray damaged = readAll(qEnvironmentVariable("ZK_TEST_DATA") +
                                       QStringLiteral("/settings-hostile/window-state-crash.ini"));
    QVERIFY(damaged.contains("state=@ByteArray("));
    const QString exe = makeRoot(root, damaged + checksum);
    QProcess first;
    const bool shown = runUntilShown(exe, root, first);
    const QString err = QString::fromLocal8Bit(first.readAllStandardError());
    QVERIFY2(shown, qPrintable(err.right(3000)));
    QVERIFY2(err.contains(note), qPrintable(err.right(3000)));
    QVERIFY(!err.contains(QStringLiteral("skipped")));
}

void tst_appsettings::startEndedEarlySkipsSavedState_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("reused"); // the marker's number is now another process's
    QTest::newRow("a start that ended") << false << false << false;
    QTest::newRow("a start of an older version that ended (pid inside)") << true << false << false;
    // Another instance starting at the same moment: its marker is there, its process runs.
    QTest::newRow("a start still running") << false << true << false;
    QTest::newRow("a start of an older version still running") << true << true << false;
    // The start ended, and a process started later got its number.
    QTest::newRow("a start that ended, its number taken since") << false << true << true;
}

// A start that ended before its window was shown leaves its marker behind: the next start
// skips the saved window bytes (whatever ended it) and removes them. The marker of a process
// that still runs is another instance starting: the layout stays, and so does its marker; a
// process that only has the marker's number (started at another time) is not that start.
void tst_appsettings::startEndedEarlySkipsSavedState()
{
    QFETCH(bool, legacy);
    QFETCH(bool, running);
    QFETCH(bool, reused);
    QTemporaryDir root;
    const QString exe = makeRoot(root, "[App]\nQss=Dark\n");
    QProcess first;
    QVERIFY(runUntilShown(exe, root, first));
    const QString ini = root.filePath(QStringLiteral("LocalSet/LocalSet/app.ini"));
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("app/state"), QByteArray("state"));
        s.setValue(QStringLiteral("app/stateChecksum"), sha256("state"));
    }
    // The process the marker names: one that has ended, or one still running.
    QProcess other;
    other.start(QString::fromLatin1(running ? "sleep" : "true"), running ? QStringList{QStringLiteral("60")} : QStringList());
    QVERIFY(other.waitForStarted(20000));
    const qint64 pid = other.processId();
    if (!running)
        QVERIFY(other.waitForFinished(20000));
    const auto stop = qScopeGuard([&other] {
        other.kill();
        other.waitForFinished(20000);
    });
    const QString marker = legacy ? ini + QStringLiteral(".starting") : ini + QStringLiteral(".starting-%1").arg(pid);
    // A start writes its number and its process's start time; the process now under that
    // number started at another time when the number was handed out again.
    const qint64 started = ProcessLife::startTime(pid);
    QVERIFY(!running || started > 0);
    writeFile(marker, QByteArray::number(pid) + (legacy ? QByteArray() : ' ' + QByteArray::number(reused ? started - 7 : started)));
    for (const QString &m : QDir(root.path()).entryList({QStringLiteral("started-*")}, QDir::Files))
        QFile::remove(root.filePath(m));

    QProcess second;
    const bool shown = runUntilShown(exe, root, second);
    const QString err = QString::fromLocal8Bit(second.readAllStandardError());
    QVERIFY2(shown, qPrintable(err.right(3000)));
    const bool alive = running && !reused;
    QCOMPARE(err.contains(QStringLiteral("saved window geometry and state skipped")), !alive);
    QSettings s(ini, QSettings::IniFormat);
    QCOMPARE(s.contains(QStringLiteral("app/state")) && s.contains(QStringLiteral("app/stateChecksum")), alive);
    QCOMPARE(QFileInfo::exists(marker), alive);
    if (alive)
        return;

    // The start after a good one restores as usual again: no marker, no skip.
    QCOMPARE(QDir(QFileInfo(ini).path()).entryList({QStringLiteral("app.ini.starting*")}, QDir::Files), QStringList());
    for (const QString &m : QDir(root.path()).entryList({QStringLiteral("started-*")}, QDir::Files))
        QFile::remove(root.filePath(m));
    QProcess third;
    QVERIFY(runUntilShown(exe, root, third));
    QVERIFY(!QString::fromLocal8Bit(third.readAllStandardError()).contains(QStringLiteral("skipped")));
}

// Two instances started at the same moment: the second finds the first's start marker while the
// first has not shown its window yet (held there, stopped, right after it made the marker).
// Neither takes that for a failed start: the saved layout stays and no reset is noted.
void tst_appsettings::twoStartsAtOnceKeepTheLayout()
{
    QTemporaryDir root;
    const QString exe = makeRoot(root, "[App]\nQss=Dark\n");
    const QString ini = root.filePath(QStringLiteral("LocalSet/LocalSet/app.ini"));
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("app/state"), QByteArray("state"));
        s.setValue(QStringLiteral("app/stateChecksum"), sha256("state"));
    }
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(QFileInfo(ini).path()).constData(), IN_CREATE | IN_MOVED_TO) >= 0);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(exe, QStringList());
    QVERIFY(first.waitForStarted(20000));
    const auto stopFirst = qScopeGuard([&first] {
        ::kill(pid_t(first.processId()), SIGCONT);
        first.kill();
        first.waitForFinished(20000);
    });
    bool marked = false;
    QElapsedTimer bound;
    bound.start();
    while (!marked && bound.elapsed() < 60000 && first.state() == QProcess::Running) {
        pollfd fd{watch, POLLIN, 0};
        if (::poll(&fd, 1, 100) <= 0)
            continue;
        alignas(inotify_event) char events[16 * 1024];
        const ssize_t n = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; at < n && !marked;) {
            const auto *e = reinterpret_cast<const inotify_event *>(events + at);
            if (e->len > 0 && QByteArray(e->name).startsWith("app.ini.starting")) {
                ::kill(pid_t(first.processId()), SIGSTOP);
                marked = true;
            }
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    QVERIFY2(marked, qPrintable(QString::fromLocal8Bit(first.readAllStandardError()).right(3000)));

    QProcess second;
    const bool shown = runUntilShown(exe, root, second);
    const QString err = QString::fromLocal8Bit(second.readAllStandardError());
    QVERIFY2(shown, qPrintable(err.right(3000)));
    QVERIFY2(!err.contains(QStringLiteral("skipped")), qPrintable(err.right(3000)));
    QSettings s(ini, QSettings::IniFormat);
    QCOMPARE(s.value(QStringLiteral("app/state")).toByteArray(), QByteArray("state"));
    QCOMPARE(s.value(QStringLiteral("app/stateChecksum")).toString(), sha256("state"));

    // The first goes on and shows its window as well.
    ::kill(pid_t(first.processId()), SIGCONT);
    QTRY_VERIFY_WITH_TIMEOUT(QDir(root.path()).entryList({QStringLiteral("started-*")}, QDir::Files).size() == 2 ||
                                 first.state() != QProcess::Running,
                             60000);
    const QString firstErr = QString::fromLocal8Bit(first.readAllStandardError());
    QVERIFY2(first.state() == QProcess::Running, qPrintable(firstErr.right(3000)));
    QVERIFY2(!firstErr.contains(QStringLiteral("skipped")), qPrintable(firstErr.right(3000)));
}

// Settings that cannot be used are kept for the run in a folder only this user can enter,
// under a fresh name (never a fixed name in the shared temporary folder).
void tst_appsettings::fallbackSettingsInAPrivateFolder()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("app.ini"));
    // Not a regular file, and it cannot be moved aside: a folder stands under the name it
    // would take.
    QCOMPARE(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
    QVERIFY(QDir().mkpath(ini + QStringLiteral(".damaged/kept")));
    ZKTW::ZKApplication::instance();
    LogCapture log;
    AppRig::Options o;
    o.settingsFile = ini;
    QString folderPath;
    {
        AppRig rig(o);
        QVERIFY(rig.app()->mainWindow()->isVisible());
        const QString used = rig.app()->settingsFile();
        QVERIFY2(log.contains(QStringLiteral("settings of this run are kept in")), qPrintable(used));
        QVERIFY(used != ini);
        const QFileInfo folder(QFileInfo(used).path());
        folderPath = folder.filePath();
        QCOMPARE(folder.path(), QDir::tempPath());
        QVERIFY(folder.fileName().startsWith(QStringLiteral("ZKKalvix-")));
        QVERIFY(folder.fileName() != QStringLiteral("ZKKalvix-%1").arg(QCoreApplication::applicationPid()));
        QVERIFY(folder.isDir() && !folder.isSymLink());
        QCOMPARE(folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                         QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
        rig.app()->settings()->setValue(QStringLiteral("Test/Written"), 1);
        QVERIFY(rig.app()->saveSettings());
        QVERIFY(QFileInfo(used).isFile());
        // The FIFO itself was left alone.
        QVERIFY(!QFileInfo(ini).isFile() && QFileInfo::exists(ini));
        // The process ends inside exit() without unwinding: the folder goes there already.
        rig.app()->exit();
        QVERIFY(!QFileInfo::exists(folderPath));
    }
    // The run's folder goes with the run.
    QVERIFY(!QFileInfo::exists(folderPath));
}

void tst_appsettings::exitOnAFullDiskKeepsTheSettings_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("room");
    for (FullDisk::Kind kind : {FullDisk::Tmpfs, FullDisk::SizeCap})
        for (int room : {0, 4096})
            QTest::addRow("%s, %d bytes free", FullDisk::kindName(kind), room) << int(kind) << room;
}

// An exit on a full disk used to leave app.ini empty: now it keeps every byte it had, and the
// user is told once, in the event log and a message, why this run's settings are not saved.
void tst_appsettings::exitOnAFullDiskKeepsTheSettings()
{
    QFETCH(int, kind);
    QFETCH(int, room);
    FullDisk disk{FullDisk::Kind(kind)};
    if (!disk.ready())
        QSKIP(qPrintable(disk.skipReason()));
    const QString ini = disk.filePath(QStringLiteral("app.ini"));
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("App/Qss"), QStringLiteral("Dark"));
        for (int k = 0; k < 50; ++k)
            s.setValue(QStringLiteral("User/key%1").arg(k), QStringLiteral("the user's value %1 ").arg(k) + QString(100, 'v'));
    }
    const QByteArray earlier = readAll(ini);
    QVERIFY(earlier.size() > 4096 + 1000);
    ZKTW::ZKApplication::instance();
    AppRig::Options o;
    o.settingsFile = ini;
    AppRig rig(o);
    QVERIFY(rig.app()->mainWindow()->isVisible());
    QCOMPARE(readAll(ini), earlier);
    DialogAnswers answers;
    rig.app()->settings()->setValue(QStringLiteral("User/new"), 1);
    disk.fill(room);
    rig.app()->exit();
    QVERIFY(!rig.app()->saveSettings()); // a second try: still refused, said only once
    disk.release();
    QCOMPARE(readAll(ini), earlier);
    QCOMPARE(QDir(disk.path()).entryList({QStringLiteral("app.ini*")}, QDir::Files | QDir::Hidden).join(","), QStringLiteral("app.ini"));
    QCOMPARE(answers.messages.size(), 1);
    QCOMPARE(answers.messages.first().icon, QMessageBox::Warning);
    QCOMPARE(answers.messages.first().title, QStringLiteral("设置"));
    // What is lost is named: the run's change among it.
    const QString told = answers.messages.first().text;
    QVERIFY2(told.startsWith(QStringLiteral("本次运行的设置无法保存：%1（磁盘空间不足）\n未保存的设置：").arg(ini)),
             qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("User/new")), qPrintable(told));
    QVERIFY(rig.app()->outputWindow()->toPlainText().contains(told));
    // With room again the same settings are saved whole.
    QVERIFY(rig.app()->saveSettings());
    const QByteArray now = readAll(ini);
    QVERIFY(now.contains("\nnew=1\n"));
    QVERIFY(now.contains("\nkey49=the user's value 49 vvv"));
}

void tst_appsettings::settingsThatCannotBeSavedAreSaidOnce_data()
{
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow("a file where the folder would be") << false;
    QTest::newRow("read-only folder") << true;
}

// A settings folder that cannot be written: the start says so once, the window appears, the
// exit does not say it again, and what was there stays.
void tst_appsettings::settingsThatCannotBeSavedAreSaidOnce()
{
    QFETCH(bool, readOnlyFolder);
    if (readOnlyFolder && ::geteuid() == 0)
        QSKIP("root writes into a read-only folder; the file-for-folder row covers an unwritable folder");
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("LocalSet"));
    const QString ini = folder + QStringLiteral("/app.ini");
    if (readOnlyFolder) {
        QVERIFY(QDir().mkpath(folder));
        writeFile(ini, "[App]\nQss=Dark\n");
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QVERIFY(QFile::setPermissions(ini, QFileDevice::ReadOwner));
    } else {
        writeFile(folder, "a file, not a folder");
    }
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    ZKTW::ZKApplication::instance();
    AppRig::Options o;
    o.settingsFile = ini;
    AppRig rig(o);
    QVERIFY(rig.app()->mainWindow()->isVisible());
    const QString note = QStringLiteral("%1 cannot be written: the settings of this run are not saved").arg(ini);
    QVERIFY(rig.app()->outputWindow()->toPlainText().contains(note));
    QVERIFY(rig.app()->startNotice() && qobject_cast<QMessageBox *>(rig.app()->startNotice())->text().contains(note));
    DialogAnswers answers;
    rig.app()->settings()->setValue(QStringLiteral("User/new"), 1);
    rig.app()->exit();
    QVERIFY(answers.messages.isEmpty());
    if (readOnlyFolder)
        QCOMPARE(readAll(ini), QByteArray("[App]\nQss=Dark\n"));
    else
        QCOMPARE(readAll(folder), QByteArray("a file, not a folder"));
}

// An option page used to sync the settings itself before a restart, and on a nearly full disk
// Qt took that cut-short write for done. A plain sync writes nothing now: the file stays as it
// was, and the exit's save writes it whole.
void tst_appsettings::fileCutByAPlainSyncIsWrittenAgain()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("app.ini"));
    {
        QSettings s(ini, QSettings::IniFormat);
        for (int k = 0; k < 50; ++k)
            s.setValue(QStringLiteral("User/key%1").arg(k), QStringLiteral("the user's value %1 ").arg(k) + QString(100, 'v'));
    }
    ZKTW::ZKApplication::instance();
    AppRig::Options o;
    o.settingsFile = ini;
    AppRig rig(o);
    // What the start itself set is written by now.
    QVERIFY(rig.app()->saveSettings());
    const QByteArray earlier = readAll(ini);
    QVERIFY(earlier.contains("\nkey49=the user's value 49 vvv"));
    rig.app()->settings()->setValue(QStringLiteral("General/Language"), QStringLiteral("en"));
    FullDisk disk(FullDisk::SizeCap);
    disk.fill(4096);
    rig.app()->settings()->sync();
    disk.release();
    QCOMPARE(readAll(ini), earlier); // Qt used to leave 4096 bytes of it
    DialogAnswers answers;
    rig.app()->exit();
    const QByteArray now = readAll(ini);
    QVERIFY(now.contains("\nLanguage=en\n"));
    QVERIFY(now.contains("\nkey0=the user's value 0 vvv"));
    QVERIFY(now.contains("\nkey49=the user's value 49 vvv"));
    QVERIFY(answers.messages.isEmpty());
}

// A window size saved on a larger screen comes back fitted to the screen's available part, at a
// place where the whole window shows; a saved size that fits comes back as it was.
void tst_appsettings::savedGeometryFitsTheScreen_data()
{
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<bool>("kept");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QTest::newRow("larger than the screen") << QRect(screen.topLeft(), screen.size() + QSize(600, 300)) << false;
    QTest::newRow("past the right and bottom edges")
        << QRect(screen.center(), QSize(screen.width() / 2 + 40, screen.height() / 2 + 40) + QSize(100, 100)) << false;
    QTest::newRow("fits") << QRect(screen.topLeft() + QPoint(20, 20), screen.size() - QSize(100, 100)) << true;
}

void tst_appsettings::savedGeometryFitsTheScreen()
{
    QFETCH(QRect, saved);
    QFETCH(bool, kept);
    QByteArray bytes;
    {
        // The bytes a window of that geometry saves, as the application saves its own.
        QWidget w;
        w.setGeometry(saved);
        bytes = w.saveGeometry();
    }
    QTemporaryDir dir;
    AppRig::Options o;
    o.settingsFile = dir.filePath(QStringLiteral("app.ini"));
    o.beforeInit = [&bytes](ZKTW::ZKApplication *app) {
        app->settings()->setValue(QStringLiteral("app/geometry"), bytes);
        app->settings()->setValue(QStringLiteral("app/geometryChecksum"), sha256(bytes));
    };
    AppRig rig(o);
    QMainWindow *w = rig.app()->mainWindow();
    QVERIFY(w->isVisible());
    const QRect available = w->screen()->availableGeometry();
    QVERIFY2(available.contains(w->frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(w->frameGeometry().x())
                            .arg(w->frameGeometry().y())
                            .arg(w->frameGeometry().width())
                            .arg(w->frameGeometry().height())));
    if (kept)
        QCOMPARE(w->geometry(), saved);
    else
        QVERIFY(w->size().width() < saved.width() || w->pos() != saved.topLeft());
}

// A settings file another part reads at start-up (the scope's auto-save) and resets is named in
// the start-up notice with the settings guard's notes; one reset later goes to the event log.
void tst_appsettings::resetNotesDuringAndAfterTheStart()
{
    const QString during =
        QStringLiteral("TraceSettingAutoSave.bin cannot be read (cut short): kept as TraceSettingAutoSave.bin.damaged");
    AppRig::Options o;
    o.beforeInit = [during](ZKTW::ZKApplication *a) { a->noteSettingsReset(QStringLiteral("Oscilloscope"), during); };
    AppRig rig(o);
    auto *notice = qobject_cast<QMessageBox *>(rig.app()->startNotice());
    QVERIFY(notice && notice->isVisible() && !notice->isModal());
    QVERIFY2(notice->text().contains(during), qPrintable(notice->text()));
    QVERIFY(rig.app()->outputWindow()->toPlainText().contains(during));

    const QString later = QStringLiteral("later.bin cannot be read: kept as later.bin.damaged");
    rig.app()->noteSettingsReset(QStringLiteral("Oscilloscope"), later);
    QTRY_VERIFY(rig.app()->outputWindow()->toPlainText().contains(later));
    QVERIFY(!notice->text().contains(later));
    QVERIFY(!rig.app()->startNotes().contains(later));
}

// Another instance holds app.ini's lock (stopped, or hung in I/O): the window's changes are
// saved off the GUI thread, which runs on meanwhile; they reach the file once the lock is let
// go, nothing said. Held past the exit's wait, the exit tells what it could not save and why.
void tst_appsettings::anotherInstanceHoldingTheLockHoldsNoWindow()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("app.ini"));
    writeFile(ini, "[App]\nQss=Dark\n");
    ZKTW::ZKApplication::instance();
    AppRig::Options o;
    o.settingsFile = ini;
    AppRig rig(o);
    QVERIFY(rig.app()->saveSettings()); // what the start itself set
    DialogAnswers answers;
    QLockFile peer(ini + QStringLiteral(".lock"));
    QVERIFY(peer.tryLock(0));
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(10);
    rig.app()->settings()->setValue(QStringLiteral("User/whileHeld"), 1);
    // The change's save starts from the event loop and waits for the lock on its own thread.
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 30, 20000);
    QVERIFY(!readAll(ini).contains("whileHeld"));
    rig.app()->settings()->setValue(QStringLiteral("User/whileHeld"), 2);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 60, 20000);
    peer.unlock();
    QTRY_VERIFY_WITH_TIMEOUT(readAll(ini).contains("\nwhileHeld=2\n"), 30000);
    QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.shown().join(" | ")));

    // Held through the exit: the exit waits its bounded time, then says what is lost.
    QVERIFY(peer.tryLock(0));
    rig.app()->settings()->setValue(QStringLiteral("User/atExit"), 3);
    rig.app()->exit();
    QVERIFY(!readAll(ini).contains("atExit"));
    QCOMPARE(answers.messages.size(), 1);
    const QString told = answers.messages.first().text;
    QVERIFY2(told.startsWith(QStringLiteral("本次运行的设置无法保存：%1（文件被另一个程序占用）\n未保存的设置：").arg(ini)),
             qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("User/atExit")), qPrintable(told));
    peer.unlock();
    QVERIFY(rig.app()->saveSettings());
    QVERIFY(readAll(ini).contains("\natExit=3\n"));
}

QTEST_MAIN(tst_appsettings)
#include "tst_appsettings.moc"
