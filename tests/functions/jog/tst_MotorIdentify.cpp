/*
 * Drives one axis panel of the motor identification window against a simulated drive and checks
 * both what the panel shows and which registers the drive sees accessed. A test builds its own
 * MotorIdentifyFunc, clicks the servo button to enter the mode, then the start button, and waits
 * for pendingRuns() to fall to 0 before it looks at the outcome. The rig and the identification
 * behaviour live as long as the test object, so init() puts the drive back before each row. A
 * frame count taken before a step marks where that step begins in the access log.
 */
#include "device/functions/FuncManager.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "functions/jog/identify/MotorIdentifyAxisFunc.h"
#include "functions/jog/identify/MotorIdentifyFunc.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/functions/jog/JogShots.h"
#include "tests/support/SimCommissioning.h"

#include <QPushButton>
#include <QTextBrowser>
#include <QtTest>

namespace {

constexpr int kAxis = 1;
// Exception code handed to setAxisException() to make the drive refuse an access; code 0 lifts the
// refusal again.
constexpr int kRefused = 8;

} // namespace

class tst_MotorIdentify : public QObject
{
    Q_OBJECT

    ParamAppRig r;
    // Added to the drive once in initTestCase(). Tests keep this pointer to choose after how many
    // polls an identification is done (-1 for never) and to read how many polls have arrived.
    std::shared_ptr<SimCommissioning> sim;

    std::shared_ptr<SimDrive> drive() const { return r.drive(); }
    DialogAnswers &dialogs() { return *r.dialogs; }
    // Operation-area accesses of the axis since frame `from`, as text, state polls folded.
    QStringList accesses(int from, QList<qint64> *pollTimes = nullptr) const
    {
        QStringList out;
        for (const SimAccess &a : drive()->accessesSince(from)) {
            if (a.axis != kAxis || a.area != RegArea_Op)
                continue;
            const QString text = a.write ? QStringLiteral("W%1=%2").arg(a.index, 0, 16).arg(a.value, 0, 16)
                                         : QStringLiteral("R%1").arg(a.index, 0, 16);
            // The time is stored before the folding below, so pollTimes counts every poll: three
            // polls give three times but a single R70 in the text.
            if (text == QLatin1String("R70") && pollTimes)
                pollTimes->append(a.atMs);
            // Only an R70 directly after another R70 is dropped. Repeated writes stay in the list,
            // because the tests must notice a command that was sent twice.
            if (out.isEmpty() || out.last() != text || text != QLatin1String("R70"))
                out << text;
        }
        return out;
    }
    static MotorIdentifyAxisFunc *axisOf(MotorIdentifyFunc &f) { return f.axisFuncs().value(kAxis); }

private slots:
    void initTestCase()
    {
        // A failed check in initTestCase() makes Qt Test skip the test functions, so none of them
        // runs on a rig that did not start.
        QVERIFY(r.start(2));
        QVERIFY(r.stopMonitor());
        sim = std::make_shared<SimCommissioning>(*drive());
        drive()->addBehaviour(sim);
        auto *fn = r.plugin()->getFuncManager(0)->getIFunction(FuncName_MotorIdentify);
        QVERIFY(qobject_cast<MotorIdentifyFunc *>(fn));
        QCOMPARE(fn->info().key, QStringLiteral("func/MotorIdentify"));
    }

    // Qt Test calls this before every data row. The three indexes are the ones the tests below set
    // to refuse, so a refusal left by one row cannot reach the next.
    void init()
    {
        dialogs().messages.clear();
        for (int index : {0, 1, 0x73})
            drive()->setAxisException(kAxis, RegArea_Op, index, 0);
        // A row begins on an idle drive: a window opened on one holding the mode shows it entered.
        drive()->setValue(kAxis, RegArea_Op, 0, 0);
        sim->setIdentification(3);
    }

    void fullRun()
    {
        // The window is local to the test, so each row starts with a panel that has not entered
        // the mode and cannot start a run.
        MotorIdentifyFunc f(0, r.app());
        MotorIdentifyAxisFunc *p = axisOf(f);
        QVERIFY(!p->pushButton_Start->isEnabled());
        const int from = drive()->frameCount();
        p->pushButton_ServoSwitch->click();
        QVERIFY(p->entered());
        QVERIFY(p->pushButton_Start->isEnabled());
        p->pushButton_Start->click();
        QCOMPARE(p->textBrowser->toPlainText(), QStringLiteral("正在辨识..."));
        // A second start while the run is pending is not possible.
        QVERIFY(!p->pushButton_Start->isEnabled());
        // The click on start returns while the run is still pending; the wait keeps the event loop
        // going so the result can reach the panel.
        QTRY_COMPARE_WITH_TIMEOUT(p->pendingRuns(), 0, 10000);
        QCOMPARE(p->textBrowser->toPlainText(),
                 QStringLiteral(" 电阻: 1250 mΩ \n D轴电感: 4300 μH \n Q轴电感: 5100 μH \n 磁链: 5.7 \n 反电动势: 123.4 \n"));
        QVERIFY(!p->entered());
        QVERIFY(!p->pushButton_Start->isEnabled());
        QVERIFY(dialogs().messages.isEmpty());
        // Three state polls, the interval between them bench_commissioning's ms_per_poll.
        QList<qint64> polls;
        // Entering gives W0=1211 and W1=4, start gives W1=1. After the results are read at 73 the
        // run leaves the mode by itself with W1=4 and W0=0, without a second click on the servo
        // button.
        QCOMPARE(accesses(from, &polls), (QStringList{"W0=1211", "W1=4", "W1=1", "R70", "R73", "W1=4", "W0=0"}));
        QCOMPARE(polls.size(), 3);
    }

    void runFailures_data()
    {
        QTest::addColumn<int>("pollsUntilDone");
        QTest::addColumn<bool>("refuseResults");
        QTest::addColumn<QString>("text");
        // With -1 the drive never reports the end, so only the time limit can finish the run. The
        // other row does finish, after two polls, and fails on reading the results.
        QTest::newRow("never done") << -1 << false << QStringLiteral("任务超时!");
        QTest::newRow("results refused") << 2 << true << QStringLiteral("结果读取失败");
    }

    void runFailures()
    {
        QFETCH(int, pollsUntilDone);
        QFETCH(bool, refuseResults);
        QFETCH(QString, text);
        MotorIdentifyFunc f(0, r.app());
        MotorIdentifyAxisFunc *p = axisOf(f);
        // Far shorter than the 10 s wait below, so the timeout under test comes first.
        p->setTimeLimitMs(1200);
        sim->setIdentification(pollsUntilDone);
        if (refuseResults)
            drive()->setAxisException(kAxis, RegArea_Op, 0x73, kRefused);
        p->pushButton_ServoSwitch->click();
        // Counted after entering, so the log holds the run and its clean-up but not the entry
        // writes.
        const int from = drive()->frameCount();
        p->pushButton_Start->click();
        QTRY_COMPARE_WITH_TIMEOUT(p->pendingRuns(), 0, 10000);
        QCOMPARE(dialogs().shown(), QStringList{QStringLiteral("错误: ") + text});
        QCOMPARE(dialogs().messages.first().icon, QMessageBox::Critical);
        QCOMPARE(p->textBrowser->toPlainText(), QString());
        QVERIFY(!p->pushButton_Start->isEnabled());
        QVERIFY(!p->entered());
        const QStringList log = accesses(from);
        // A failed run leaves the mode with the same two closing writes as a successful one. Only
        // the tail is compared, since the accesses before it differ between the rows.
        QCOMPARE(log.mid(log.size() - 2), (QStringList{"W1=4", "W0=0"}));
    }

    void refusals_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("enterFirst");
        QTest::addColumn<QString>("text");
        QTest::newRow("mode") << 0 << false << QStringLiteral("进入功能失败!");
        QTest::newRow("servo") << 1 << false << QStringLiteral("电机使能失败!");
        // Servo and start both write index 1, so this row differs from the one above only in being
        // already entered when the refusal begins.
        QTest::newRow("start") << 1 << true << QStringLiteral("启动辨识失败!");
    }

    void refusals()
    {
        QFETCH(int, index);
        QFETCH(bool, enterFirst);
        QFETCH(QString, text);
        MotorIdentifyFunc f(0, r.app());
        MotorIdentifyAxisFunc *p = axisOf(f);
        if (enterFirst) {
            p->pushButton_ServoSwitch->click();
            QVERIFY(p->entered());
        }
        // A marker text: a refused command has to leave the earlier output alone, while a run that
        // starts replaces it.
        p->textBrowser->setText(QStringLiteral("kept"));
        // Set only after the optional entry, which writes index 1 too and would otherwise fail
        // before start is ever clicked.
        drive()->setAxisException(kAxis, RegArea_Op, index, kRefused);
        (enterFirst ? p->pushButton_Start : p->pushButton_ServoSwitch)->click();
        QCOMPARE(dialogs().shown(), QStringList{QStringLiteral("错误: ") + text});
        // A refusal changes nothing on the panel: a refused entry stays outside the mode, a
        // refused start stays inside it with the start button still usable.
        QCOMPARE(p->entered(), enterFirst);
        QCOMPARE(p->pushButton_Start->isEnabled(), enterFirst);
        QCOMPARE(p->textBrowser->toPlainText(), QStringLiteral("kept"));
        QCOMPARE(p->pendingRuns(), 0);
    }

    void leaveRefusedStaysSilent()
    {
        MotorIdentifyFunc f(0, r.app());
        MotorIdentifyAxisFunc *p = axisOf(f);
        p->pushButton_ServoSwitch->click();
        drive()->setAxisException(kAxis, RegArea_Op, 0, kRefused);
        // Counted before the first attempt to leave, so the list at the end covers the refused
        // attempt and the successful one.
        const int from = drive()->frameCount();
        p->pushButton_ServoSwitch->click();
        QVERIFY(dialogs().messages.isEmpty());
        // The panel still counts as entered, which is why the next click on the same button tries
        // to leave again instead of entering.
        QVERIFY(p->entered());
        QVERIFY(p->pushButton_Start->isEnabled());
        drive()->setAxisException(kAxis, RegArea_Op, 0, 0);
        p->pushButton_ServoSwitch->click();
        QVERIFY(!p->entered());
        // Both leave writes each time (the refused one too), the servo command first.
        QCOMPARE(accesses(from), (QStringList{"W1=4", "W0=0", "W1=4", "W0=0"}));
    }

    // Axis B with the five result lines, per theme. Written for a person to look at.
    void shots_data()
    {
        jogshots::addThemeRows();
    }

    void shots()
    {
        QFETCH(QString, theme);
        screens::setTheme(r.app(), theme);
        MotorIdentifyFunc f(0, r.app());
        QWidget *w = f.widget();
        jogshots::showAllAxes(w, 1000, 380);
        MotorIdentifyAxisFunc *p = axisOf(f);
        sim->setIdentification(1);
        p->pushButton_ServoSwitch->click();
        p->pushButton_Start->click();
        QTRY_COMPARE_WITH_TIMEOUT(p->pendingRuns(), 0, 10000);
        QVERIFY(p->textBrowser->toPlainText().contains(QStringLiteral("123.4")));
        QVERIFY(jogshots::save(w, QStringLiteral("motoridentify"), theme));
    }

    void closeDuringRunLeavesTheMode()
    {
        // On the heap, because the window has to be destroyed in the middle of a run.
        auto *f = new MotorIdentifyFunc(0, r.app());
        MotorIdentifyAxisFunc *p = axisOf(*f);
        sim->setIdentification(-1);
        p->pushButton_ServoSwitch->click();
        const int from = drive()->frameCount();
        p->pushButton_Start->click();
        // Waits for a first poll, so the deletion meets a run that is really polling and not one
        // still starting.
        QTRY_VERIFY_WITH_TIMEOUT(sim->identificationPolls() >= 1, 5000);
        delete f;
        // Read straight after the delete with no wait between, so the leave writes must have gone
        // out before the destructor returned.
        const QStringList log = accesses(from);
        QCOMPARE(log.mid(log.size() - 2), (QStringList{"W1=4", "W0=0"}));
        QTest::qWait(100); // nothing queued by the worker may reach the deleted window
        QVERIFY(dialogs().messages.isEmpty());
    }
};

QTEST_MAIN(tst_MotorIdentify)
#include "tst_MotorIdentify.moc"
