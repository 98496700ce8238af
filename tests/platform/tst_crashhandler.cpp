#include "platform/crash/CrashHandler.h"
#include "tests/support/FullDisk.h"

#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

// Run as a child with ZK_CRASH_CHILD=<signal name>: install the handler, then die.
static int crashChild(const QByteArray &kind, int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // As a shell starts a program: the signal of the file size limit at its default (ending).
    std::signal(SIGXFSZ, SIG_DFL);
    CrashHandler::instance()->setDumpPath(qEnvironmentVariable("ZK_CRASH_DIR", QStringLiteral("crashes")),
                                          {qEnvironmentVariable("ZK_CRASH_FALLBACK")});
    if (kind == "fsize") {
        // A write past the file size limit: it fails (5), or the process ends.
        rlimit none{};
        ::getrlimit(RLIMIT_FSIZE, &none);
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
        const int fd = ::open("written", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const bool refused = fd >= 0 && ::write(fd, "x", 1) < 0 && errno == EFBIG;
        return refused ? 5 : 6;
    }
    if (kind == "segv") {
        volatile int *p = nullptr;
        *p = 1;
    }
    if (kind == "abort")
        std::abort();
    return 3;
}

class TestCrashHandler : public QObject
{
    Q_OBJECT
private slots:
    void relativePathFollowsExecutable()
    {
        QTemporaryDir cwd;
        const QString old = QDir::currentPath();
        QDir::setCurrent(cwd.path());
        CrashHandler::instance()->setDumpPath(QStringLiteral("crashes"));
        QDir::setCurrent(old);
        QCOMPARE(CrashHandler::instance()->dumpPath(), QCoreApplication::applicationDirPath() + "/crashes");
        QVERIFY(QDir(CrashHandler::instance()->dumpPath()).exists());
    }

    void childCrashWritesReport_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QString>("signalName");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("segv") << QByteArray("segv") << "SIGSEGV" << false;
        QTest::newRow("abort") << QByteArray("abort") << "SIGABRT" << false;
        // The executable's folder cannot take the report: the fallback folder does.
        QTest::newRow("segv, folder beside the executable blocked") << QByteArray("segv") << "SIGSEGV" << true;
    }
    void childCrashWritesReport()
    {
        QFETCH(QByteArray, kind);
        QFETCH(QString, signalName);
        QFETCH(bool, blocked);
        // A copy of this program in a temporary folder, started from elsewhere.
        QTemporaryDir root;
        QTemporaryDir cwd;
        QTemporaryDir fallback;
        const QString exe = root.filePath("crasher");
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), exe));
        if (blocked) {
            // A file where the folder would be: not even root can write into it.
            QFile block(root.filePath("crashes"));
            QVERIFY(block.open(QIODevice::WriteOnly));
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZK_CRASH_CHILD", QString::fromLatin1(kind));
        env.insert("ZK_CRASH_FALLBACK", fallback.filePath("crashes"));
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(cwd.path());
        child.start(exe, QStringList());
        QVERIFY(child.waitForStarted(20000));
        const qint64 pid = child.processId();
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const QString folder = blocked ? fallback.filePath("crashes") : root.filePath("crashes");
        const QFileInfoList dumps = QDir(folder).entryInfoList({"*.dmp"}, QDir::Files);
        QCOMPARE(dumps.size(), 1);
        // The crash names where its report is.
        const QString err = QString::fromLocal8Bit(child.readAllStandardError());
        QVERIFY2(err.contains("ZKKalvix crashed; the report is " + dumps.first().filePath() + "\n"), qPrintable(err));
        QFile f(dumps.first().filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString report = QString::fromUtf8(f.readAll());
        QVERIFY2(report.contains("signal: ") && report.contains(signalName), qPrintable(report));
        QVERIFY(report.contains(QStringLiteral("pid: %1\n").arg(pid)));
        QVERIFY(report.contains("backtrace:\n"));
        QVERIFY(report.count('\n') > 5);
        QVERIFY(QDir(cwd.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    // A write past the file size limit (ulimit -f) is no crash: the write fails with EFBIG and
    // the process goes on; no report, no word of a crash.
    void fileSizeLimitIsNoCrash()
    {
        QTemporaryDir root;
        QTemporaryDir cwd;
        const QString exe = root.filePath("crasher");
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), exe));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZK_CRASH_CHILD", "fsize");
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(cwd.path());
        child.start(exe, QStringList());
        QVERIFY(child.waitForStarted(20000));
        QVERIFY(child.waitForFinished(20000));
        const QString err = QString::fromLocal8Bit(child.readAllStandardError());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 5);
        QVERIFY2(!err.contains("crashed"), qPrintable(err));
        QCOMPARE(QDir(root.filePath("crashes")).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void fullCrashFolder_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("room");
        QTest::addColumn<bool>("fallbackFull");
        for (int room : {0, 300}) {
            QTest::addRow("full tmpfs, %d bytes free, fallback with room", room) << int(FullDisk::Tmpfs) << room << false;
            QTest::addRow("full tmpfs, %d bytes free, fallback full too", room) << int(FullDisk::Tmpfs) << room << true;
            // The size limit holds for the process, so for every folder alike.
            QTest::addRow("size limit of %d bytes", room) << int(FullDisk::SizeCap) << room << true;
        }
    }

    // A crash folder that takes no byte more (or only part of the report): the report is whole
    // in the fallback folder, or stderr says that none was written. No empty or cut file is ever
    // left under a report's name (the handler used to name a 0-byte report).
    void fullCrashFolder()
    {
        QFETCH(int, kind);
        QFETCH(int, room);
        QFETCH(bool, fallbackFull);
        FullDisk disk{FullDisk::Kind(kind)};
        if (!disk.ready())
            QSKIP(qPrintable(disk.skipReason()));
        QTemporaryDir root;
        QTemporaryDir cwd;
        QTemporaryDir roomy;
        const QString exe = root.filePath("crasher");
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), exe));
        const QString primary = kind == FullDisk::Tmpfs ? disk.filePath("crashes") : roomy.filePath("crashes");
        const QString fallback = !fallbackFull ? roomy.filePath("fallback")
                                 : kind == FullDisk::Tmpfs ? disk.filePath("fallback") : roomy.filePath("fallback");
        QVERIFY(QDir().mkpath(primary) && QDir().mkpath(fallback));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZK_CRASH_CHILD", "segv");
        env.insert("ZK_CRASH_DIR", primary);
        env.insert("ZK_CRASH_FALLBACK", fallback);
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(cwd.path());
        disk.fill(room); // the child takes the size limit with it
        child.start(exe, QStringList());
        const bool ended = child.waitForStarted(20000) && child.waitForFinished(20000);
        disk.release();
        QVERIFY(ended);
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QString err = QString::fromLocal8Bit(child.readAllStandardError());

        QVERIFY2(QDir(primary).entryList(QDir::Files | QDir::Hidden).isEmpty(), qPrintable(err));
        const QFileInfoList dumps = QDir(fallback).entryInfoList(QDir::Files | QDir::Hidden);
        QVERIFY2(err.contains("ZKKalvix crashed; the report could not be written whole to " + primary + "\n"),
                 qPrintable(err));
        if (fallbackFull) {
            QVERIFY2(dumps.isEmpty(), qPrintable(dumps.value(0).filePath()));
            QVERIFY2(err.contains("ZKKalvix crashed; no report could be written\n"), qPrintable(err));
            QVERIFY(!err.contains("the report is"));
            return;
        }
        QCOMPARE(dumps.size(), 1);
        QVERIFY2(err.contains("ZKKalvix crashed; the report is " + dumps.first().filePath() + "\n"), qPrintable(err));
        QFile f(dumps.first().filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray report = f.readAll();
        QVERIFY(report.startsWith("ZKKalvix crash report\nsignal: 11 (SIGSEGV)\npid: "));
        QVERIFY(report.contains("backtrace:\n"));
        QVERIFY(report.count('\n') > 5 && report.endsWith('\n'));
    }
};

int main(int argc, char **argv)
{
    const QByteArray kind = qgetenv("ZK_CRASH_CHILD");
    if (!kind.isEmpty())
        return crashChild(kind, argc, argv);
    QCoreApplication app(argc, argv);
    TestCrashHandler t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_crashhandler.moc"
