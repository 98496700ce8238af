#include "platform/crash/CrashHandler.h"

#include <QtTest>

#include <csignal>

// Run as a child with ZK_CRASH_CHILD=<signal name>: install the handler, then die.
static int crashChild(const QByteArray &kind, int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CrashHandler::instance()->setDumpPath(QStringLiteral("crashes"), {qEnvironmentVariable("ZK_CRASH_FALLBACK")});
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
