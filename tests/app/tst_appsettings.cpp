// Whatever the settings folder holds, the application starts and shows its window: in this
// process on the rig, and as the real program in a process of its own.
#include "app/core/ZKApplication.h"
#include "app/options/AppOption.h"
#include "platform/settings/IniGuard.h"
#include "tests/support/AppRig.h"
#include "tests/support/LogCapture.h"

#include <QMainWindow>
#include <QRandomGenerator>
#include <QSettings>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {

// Settings values whose serialized size fields ask for more memory than exists: QSettings
// throws std::bad_alloc reading them (a list of 2^28 and one of 2^31 - 16 entries).
const QByteArray HugeList = "@Variant(\\0\\0\\0\\t\\x10\\0\\0\\0)";
const QByteArray HugeStringList = "@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xf0)";

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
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
    void hostileKeyboardScheme();
    void programStartsWithHostileSettings();
    void crashBeforeWindowSkipsSavedStateNextTime();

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
    if (!note.isEmpty())
        QVERIFY2(log.contains(note), qPrintable(log.lines().join('\n')));
    if (kind == QLatin1String("file") && !note.isEmpty()) {
        // Only the unreadable entry is gone; the rest still holds, the original is kept.
        QCOMPARE(s->value(QStringLiteral("App/Qss")).toString(), QStringLiteral("Dark"));
        QVERIFY(!s->contains(QStringLiteral("App/huge")) && !s->contains(QStringLiteral("list")));
        QCOMPARE(readAll(ini + QStringLiteral(".damaged")), content);
    } else if (kind != QLatin1String("file")) {
        QVERIFY(QFileInfo(ini + QStringLiteral(".damaged")).isSymLink() ||
                QFileInfo::exists(ini + QStringLiteral(".damaged")));
        // A fresh settings file took its place.
        QCOMPARE(s->fileName(), ini);
        s->setValue(QStringLiteral("Test/Written"), 1);
        s->sync();
        QCOMPARE(s->status(), QSettings::NoError);
        QVERIFY(QFileInfo(ini).isFile() && !QFileInfo(ini).isSymLink());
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

// A keyboard scheme with such a value is refused (the page shows "Import Error").
void tst_appsettings::hostileKeyboardScheme()
{
    QTemporaryDir dir;
    AppRig::Options o;
    o.settingsFile = dir.filePath(QStringLiteral("app.ini"));
    AppRig rig(o);
    AppOption page(rig.app(), nullptr);
    const QString scheme = dir.filePath(QStringLiteral("hostile.kms"));
    writeFile(scheme, "[liteidex]\nversion=1\n[App]\naction%2Fexit=" + HugeList + "\n");
    LogCapture log;
    QVERIFY(!page.importShortcutsFrom(scheme));
    QVERIFY(log.contains(QStringLiteral("AppOption::importShortcutsFrom")));
    // The same scheme without that line is taken.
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
    const QString exe = makeRoot(root, "[App]\nQss=Dark\nhuge=" + HugeList + "\n[General]\nlist=" + HugeStringList + "\n");
    QProcess p;
    const bool shown = runUntilShown(exe, root, p);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(shown, qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("entry App/huge cannot be read, removed")), qPrintable(err));
    QVERIFY(err.contains(QStringLiteral("entry General/list cannot be read, removed")));
    QSettings s(root.filePath(QStringLiteral("LocalSet/LocalSet/app.ini")), QSettings::IniFormat);
    QCOMPARE(s.value(QStringLiteral("App/Qss")).toString(), QStringLiteral("Dark"));
}

// Damaged window-state bytes crash Qt's restore; the start after that crash skips them.
void tst_appsettings::crashBeforeWindowSkipsSavedStateNextTime()
{
    QTemporaryDir root;
    const QByteArray damaged = readAll(qEnvironmentVariable("ZK_TEST_DATA") +
                                       QStringLiteral("/settings-hostile/window-state-crash.ini"));
    QVERIFY(damaged.contains("state=@ByteArray("));
    const QString exe = makeRoot(root, damaged);

    QProcess first;
    QVERIFY(!runUntilShown(exe, root, first));
    QCOMPARE(first.exitStatus(), QProcess::CrashExit);

    QProcess second;
    const bool shown = runUntilShown(exe, root, second);
    const QString err = QString::fromLocal8Bit(second.readAllStandardError());
    QVERIFY2(shown, qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("saved window geometry and state skipped")), qPrintable(err));
    QSettings s(root.filePath(QStringLiteral("LocalSet/LocalSet/app.ini")), QSettings::IniFormat);
    QVERIFY(!s.contains(QStringLiteral("app/state")));

    // The start after a good one restores as usual again: no marker, no skip.
    QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("LocalSet/LocalSet/app.ini.starting"))));
    for (const QString &m : QDir(root.path()).entryList({QStringLiteral("started-*")}, QDir::Files))
        QFile::remove(root.filePath(m));
    QProcess third;
    QVERIFY(runUntilShown(exe, root, third));
    QVERIFY(!QString::fromLocal8Bit(third.readAllStandardError()).contains(QStringLiteral("skipped")));
}

QTEST_MAIN(tst_appsettings)
#include "tst_appsettings.moc"
