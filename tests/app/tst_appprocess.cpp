// Whole processes: a copy of the probe program in a temporary root.
#include <QtTest>

#include <QSettings>

#include <csignal>
#include <sys/types.h>

namespace {

// The probe program is expected in the same directory as this test binary.
QString probePath()
{
    return QCoreApplication::applicationDirPath() + "/zk_app_probe";
}

} // namespace

// Each test starts a copy of the probe in a temporary root, steers it by arguments and
// environment, and judges it by its output, exit status, settings file and marker files. A probe
// started without arguments writes started-<pid> into its root and keeps running until killed.
// Tests that need their own catalogs or settings build a separate root with makeRoot; the others
// share m_root, so settings and dumps from earlier tests are still there.
class TestAppProcess : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_root;
    QString m_exe;

    // An empty exe means the shared copy, and an empty cwd leaves the working directory inherited.
    // A failed QVERIFY returns from this helper alone, so the calling test still goes on to its
    // own waits and checks.
    void startProbe(QProcess &p, const QStringList &args, const QString &cwd = QString(), const QString &exe = QString(),
                    const QStringList &extraEnv = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Lets the probe run without a display. It is set before the extra variables, so a caller
        // can still override it.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Splits at the first equals sign: A=b=c becomes the name A and the value b=c.
        for (const QString &kv : extraEnv)
            env.insert(kv.section('=', 0, 0), kv.section('=', 1));
        p.setProcessEnvironment(env);
        if (!cwd.isEmpty())
            p.setWorkingDirectory(cwd);
        p.start(exe.isEmpty() ? m_exe : exe, args);
        QVERIFY(p.waitForStarted(20000));
    }

    // Lists the marker files directly inside the given root, or in the shared root if none is
    // given. The number of markers is the number of probes that started without arguments.
    QStringList startedMarkers(const QString &root = QString()) const
    {
        return QDir(root.isEmpty() ? m_root.path() : root).entryList({"started-*"}, QDir::Files);
    }

    // A second installation: the probe in <root>/bin, the given catalog sources, a seeded settings file.
    static QString makeRoot(const QTemporaryDir &root, const QStringList &tsFiles,
                            const QMap<QString, QString> &settings)
    {
        QDir(root.path()).mkpath("bin");
        const QString exe = root.filePath("bin/ZKKalvix");
        // QFile::copy carries the permissions over, so the copy stays executable.
        QFile::copy(probePath(), exe);
        // With no sources the folder is not created at all, which is the case the "no folder" row
        // needs.
        if (!tsFiles.isEmpty())
            QDir(root.path()).mkpath("Resource/Translations");
        for (const QString &ts : tsFiles) {
            // The target is created before the source is opened, so an unreadable source still
            // leaves an empty file under the right name.
            QFile f(root.filePath("Resource/Translations/" + QFileInfo(ts).fileName()));
            f.open(QIODevice::WriteOnly);
            QFile source(ts);
            if (source.open(QIODevice::ReadOnly))
                f.write(source.readAll());
        }
        // The settings object goes out of scope on return and writes its values then, so the file
        // is on disk before the caller starts the probe.
        QSettings s(root.filePath("LocalSet/LocalSet/app.ini"), QSettings::IniFormat);
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            s.setValue(it.key(), it.value());
        return exe;
    }

    // If the file cannot be opened the result is an empty string, so loops that poll a marker
    // simply try again.
    static QString readFile(const QString &path)
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }

    // The guard matters: kill() with 0 signals the whole process group of the caller and -1 every
    // process it may signal. A marker name without a valid number converts to 0 and is stopped
    // here.
    static void endByPid(qint64 pid)
    {
        if (pid > 0)
            ::kill(pid_t(pid), SIGKILL);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QDir(m_root.path()).mkpath("bin"));
        m_exe = m_root.filePath("bin/ZKKalvix");
        QVERIFY(QFile::copy(probePath(), m_exe));
    }

    // Runs before every test and data row. Old markers in the shared root would otherwise be
    // counted as instances started by the current test.
    void init()
    {
        for (const QString &m : startedMarkers())
            QFile::remove(m_root.filePath(m));
    }

    // Debug and info lines go to standard output, warning and critical lines to standard error.
    // The part in parentheses shows an empty message context, which Qt leaves unfilled in release
    // builds unless QT_MESSAGELOGCONTEXT is defined.
    void messageHandlerFormats()
    {
        QProcess p;
        startProbe(p, {"--messages"});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(out.contains("Debug: probe debug ((null):0, (null))\n"), qPrintable(out));
        QVERIFY(out.contains("Info: probe info ((null):0, (null))\n"));
        QVERIFY(out.contains("Debug: Message handler test ((null):0, (null))\n"));
        QVERIFY2(err.contains("Warning: probe warning ((null):0, (null))\n"), qPrintable(err));
        QVERIFY(err.contains("Critical: probe critical ((null):0, (null))\n"));
        // Also rules out messages being written to both streams.
        QVERIFY(!out.contains("probe warning") && !out.contains("probe critical"));
        QVERIFY(!err.contains("probe debug"));
        // Before the handler exists, Qt's own logger writes the two start-up lines.
        QVERIFY(err.contains("运行在  64  位程序上"));
        QVERIFY(err.contains("指针大小为  8  字节"));
        // First start created the settings file in the doubled LocalSet folder.
        QSettings s(m_root.filePath("LocalSet/LocalSet/app.ini"), QSettings::IniFormat);
        QCOMPARE(s.value("App/Qss").toString(), QStringLiteral("Normal"));
    }

    void fatalAborts()
    {
        QProcess p;
        startProbe(p, {"--fatal"});
        QVERIFY(p.waitForFinished(30000));
        // qFatal ends in abort(), and QProcess reports a process killed by a signal as CrashExit.
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains("Fatal: probe fatal ((null):0, (null))\n"));
    }

    void crashWritesDumpNextToExecutable()
    {
        // The probe runs from an unrelated directory, which shows that the dump location follows
        // the executable and not the working directory.
        QTemporaryDir cwd;
        const QDir dumps(m_root.filePath("bin/crashes"));
        // The root is shared with earlier tests, so dumps are compared as a difference, not as an
        // absolute number.
        const int before = dumps.entryList({"*.dmp"}, QDir::Files).size();
        QProcess p;
        startProbe(p, {"--crash"}, cwd.path());
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        QCOMPARE(dumps.entryList({"*.dmp"}, QDir::Files).size(), before + 1);
        QVERIFY(!QDir(cwd.filePath("crashes")).exists());
    }

    void closingOneLeavesTheOtherRunning()
    {
        QProcess other;
        startProbe(other, {});
        // The marker shows that the first instance is up, so the second one closes while the other
        // is really running.
        QTRY_COMPARE_WITH_TIMEOUT(startedMarkers().size(), 1, 30000);

        QProcess closing;
        startProbe(closing, {"--close"});
        QVERIFY(closing.waitForFinished(30000));
        QCOMPARE(closing.exitStatus(), QProcess::NormalExit);
        QCOMPARE(closing.exitCode(), 0);
        QVERIFY(QString::fromUtf8(closing.readAllStandardOutput()).contains("Debug: ZKTW::ZKApplication::exit"));
        QSettings s(m_root.filePath("LocalSet/LocalSet/app.ini"), QSettings::IniFormat);
        QVERIFY(!s.value("app/geometry").toByteArray().isEmpty());

        // Leaves half a second for any effect of the close to reach the other process before its
        // state is read.
        QTest::qWait(500);
        QCOMPARE(other.state(), QProcess::Running);
        other.kill();
        QVERIFY(other.waitForFinished(10000));
    }

    void restartStartsExactlyOneNewInstance()
    {
        QProcess first;
        // The variable is set on the first process, while the report read further down is in the
        // marker of the second, so the setting has to survive the restart.
        startProbe(first, {"--restart"}, QString(), QString(), {"ZK_PROBE_REPORT=1"});
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        // A restart takes a different way out from a normal close, whose exit line must not appear
        // here.
        QVERIFY(!QString::fromUtf8(first.readAllStandardOutput()).contains("ZKTW::ZKApplication::exit"));

        // The value written just before the restart is on disk, and so is the layout.
        QSettings s(m_root.filePath("LocalSet/LocalSet/app.ini"), QSettings::IniFormat);
        QCOMPARE(s.value("Test/Applied").toInt(), 42);
        QVERIFY(!s.value("app/state").toByteArray().isEmpty());
        QCOMPARE(s.value("split_check/EventLog").toBool(), true);

        // The new instance starts without arguments, so it writes a marker and stays.
        QTRY_COMPARE_WITH_TIMEOUT(startedMarkers().size(), 1, 30000);
        // The marker count has already reached 1; the extra wait gives a surplus second instance
        // time to show itself.
        QTest::qWait(1500);
        const QStringList markers = startedMarkers();
        QCOMPARE(markers.size(), 1);
        // The process id is the rest of the file name: started-4711 gives 4711.
        const qint64 pid = markers.first().mid(QStringLiteral("started-").size()).toLongLong();
        QVERIFY(pid > 0);
        QVERIFY(pid != first.processId());
        // Signal 0 delivers nothing and only checks that the process exists.
        QVERIFY(::kill(pid_t(pid), 0) == 0);
        // The new instance shows the event log that was open before the restart.
        const QString marker = m_root.filePath(markers.first());
        // The marker file can exist before its report is written, so its content is polled
        // separately.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(marker).contains("log="), 30000);
        const QString report = readFile(marker);
        // Ends the instance before the last check, because a failing check returns at once and
        // would leave it running.
        endByPid(pid);
        QVERIFY2(report.contains("log=1\n"), qPrintable(report));
    }

    // Order follows the locale code, not the language name: German (de_DE) comes before English
    // (en_US). The two en_US files give one entry, and y_fr_FR.txt is left out because of its
    // suffix.
    void languageListFromCatalogSources_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("current");
        // Sorted by locale, one entry per locale; names without a locale part are skipped.
        QTest::newRow("catalogs") << QStringList{"b_en_US.ts", "A_en_US.ts", "x_zh_CN.ts", "z_de_DE.ts", "plain.ts",
                                                 "y_fr_FR.txt"}
                                  << "zh_CN"
                                  << QStringList{"German (de_DE)=de_DE", "English (en_US)=en_US",
                                                 "Chinese (zh_CN)=zh_CN"}
                                  << "Chinese (zh_CN)";
        // A stored language without an entry leaves the first one selected.
        QTest::newRow("unlisted") << QStringList{"a_en_US.ts", "a_zh_CN.ts"} << "ja_JP"
                                  << QStringList{"English (en_US)=en_US", "Chinese (zh_CN)=zh_CN"}
                                  << "English (en_US)";
        // Even with a stored language, no catalog folder means an empty list and no selection.
        QTest::newRow("no folder") << QStringList{} << "zh_CN" << QStringList{} << QString();
    }

    void languageListFromCatalogSources()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, stored);
        QFETCH(QStringList, entries);
        QFETCH(QString, current);
        // The catalog sources are empty files; the list is built from their names alone.
        QTemporaryDir fixtures;
        QStringList paths;
        for (const QString &name : files) {
            QFile f(fixtures.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            paths << f.fileName();
        }
        QTemporaryDir root;
        const QString exe = makeRoot(root, paths, {{"General/Language", stored}});
        QProcess p;
        startProbe(p, {"--languages"}, QString(), exe);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QStringList got;
        QString selected;
        // The probe prints one item per line. Cutting 5 characters removes "lang:" and cutting 8
        // removes "current:"; other output lines are ignored.
        for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
            if (line.startsWith("lang:"))
                got << line.mid(5);
            else if (line.startsWith("current:"))
                selected = line.mid(8);
        }
        QCOMPARE(got, entries);
        // If no current line was printed, selected stays a null string, which compares equal to an
        // empty one.
        QCOMPARE(selected, current);
    }

    // A fresh settings file or an unchanged language: the page shows the language that runs,
    // and an Apply that changes only the theme neither writes a language nor restarts.
    void firstApplyKeepsTheRunningLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("C locale, fresh file") << "C.UTF-8" << QString() << "Chinese (zh_CN)";
        QTest::newRow("zh locale, fresh file") << "zh_CN.UTF-8" << QString() << "Chinese (zh_CN)";
        QTest::newRow("en locale, fresh file") << "en_US.UTF-8" << QString() << "Chinese (zh_CN)";
        QTest::newRow("English stored") << "zh_CN.UTF-8" << "en_US" << "English (en_US)";
        QTest::newRow("Chinese stored") << "C.UTF-8" << "zh_CN" << "Chinese (zh_CN)";
    }

    void firstApplyKeepsTheRunningLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QTemporaryDir root;
        QStringList paths;
        for (const QString &name : QDir(ZK_TRANSLATIONS_DIR).entryList({"*.ts"}, QDir::Files))
            paths << QString(ZK_TRANSLATIONS_DIR) + "/" + name;
        // The theme starts as Normal so that the Apply has something to change; Dark in the file
        // afterwards proves that it ran.
        QMap<QString, QString> seed{{"App/Qss", "Normal"}};
        // For a fresh file the key is left out entirely, not stored empty, since the test later
        // checks that it is still absent.
        if (!stored.isNull())
            seed.insert("General/Language", stored);
        const QString exe = makeRoot(root, paths, seed);

        QProcess p;
        // LC_ALL overrides the other locale variables; setting it and LANG keeps the host's own
        // locale out of the result.
        startProbe(p, {"--apply-theme"}, QString(), exe, {"LC_ALL=" + locale, "LANG=" + locale});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        // An unwanted restart would show up only after the first process has ended, so the markers
        // are read after a pause.
        QTest::qWait(1500);
        const QStringList restarted = startedMarkers(root.path());
        // Any instance found is killed before the checks, so a failure leaves no process behind.
        for (const QString &m : restarted)
            endByPid(m.mid(QStringLiteral("started-").size()).toLongLong());
        QVERIFY2(out.contains("current:" + shown + "\n"), qPrintable(out));
        QSettings s(root.filePath("LocalSet/LocalSet/app.ini"), QSettings::IniFormat);
        QCOMPARE(s.value("App/Qss").toString(), QStringLiteral("Dark"));
        // An absent language must stay absent and a stored one must stay unchanged; either kind of
        // write would count as a language change.
        if (stored.isNull())
            QVERIFY2(!s.contains("General/Language"), qPrintable(s.value("General/Language").toString()));
        else
            QCOMPARE(s.value("General/Language").toString(), stored);
        QVERIFY2(restarted.isEmpty(), "the Apply restarted the program");
    }

    // Nothing draws with OpenGL: under X the GL stack stays unloaded unless Qt's own
    // environment asks for it.
    void startUpLoadsNoOpenGl_data()
    {
        QTest::addColumn<QString>("integration");
        QTest::addColumn<int>("loaded");
        QTest::newRow("not asked") << QString() << 0;
        QTest::newRow("asked for glx") << "xcb_glx" << 1;
    }

    void startUpLoadsNoOpenGl()
    {
        QFETCH(QString, integration);
        QFETCH(int, loaded);
        const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
        // Without the virtual X server the test is skipped, not failed.
        if (xvfb.isEmpty())
            QSKIP("xvfb-run is not installed");
        // Builds its own environment instead of using startProbe, which would select the offscreen
        // platform and so never touch X.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        // Drops a value inherited from the host, so the "not asked" row really runs without the
        // request.
        env.remove("QT_XCB_GL_INTEGRATION");
        if (!integration.isEmpty())
            env.insert("QT_XCB_GL_INTEGRATION", integration);
        QProcess p;
        p.setProcessEnvironment(env);
        // The -a option lets xvfb-run pick a free display number, and -s passes the screen setup
        // on to the server. The probe and its argument follow as the command to run.
        p.start(xvfb, {"-a", "-s", "-screen 0 1280x800x24", m_exe, "--gl-report"});
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        // No platform line means that the probe did not come up on X, so the gl value would say
        // nothing; the captured output goes into the skip message.
        if (!out.contains("platform:xcb"))
            QSKIP(qPrintable("no X server came up: " + out + QString::fromUtf8(p.readAllStandardError())));
        QVERIFY2(out.contains(QStringLiteral("gl=%1\n").arg(loaded)), qPrintable(out));
    }

    // English chosen with the Dark theme in one Apply: the program restarts in English, dark.
    void languageChangeRestartsInEnglish()
    {
        QTemporaryDir root;
        const QStringList catalogs = QDir(ZK_TRANSLATIONS_DIR).entryList({"*.ts"}, QDir::Files);
        QStringList paths;
        for (const QString &name : catalogs)
            paths << QString(ZK_TRANSLATIONS_DIR) + "/" + name;
        // Starts from Chinese and Normal, so both values checked after the Apply differ from the
        // seeded ones.
        const QString exe = makeRoot(root, paths, {{"General/Language", "zh_CN"}, {"App/Qss", "Normal"}});

        QProcess first;
        startProbe(first, {"--options-english"}, QString(), exe, {"ZK_PROBE_REPORT=1"});
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);

        QSettings s(root.filePath("LocalSet/LocalSet/app.ini"), QSettings::IniFormat);
        // Both choices must be stored by the first process, because the new instance learns
        // language and theme from this file.
        QCOMPARE(s.value("General/Language").toString(), QStringLiteral("en_US"));
        QCOMPARE(s.value("App/Qss").toString(), QStringLiteral("Dark"));

        QTRY_COMPARE_WITH_TIMEOUT(startedMarkers(root.path()).size(), 1, 30000);
        const QString marker = root.filePath(startedMarkers(root.path()).first());
        const qint64 pid = QFileInfo(marker).fileName().mid(QStringLiteral("started-").size()).toLongLong();
        // The marker must belong to a new process, not to the one that performed the Apply.
        QVERIFY(pid > 0 && pid != first.processId());
        // Opens the file anew on every call, so each poll sees what the other process has written
        // since.
        auto readMarker = [&marker] {
            QFile f(marker);
            f.open(QIODevice::ReadOnly);
            return QString::fromUtf8(f.readAll());
        };
        // The menu and pages lines are checked from a single read after qss= appears, so the probe
        // has to write them before that line.
        QTRY_VERIFY_WITH_TIMEOUT(readMarker().contains("qss="), 30000);
        const QString report = readMarker();
        // Killed before the three report checks, each of which would leave the test at once on
        // failure.
        endByPid(pid);
        QVERIFY2(report.contains("menu=Copy / Select All / Clear All\n"), qPrintable(report));
        // The first page title is expected in Chinese even in the English run; the second appears
        // in its translated form.
        QVERIFY2(report.contains("pages=通用配置 | Event log\n"), qPrintable(report));
        QVERIFY2(report.contains("qss=Dark\n"), qPrintable(report));
    }
};

// The test process needs just a QCoreApplication: it provides the directory of the probe and the
// event loop for the waits, while windows exist only in the child processes.
QTEST_GUILESS_MAIN(TestAppProcess)
#include "tst_appprocess.moc"
