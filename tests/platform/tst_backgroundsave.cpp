#include "platform/files/BackgroundSave.h"
#include "tests/support/FullDisk.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <memory>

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
            [&](bool ok, const QString &why) {
                doneIn.append(QThread::currentThread());
                outcomes.append(ok);
                QVERIFY(why.isEmpty());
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

    void failureIsReported_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("why");
        QTest::newRow("missing folder") << -1 << qt_error_string(ENOENT);
        for (FullDisk::Kind kind : {FullDisk::Tmpfs, FullDisk::SizeCap})
            QTest::newRow(FullDisk::kindName(kind)) << int(kind) << QStringLiteral("磁盘空间不足");
    }

    // A file that cannot be written reports false, and why, in the context's thread (the cause is
    // the worker's), and leaves nothing behind.
    void failureIsReported()
    {
        QFETCH(int, kind);
        QFETCH(QString, why);
        QTemporaryDir dir;
        std::unique_ptr<FullDisk> disk;
        QString path = dir.filePath(QStringLiteral("missing/image.prm"));
        if (kind >= 0) {
            disk.reset(new FullDisk(FullDisk::Kind(kind)));
            if (!disk->ready())
                QSKIP(qPrintable(disk->skipReason()));
            path = disk->filePath(QStringLiteral("image.prm"));
            disk->fill();
        }
        QObject context;
        QList<bool> outcomes;
        QStringList causes;
        ZKfile::saveInBackground(path, QByteArray(32768, 'x'), &context, [&](bool ok, const QString &cause) {
            outcomes.append(ok);
            causes.append(cause);
        });
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 10000);
        if (disk)
            disk->release();
        QCOMPARE(outcomes.first(), false);
        QCOMPARE(causes.first(), why);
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
        ZKfile::saveInBackground(path, QByteArray(100, 'a'), context, [&calls](bool, const QString &) { ++calls; },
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
