#include "devicelib/protocol/VirtualAddrCell.h"
#include "functions/compensation/ripple/ReduceRippleThread.h"
#include "tests/support/NodeRig.h"
#include "tests/support/SimRipple.h"

#include <QMap>
#include <QSignalSpy>
#include <QtMath>
#include <QtTest>

namespace {

constexpr int kAxis = 1;
const QStringList kEnd{QStringLiteral("W1=0"), QStringLiteral("W0=0"), QStringLiteral("W0=0")};

} // namespace

class tst_ReduceRippleThread : public QObject
{
    Q_OBJECT

    std::unique_ptr<NodeRig> rigp;
    std::shared_ptr<SimDrive> drive;
    std::shared_ptr<SimRipple> sim;

    // Operation-area accesses of the axis since frame `from`; state polls folded into one.
    QStringList accesses(int from, QList<qint64> *pollTimes = nullptr) const
    {
        QStringList out;
        for (const SimAccess &a : drive->accessesSince(from)) {
            if (a.axis != kAxis || a.area != RegArea_Op)
                continue;
            if (!a.write && a.index == SimRipple::StateIndex + 1)
                continue; // the count comes with the state
            const QString text = a.write ? QStringLiteral("W%1=%2").arg(a.index, 0, 16).arg(a.value, 0, 16)
                                         : QStringLiteral("R%1").arg(a.index, 0, 16);
            if (!a.write && a.index == SimRipple::StateIndex && pollTimes)
                pollTimes->append(a.atMs);
            if (!a.write && a.index >= SimRipple::ResultIndex) {
                if (a.index == SimRipple::ResultIndex)
                    out << text;
                continue;
            }
            if (out.isEmpty() || out.last() != text || text != QLatin1String("R63"))
                out << text;
        }
        return out;
    }
    static QStringList texts(const QSignalSpy &spy, int flag)
    {
        QStringList out;
        for (const QList<QVariant> &args : spy)
            if (args.at(0).toInt() == flag)
                out << args.at(1).toString();
        return out;
    }
    std::unique_ptr<ReduceRippleThread> fastThread()
    {
        std::unique_ptr<ReduceRippleThread> t(new ReduceRippleThread(kAxis, rigp->commu));
        t->setSleeper([](int ms) { QThread::msleep(ulong(ms / 50)); });
        return t;
    }

private slots:
    void initTestCase()
    {
        rigp.reset(new NodeRig(2));
        drive = rigp->plugOnline(QStringLiteral("SN-RIPPLE"));
        QVERIFY(drive);
        sim = std::make_shared<SimRipple>(*drive);
        drive->addBehaviour(sim, true);
    }

    void cleanupTestCase()
    {
        sim.reset();
        drive.reset();
        rigp.reset();
    }

    void init()
    {
        drive->setLatencyMs(0);
        drive->setFault(SimFault::None, 0);
        drive->setAxisException(kAxis, RegArea_Op, SimRipple::StateIndex, 0);
        sim->setPollsUntilEnd(4);
        drive->setAxisException(kAxis, RegArea_Op, SimRipple::ResultIndex, 0);
        sim->setHarmonics({});
    }

    // The whole detection at the drive's own pace: settings, start, polls every read plus
    // half a second, the identified values and the way back.
    void detection()
    {
        sim->setHarmonics({{3, 12000, 30.5}, {6, -4000, 200.5}});
        ReduceRippleThread t(kAxis, rigp->commu);
        // The time paused, by the number of state polls the drive had seen when each pause
        // began (a pause between polls comes in short slices so a stop is not kept waiting; the
        // thread has ended when they are read).
        QMap<int, int> pausedAfter;
        const int pollsBefore = sim->polls();
        t.setSleeper([&](int ms) {
            pausedAfter[sim->polls() - pollsBefore] += ms;
            QThread::msleep(ulong(ms));
        });
        QSignalSpy spy(&t, &ReduceRippleThread::signal_StateFlash);
        const int from = drive->frameCount();
        t.start();
        QVERIFY(t.wait(20000));
        QList<qint64> polls;
        const QStringList expected = QStringList{"W65=168", "W66=190", "W67=64", "W68=a", "W0=1212", "W1=4",
                                                 "W1=2", "R63", "Rd00"}
                                     + kEnd;
        QCOMPARE(accesses(from, &polls), expected);
        QCOMPARE(polls.size(), 4);
        // Half a second after each poll before the next.
        for (int i = 1; i < polls.size(); ++i)
            QCOMPARE(pausedAfter.value(i), 500);
        QCOMPARE(texts(spy, ReduceRippleThread::FlagProgress),
                 (QStringList{"Wait", "Waiting...", "Align", "Detecting... 已识别点数: 180", "END", "IDLE"}));
        QVERIFY(texts(spy, ReduceRippleThread::FlagError).isEmpty());
        QCOMPARE(t.results.size(), 360);
        for (int i : {0, 1, 97, 359}) {
            const double v = 12000 * qCos(2 * M_PI * 3 * i / 360 + qDegreesToRadians(30.5))
                             - 4000 * qCos(2 * M_PI * 6 * i / 360 + qDegreesToRadians(200.5));
            QCOMPARE(qint32(t.results.at(i)), qint32(qRound(v)));
        }
        QVERIFY(qint32(t.results.at(0)) < 0 || qint32(t.results.at(180)) < 0); // signed words survive
    }

    void failures_data()
    {
        QTest::addColumn<int>("pollsUntilEnd");
        QTest::addColumn<bool>("resultRefused");
        QTest::addColumn<bool>("pollRefused");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("resultRead");
        QTest::newRow("stuck") << -1 << false << false << 150 << "执行超时！" << false;
        QTest::newRow("result refused") << 3 << true << false << 600000 << "读取结果失败！" << true;
        QTest::newRow("poll refused") << 3 << false << true << 600000 << "执行失败！" << false;
        // The limit is looked at only after a good read.
        QTest::newRow("poll refused past limit") << 3 << false << true << 0 << "执行失败！" << false;
    }

    // Every failure: its message, no values taken, the drive switched back.
    void failures()
    {
        QFETCH(int, pollsUntilEnd);
        QFETCH(bool, resultRefused);
        QFETCH(bool, pollRefused);
        QFETCH(int, limitMs);
        QFETCH(QString, error);
        QFETCH(bool, resultRead);
        sim->setPollsUntilEnd(pollsUntilEnd);
        if (resultRefused)
            drive->setAxisException(kAxis, RegArea_Op, SimRipple::ResultIndex, 8);
        if (pollRefused)
            drive->setAxisException(kAxis, RegArea_Op, SimRipple::StateIndex, 8);
        auto t = fastThread();
        t->setTimeLimitMs(limitMs);
        const QList<uint32_t> previous{7, 8, 9};
        t->results = previous;
        QSignalSpy spy(t.get(), &ReduceRippleThread::signal_StateFlash);
        const int from = drive->frameCount();
        t->start();
        QVERIFY(t->wait(20000));
        QCOMPARE(texts(spy, ReduceRippleThread::FlagError), QStringList{error});
        QCOMPARE(texts(spy, ReduceRippleThread::FlagProgress).last(), QStringLiteral("IDLE"));
        QCOMPARE(t->results, previous);
        const QStringList seen = accesses(from);
        QCOMPARE(seen.mid(seen.size() - 3), kEnd);
        QCOMPARE(seen.contains(QStringLiteral("Rd00")), resultRead);
    }

    // A refused settings write is not reported; the drive's state decides.
    void refusedWriteGoesOn()
    {
        drive->setFaultFilter([](const SimRequest &r) { return r.subFunction == 2; });
        drive->setFault(SimFault::Exception, 1);
        auto t = fastThread();
        QSignalSpy spy(t.get(), &ReduceRippleThread::signal_StateFlash);
        t->start();
        QVERIFY(t->wait(20000));
        drive->setFaultFilter({});
        QVERIFY(texts(spy, ReduceRippleThread::FlagError).isEmpty());
        QCOMPARE(t->results.size(), 360);
    }

    void stopWhileIdleWritesEndSequence()
    {
        ReduceRippleThread t(kAxis, rigp->commu);
        t.setSleeper([](int) {});
        const int from = drive->frameCount();
        t.stopDetect();
        QCOMPARE(accesses(from), kEnd);
    }

    void stopDuringDetection()
    {
        sim->setPollsUntilEnd(-1);
        auto t = fastThread();
        QSignalSpy spy(t.get(), &ReduceRippleThread::signal_StateFlash);
        const int from = drive->frameCount();
        const int pollsBefore = sim->polls();
        t->start();
        QTRY_VERIFY_WITH_TIMEOUT(sim->polls() >= pollsBefore + 3, 10000);
        t->stopDetect();
        QVERIFY(t->isFinished());
        QVERIFY(texts(spy, ReduceRippleThread::FlagError).isEmpty());
        const QStringList seen = accesses(from);
        QCOMPARE(seen.mid(seen.size() - 6), kEnd + kEnd);
        QCOMPARE(drive->value(kAxis, RegArea_Op, 0), 0u);
    }

    // Dropping a running detection stops it properly instead of destroying a live thread.
    void destroyDuringDetection()
    {
        sim->setPollsUntilEnd(-1);
        auto t = fastThread();
        const int from = drive->frameCount();
        const int pollsBefore = sim->polls();
        t->start();
        QTRY_VERIFY_WITH_TIMEOUT(sim->polls() >= pollsBefore + 2, 10000);
        t.reset();
        const QStringList seen = accesses(from);
        QCOMPARE(seen.mid(seen.size() - 3), kEnd);
        QCOMPARE(drive->value(kAxis, RegArea_Op, 0), 0u);
    }
};

QTEST_GUILESS_MAIN(tst_ReduceRippleThread)
#include "tst_ReduceRippleThread.moc"
