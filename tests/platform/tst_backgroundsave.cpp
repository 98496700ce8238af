#include "platform/files/BackgroundSave.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>

class tst_BackgroundSave : public QObject
{
    Q_OBJECT

private slots:
    // The file is written off the calling thread, complete, and the outcome comes back to the
    // context's thread afterwards.
    void writesOffTheCallersThread()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("image.prm"));
        const QByteArray data(32768, '\x5a');
        std::atomic<QThread *> writer{nullptr};
        QObject context;
        QList<QThread *> doneIn;
        QList<bool> outcomes;
        ZKfile::saveInBackground(
            path, data, &context,
            [&](bool ok) {
                doneIn.append(QThread::currentThread());
                outcomes.append(ok);
            },
            [&writer](const QString &p, const QByteArray &d) {
                writer = QThread::currentThread();
                return ZKfile::saveWhole(p, d);
            });
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 10000);
        QCOMPARE(outcomes.first(), true);
        QVERIFY(writer.load() != nullptr);
        QVERIFY(writer.load() != QThread::currentThread());
        QCOMPARE(doneIn.first(), QThread::currentThread());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), data);
    }

    // A file that cannot be written reports false and leaves nothing behind.
    void failureIsReported()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("missing/image.prm"));
        QObject context;
        QList<bool> outcomes;
        ZKfile::saveInBackground(path, QByteArray("x"), &context, [&](bool ok) { outcomes.append(ok); });
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 10000);
        QCOMPARE(outcomes.first(), false);
        QVERIFY(!QFile::exists(path));
    }

    // A context gone before the write ends gets no call; the file is still written whole.
    void goneContextGetsNoCall()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("image.prm"));
        std::atomic_bool release{false};
        int calls = 0;
        auto *context = new QObject;
        ZKfile::saveInBackground(path, QByteArray(100, 'a'), context, [&calls](bool) { ++calls; },
                                 [&release](const QString &p, const QByteArray &d) {
                                     while (!release)
                                         QThread::msleep(1);
                                     return ZKfile::saveWhole(p, d);
                                 });
        delete context;
        release = true;
        QTRY_VERIFY_WITH_TIMEOUT(QFile(path).size() == 100, 10000);
        QTest::qWait(100);
        QCOMPARE(calls, 0);
    }

    // The end of the application waits for file work, within its bound: a write held back is
    // still running after a short wait, and once let go the wait sees it end with the file
    // whole.
    void endWaitsForRunningWork()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("late.prm"));
        std::atomic_bool release{false};
        QObject context;
        ZKfile::saveInBackground(path, QByteArray(4096, 'b'), &context, nullptr,
                                 [&release](const QString &p, const QByteArray &d) {
                                     while (!release)
                                         QThread::msleep(1);
                                     return ZKfile::saveWhole(p, d);
                                 });
        QVERIFY(!ZKfile::waitForBackgroundWork(20));
        QVERIFY(!QFile::exists(path));
        release = true;
        QVERIFY(ZKfile::waitForBackgroundWork(60000));
        QCOMPARE(QFile(path).size(), qint64(4096));
    }
};

QTEST_GUILESS_MAIN(tst_BackgroundSave)
#include "tst_backgroundsave.moc"
