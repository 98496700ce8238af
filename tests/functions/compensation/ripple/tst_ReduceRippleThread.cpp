#include "devicelib/protocol/VirtualAddrCell.h"
#include "functions/compensation/ripple/ReduceRippleThread.h"
#include "tests/support/FaultSweep.h"
#include "tests/support/NodeRig.h"
#include "tests/support/SimRipple.h"

#include <QMap>
#include <QSignalSpy>
#include <QtMath>
#include <QtTest>

namespace {

constexpr int kAxis = 1;
const QStringList kEnd{QStringLiteral("W1=0"), QStringLiteral("W0=0"), QStringLiteral("W0=0")};
// The start's frames as the drive's log names them (faultsweep::frameKey), with the thread's
// default settings.
const QString kSettingsFrame = QStringLiteral("W a1 2:101=0x168/0x190/0x64/0xa");
const QString kModeFrame = QStringLiteral("W a1 2:0=0x1212");
const QString kArmFrame = QStringLiteral("W a1 2:1=0x4");
const QString kGoFrame = QStringLiteral("W a1 2:1=0x2");
const QString kFailed = QStringLiteral("执行失败！");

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
    int framesOf(int from, const QString &key) const { return faultsweep::framesWithKey(*drive, from, key); }
    // The drive meets `fault` at every frame whose key is one of `keys`.
    void faultAt(const QStringList &keys, SimFault fault) { faultsweep::faultAtKeys(*drive, keys, fault); }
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
        drive->setFaultFilter({});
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

    void startWriteOutcome_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("taken");
        // Whether the drive began a detection (it did also where the thread could not tell).
        QTest::addColumn<bool>("began");
        const int requestLost = int(SimFault::RequestLost);
        const int answerLost = int(SimFault::NoAnswer);
        for (const QString &frame : {kSettingsFrame, kModeFrame, kArmFrame, kGoFrame}) {
            QTest::newRow(qPrintable(frame + QStringLiteral(" request lost"))) << QStringList{frame} << requestLost << false
                                                                      << false;
            QTest::newRow(qPrintable(frame + QStringLiteral(" answer lost"))) << QStringList{frame} << answerLost << true
                                                                     << true;
        }
        // Refused: the drive's word that it did not take the mode or the command.
        for (const QString &frame : {kModeFrame, kGoFrame})
            QTest::newRow(qPrintable(frame + QStringLiteral(" refused"))) << QStringList{frame} << int(SimFault::Exception)
                                                                          << false << false;
        // The read-back unanswered too: not known whether the drive runs the detection, so it
        // is ended and told as failed.
        QTest::newRow("go and its read-back answer lost") << QStringList{kGoFrame, QStringLiteral("R a1 2:1")} << answerLost
                                                          << false << true;
    }

    // A start write without the drive's answer: read back, the run goes on where the drive took
    // it; where not (or where the drive refused the mode or a command), it fails at once (no
    // polls of an idle drive) and the end sequence leaves the mode. The write itself is never
    // sent again, and the drive ends idle either way.
    void startWriteOutcome()
    {
        QFETCH(QStringList, keys);
        QFETCH(int, fault);
        QFETCH(bool, taken);
        QFETCH(bool, began);
        auto t = fastThread();
        const QList<uint32_t> previous{7, 8, 9};
        t->results = previous;
        QSignalSpy spy(t.get(), &ReduceRippleThread::signal_StateFlash);
        const int from = drive->frameCount();
        const int starts = sim->starts();
        const int polls = sim->polls();
        for (int i = 0; i < 4; ++i)
            drive->setValue(kAxis, RegArea_Op, 101 + i, 0); // no settings of an earlier run
        faultAt(keys, SimFault(fault));
        t->start();
        QVERIFY(t->wait(20000));
        drive->setFaultFilter({});
        drive->setFault(SimFault::None, 0);
        QCOMPARE(framesOf(from, keys.first()), 1);
        QCOMPARE(texts(spy, ReduceRippleThread::FlagError), taken ? QStringList() : QStringList{kFailed});
        QCOMPARE(texts(spy, ReduceRippleThread::FlagProgress).last(), QStringLiteral("IDLE"));
        QVERIFY(t->endConfirmed());
        QCOMPARE(sim->starts() - starts, began ? 1 : 0);
        QCOMPARE(sim->polls() > polls, taken);
        QCOMPARE(t->results.size(), taken ? 360 : previous.size());
        const QStringList seen = accesses(from);
        QCOMPARE(seen.mid(seen.size() - 3), kEnd);
        QCOMPARE(drive->value(kAxis, RegArea_Op, 0), 0u);
        QCOMPARE(drive->value(kAxis, RegArea_Op, 1), 0u);
    }

    // A start the drive did not take, and its end never confirmed: the axis is named as holding
    // what the drive may still run, never shown idle; the end button then takes it out.
    void unconfirmedEndIsNamed()
    {
        auto t = fastThread();
        QSignalSpy spy(t.get(), &ReduceRippleThread::signal_StateFlash);
        faultAt({kGoFrame, QStringLiteral("W a1 2:1=0x0"), QStringLiteral("W a1 2:0=0x0")}, SimFault::RequestLost);
        t->start();
        QVERIFY(t->wait(30000));
        drive->setFaultFilter({});
        drive->setFault(SimFault::None, 0);
        // Armed, never started: the drive holds the mode and command 4.
        QCOMPARE(drive->value(kAxis, RegArea_Op, 0), 0x1212u);
        QCOMPARE(drive->value(kAxis, RegArea_Op, 1), 4u);
        QVERIFY(!t->endConfirmed());
        QCOMPARE(texts(spy, ReduceRippleThread::FlagError),
                 (QStringList{kFailed, QStringLiteral("轴 1 - 速度脉动检测: 结束指令未得到驱动器应答")}));
        QVERIFY(!texts(spy, ReduceRippleThread::FlagProgress).contains(QStringLiteral("IDLE")));
        QVERIFY(t->stopDetect());
        QVERIFY(t->endConfirmed());
        QCOMPARE(drive->value(kAxis, RegArea_Op, 0), 0u);
        QCOMPARE(drive->value(kAxis, RegArea_Op, 1), 0u);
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
