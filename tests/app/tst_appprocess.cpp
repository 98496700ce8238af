// Whole processes: a copy of the probe program in a temporary root.
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

QString probePath()
{
    return QCoreApplication::applicationDirPath() + "/zk_app_probe";
}

} // namespace

class TestAppProcess : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_root;
    QString m_exe;

    void startProbe(QProcess &p, const QStringList &args, const QString &cwd = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        if (!cwd.isEmpty())
            p.setWorkingDirectory(cwd);
        p.start(m_exe, args);
        QVERIFY(p.waitForStarted(20000));
    }

    QStringList startedMarkers() const
    {
        return QDir(m_root.path()).entryList({"started-*"}, QDir::Files);
    }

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

    void init()
    {
        for (const QString &m : startedMarkers())
            QFile::remove(m_root.filePath(m));
    }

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
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains("Fatal: probe fatal ((null):0, (null))\n"));
    }

    void crashWritesDumpNextToExecutable()
    {
        QTemporaryDir cwd;
        const QDir dumps(m_root.filePath("bin/crashes"));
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
        QTRY_COMPARE_WITH_TIMEOUT(startedMarkers().size(), 1, 30000);

        QProcess closing;
        startProbe(closing, {"--close"});
        QVERIFY(closing.waitForFinished(30000));
        QCOMPARE(closing.exitStatus(), QProcess::NormalExit);
        QCOMPARE(closing.exitCode(), 0);
        QVERIFY(QString::fromUtf8(closing.readAllStandardOutput()).contains("Debug: ZKTW::ZKApplication::exit"));
        QSettings s(m_root.filePath("LocalSet/LocalSet/app.ini"), QSettings::IniFormat);
        QVERIFY(!s.value("app/geometry").toByteArray().isEmpty());

        QTest::qWait(500);
        QCOMPARE(other.state(), QProcess::Running);
        other.kill();
        QVERIFY(other.waitForFinished(10000));
    }

    void restartStartsExactlyOneNewInstance()
    {
        QProcess first;
        startProbe(first, {"--restart"});
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(!QString::fromUtf8(first.readAllStandardOutput()).contains("ZKTW::ZKApplication::exit"));

        // The value written just before the restart is on disk.
        QSettings s(m_root.filePath("LocalSet/LocalSet/app.ini"), QSettings::IniFormat);
        QCOMPARE(s.value("Test/Applied").toInt(), 42);

        // The new instance starts without arguments, so it writes a marker and stays.
        QTRY_COMPARE_WITH_TIMEOUT(startedMarkers().size(), 1, 30000);
        QTest::qWait(1500);
        const QStringList markers = startedMarkers();
        QCOMPARE(markers.size(), 1);
        const qint64 pid = markers.first().mid(QStringLiteral("started-").size()).toLongLong();
        QVERIFY(pid > 0);
        QVERIFY(pid != first.processId());
        QVERIFY(::kill(pid_t(pid), 0) == 0);
        endByPid(pid);
    }
};

QTEST_GUILESS_MAIN(TestAppProcess)
#include "tst_appprocess.moc"
