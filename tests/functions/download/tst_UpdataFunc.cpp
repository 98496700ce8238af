// The firmware update window in the whole application over a simulated two-axis drive with
// its boot loader: flows, step lists, starts and refusals, full and failing downloads.
#include "app/api/IOptionManager.h"
#include "app/api/Theme.h"
#include "devicelib/download/BootLoaderCommands.h"
#include "devicelib/download/UpgradeNode.h"
#include "devicelib/protocol/MemobusProtocol.h"
#include "functions/download/DLDStepConfig.h"
#include "functions/download/DownloadWaitWidget.h"
#include "functions/download/motor/MotorParamEditorFunc.h"
#include "platform/spinner/WaitingSpinnerWidget.h"
#include "tests/functions/download/UpdataRig.h"
#include "tasks/core/BaseTaskObj.h"
#include "tasks/core/TaskManager.h"
#include "tasks/core/TaskRegistry.h"
#include "tasks/monitor/WatchTask.h"
#include "tests/support/DownloadFixtures.h"

#include <QCheckBox>
#include <QLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace ZK_DLD;

namespace {

const quint32 Core1 = 0x98000000;
const quint32 Core2 = 0x98100000;

QStringList names(const QList<S_StepConfig> &steps)
{
    QStringList out;
    for (const S_StepConfig &s : steps)
        out << s.stepName;
    return out;
}

// A channel task that only counts: its stop step runs only when someone stops it on purpose,
// never when the link is lost.
class HeldTask : public PlainTaskObj
{
public:
    using PlainTaskObj::PlainTaskObj;
    QList<int> stoppedAxes; // GUI thread
    std::atomic_int runs{0};
    bool taskStartTask(int) override { return true; }
    bool taskStopTask(int axis) override
    {
        stoppedAxes << axis;
        return true;
    }
    bool taskRunTask(int, int) override
    {
        ++runs;
        return false;
    }
};

} // namespace

class tst_UpdataFunc : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::unique_ptr<UpdataRig> m_rig;
    std::shared_ptr<SimBootLoader> m_boot;
    UpdataFunc *m_func = nullptr;
    DialogAnswers *m_dialogs = nullptr;
    QByteArray m_core1, m_core2, m_prm, m_motorA, m_motorB, m_esc;

    DeviceApplication *plugin() const { return m_rig->plugin(); }
    QSettings *settings() const { return m_rig->settings(); }
    CommuNode *commu() const { return m_rig->commu(); }
    DeviceWorkFlow *flow() const { return m_rig->flow(); }
    std::shared_ptr<SimDrive> drive() const { return m_rig->drive(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QCheckBox *box(const QString &flow) const { return m_func->flowBoxes().value(flow); }
    DLDStepConfig *editor(const QString &flow) const { return m_func->flowEditors().value(flow); }
    QTextBrowser *log() const { return m_func->widget()->findChild<QTextBrowser *>(QStringLiteral("textBrowser")); }
    QStringList logLines() const { return log()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    QString lastLine() const { return lineFromEnd(0); }
    // The k-th line from the end (0: the last), without "hh:mm:ss.zzz:".
    QString lineFromEnd(int k) const
    {
        const QStringList l = logLines();
        return k < l.size() ? l.at(l.size() - 1 - k).mid(13) : QString();
    }
    // The line the window adds when the drive stays in its boot loader.
    static QString inBootLoaderLine() { return MotorParamEditorFunc::inBootLoaderText(); }

    void tick(const QStringList &flows)
    {
        for (QCheckBox *b : m_func->flowBoxes())
            b->setChecked(flows.contains(b->objectName()));
    }

    bool waitState(int state) { return m_rig->waitState(state); }

    // Starts through the window's button and waits for the flow to end.
    bool startAndWait(int ms = 60000)
    {
        QPushButton *start = m_func->widget()->findChild<QPushButton *>(QStringLiteral("pushButton_start"));
        start->click();
        if (!flow()->isRunning())
            return false;
        QElapsedTimer t;
        t.start();
        while (flow()->isRunning() && t.elapsed() < ms)
            QTest::qWait(10);
        QTest::qWait(50); // the end arrives queued
        return !flow()->isRunning();
    }

    // Every default step's frames wait `ms` for their answer.
    void setAnswerWaits(int ms)
    {
        S_DefaultSteps &d = m_func->defaultSteps();
        for (S_StepConfig *s : {&d.ReadID, &d.ReadVersion, &d.FlashCondition, &d.JumpBoot, &d.Begin, &d.FlashErase,
                                &d.FlashWrite, &d.FlashWriteEnd, &d.Reboot, &d.EEPROMWrite_prm, &d.EEPROMWrite_ini,
                                &d.EEPROMWrite_xml, &d.EEPROMRead_ini, &d.EnterEscBridgeIIC, &d.PreUpdateIIC,
                                &d.WriteXml, &d.FinishUpdate, &d.ExitEscBridgeIIC})
            s->maxWaitTime = ms;
    }

    QList<int> bootSubs() const
    {
        QList<int> out;
        for (const SimRequest &r : drive()->frameLog())
            if (r.function == 0x50)
                out << r.subFunCode;
        return out;
    }

private slots:
    void initTestCase()
    {
        fixtures::CoreSpec c1;
        c1.size = 8000;
        m_core1 = fixtures::coreFirmware(c1);
        fixtures::CoreSpec c2;
        c2.name = "X_PRJ_CORE2_2Axis_v_x";
        c2.size = 6000;
        c2.seed = 7;
        m_core2 = fixtures::coreFirmware(c2);
        fixtures::PrmSpec p;
        p.nonEmptyBlocks = 2;
        m_prm = fixtures::prmImage(p);
        m_motorA = fixtures::motorImage(true);
        m_motorB = fixtures::motorImage(false);
        m_esc = fixtures::escImage(3000);
        fixtures::writeFile(m_dir.path(), "core1.bin", m_core1);
        fixtures::writeFile(m_dir.path(), "core2.bin", m_core2);
        fixtures::writeFile(m_dir.path(), "drive.prm", m_prm);
        fixtures::writeFile(m_dir.path(), "motorA.ini", fixtures::motorIni(m_motorA));
        fixtures::writeFile(m_dir.path(), "motorB.ini", fixtures::motorIni(m_motorB, true));
        fixtures::writeFile(m_dir.path(), "esc.bin", m_esc);

        UpdataRig::Options o;
        o.registerTasks = [](TaskRegistry &registry) {
            registry.add(Task_Jog, [](const TaskContext &c) { return new HeldTask(c, Task_Jog, 50); });
        };
        o.seed = [this](QSettings *s) {
            // Paths the window finds at its first opening.
            s->setValue("core1Path", path("core1.bin"));
            s->setValue("core2Path", path("core2.bin"));
            s->setValue("prmPath", path("drive.prm"));
            s->setValue("ini_0Path", path("motorA.ini"));
            s->setValue("ini_1Path", path("motorB.ini"));
            s->setValue("xmlPath", path("esc.bin"));
        };
        m_rig.reset(new UpdataRig(o));
        QVERIFY(m_rig->ready());
        m_dialogs = &m_rig->dialogs;
        QVERIFY(m_dialogs->messages.isEmpty());
        m_boot = m_rig->boot;
        m_func = m_rig->func();
        QCOMPARE(plugin()->getDeviceIndexList(), QList<int>{0});
        QTRY_VERIFY(m_func->widget()->isVisible());
    }

    void init()
    {
        QVERIFY(m_rig->backOnline());
        m_dialogs->messages.clear();
        drive()->clearFrameLog();
        flow()->setRestartWaits(5000, 10000, 20);
        // No function here lets a frame run out of time, yet each needs every frame answered.
        // A loaded machine can hold the process for longer than the usual 500 ms while a frame
        // is on its way, so the frames wait 10 s; a frame lost with its link still ends at once.
        m_func->defaultSteps() = S_DefaultSteps();
        setAnswerWaits(10000);
    }

    // A failed function leaves the window's lines in the test output: they carry the times.
    void cleanup()
    {
        if (QTest::currentTestFailed())
            qInfo().noquote() << "window log:\n" + logLines().join(QLatin1Char('\n'));
    }

    void cleanupTestCase()
    {
        m_boot.reset();
        m_rig.reset();
    }

    // Flows by name order, their texts and editors; the stop button is hidden.
    void flowsAndEditors()
    {
        QCOMPARE(m_func->info().key, QStringLiteral("func/Updata"));
        QCOMPARE(m_func->flowBoxes().keys(), (QStringList{"core1", "core2", "ini_0", "ini_1", "prm", "xml"}));
        QStringList order;
        QLayout *layout = m_func->widget()->findChild<QLayout *>(QStringLiteral("verticalLayout_flows"));
        for (int i = 0; i < layout->count(); ++i)
            order << layout->itemAt(i)->widget()->objectName();
        QCOMPARE(order, (QStringList{"core1", "core2", "ini_0", "ini_1", "prm", "xml"}));
        QCOMPARE(box("core1")->text(), QStringLiteral("主机固件(CORE1_APP)更新"));
        QCOMPARE(box("core2")->text(), QStringLiteral("从机固件(CORE2_APP)更新"));
        QCOMPARE(box("prm")->text(), QStringLiteral("机种信息(prm)更新"));
        QCOMPARE(box("ini_1")->text(), QStringLiteral("轴B_电机信息更新"));
        QCOMPARE(box("xml")->text(), QStringLiteral("xml烧录"));
        QCOMPARE(editor("core2")->step().stepName, QStringLiteral("core2程序烧录"));
        QCOMPARE(editor("ini_0")->step().stepName, QStringLiteral("轴A_ini烧录"));
        QCOMPARE(editor("prm")->step().stepName, QStringLiteral("prm烧录"));
        QCOMPARE(editor("core1")->filePath(), path("core1.bin"));
        QVERIFY(!m_func->widget()->findChild<QPushButton *>(QStringLiteral("pushButton_stop"))->isVisible());
        QCOMPARE(m_func->waitWidget()->windowTitle(), QStringLiteral("提示"));

        tick({"core1", "ini_0"});
        QVERIFY(editor("core1")->isVisible());
        QVERIFY(editor("ini_0")->isVisible());
        QVERIFY(!editor("core2")->isVisible());
        tick({});
        QVERIFY(!editor("core1")->isVisible());
    }

    // A theme change restyles the window's buttons and every editor's file button.
    void buttonsFollowTheTheme()
    {
        const QString before = settings()->value("App/Qss").toString();
        for (const QString theme : {"Dark", "Light"}) {
            settings()->setValue("App/Qss", theme);
            m_rig->app()->optionManager()->notifyApplyOption(QStringLiteral("option/app"));
            const QString sheet = themeButtonStyleSheet(theme, QStringLiteral("QPushButton"), 12, 5);
            QCOMPARE(m_func->widget()->findChild<QPushButton *>(QStringLiteral("pushButton_start"))->styleSheet(), sheet);
            QCOMPARE(editor("xml")->findChild<QPushButton *>(QStringLiteral("pushButton_fileChoose"))->styleSheet(), sheet);
        }
        m_func->applyOption(QStringLiteral("option/other"));
        settings()->setValue("App/Qss", before);
        m_rig->app()->optionManager()->notifyApplyOption(QStringLiteral("option/app"));
    }

    void stepLists_data()
    {
        QTest::addColumn<QStringList>("flows");
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("none") << QStringList() << QStringList{"JumpBoot", "ReadID", "FlashCondition", "Begin", "Reboot"};
        QTest::newRow("all") << QStringList{"xml", "prm", "ini_1", "ini_0", "core2", "core1"}
                             << QStringList{"JumpBoot", "ReadID", "FlashCondition", "Begin", "FlashErase",
                                            "FlashWrite", "FlashWriteEnd", "FlashErase", "FlashWrite",
                                            "EEPROMWrite_ini", "EEPROMWrite_ini", "EEPROMWrite_prm",
                                            "EnterEscBridgeIIC", "PreUpdateIIC", "WriteXml", "FinishUpdate",
                                            "ExitEscBridgeIIC", "Reboot"};
        QTest::newRow("core2 then the next flow") << QStringList{"core2", "ini_1"}
                                                  << QStringList{"JumpBoot", "ReadID", "FlashCondition", "Begin",
                                                                 "FlashErase", "FlashWrite", "EEPROMWrite_ini",
                                                                 "Reboot"};
    }

    void stepLists()
    {
        QFETCH(QStringList, flows);
        QFETCH(QStringList, steps);
        tick(flows);
        QVERIFY(m_func->buildStepList());
        QCOMPARE(names(m_func->stepList()), steps);
        if (flows.size() == 6) {
            const QList<S_StepConfig> l = m_func->stepList();
            QCOMPARE(l.at(4).flashErase.beginAddr, Core1);
            QCOMPARE(l.at(4).flashErase.eraseSize, 0x100000u);
            QCOMPARE(l.at(5).flashWrite.beginAddr, Core1);
            QCOMPARE(l.at(5).fileData, m_core1);
            QCOMPARE(l.at(7).flashErase.beginAddr, Core2);
            QCOMPARE(l.at(7).flashErase.eraseSize, 0x100000u);
            QCOMPARE(l.at(8).fileData, m_core2);
            QCOMPARE(l.at(9).writeEEPROM.beginAddr, 0x4000u);
            QCOMPARE(l.at(9).fileData, m_motorA);
            QCOMPARE(l.at(10).writeEEPROM.beginAddr, 0x4100u);
            QCOMPARE(l.at(10).fileData, m_motorB);
            QCOMPARE(l.at(11).fileData, m_prm.mid(20, 512));
            QCOMPARE(l.at(13).dataList, preUpdateList(MemobusCRC16(m_esc.constData(), 2048)));
            QCOMPARE(l.at(14).fileData, m_esc.left(2048));
            QCOMPARE(l.at(14).maxDataFrameLen, 496);
        }
    }

    // A flow that is not ready stops the start; every ticked path is kept all the same.
    void notReadyFlowsRefuseTheStart()
    {
        const QString bad = fixtures::writeFile(m_dir.path(), "core2-for-core1.bin",
                                                fixtures::coreFirmware([] {
                                                    fixtures::CoreSpec s;
                                                    s.name = "X_PRJ_CORE2_2Axis_v_x";
                                                    return s;
                                                }()));
        editor("core1")->checkFile(bad);
        tick({"core1", "prm"});
        settings()->remove("prmPath");
        QVERIFY(!m_func->buildStepList());
        m_dialogs->messages.clear();
        m_func->slot_start();
        QCOMPARE(m_dialogs->shown(), QStringList{"错误: 工序配置未完成!"});
        QCOMPARE(settings()->value("core1Path").toString(), bad);
        QCOMPARE(settings()->value("prmPath").toString(), path("drive.prm"));
        QVERIFY(!flow()->isRunning());
        QVERIFY(bootSubs().isEmpty());
        editor("core1")->checkFile(path("core1.bin"));
        settings()->setValue("core1Path", path("core1.bin"));
    }

    // All flows on the two-axis drive: every image lands where it belongs, each EEPROM write is
    // read back, and the drive restarts into its new application.
    void fullDownload()
    {
        tick({"core1", "core2", "prm", "ini_0", "ini_1", "xml"});
        log()->setPlainText(QStringLiteral("old line"));
        QVERIFY(startAndWait());
        QCOMPARE(m_dialogs->messages.size(), 0);
        QCOMPARE(lastLine(), QStringLiteral("Step Name:Reboot Finished!"));
        const QStringList lines = logLines();
        QVERIFY(!lines.contains(QStringLiteral("old line")));
        static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d:Step Name:"));
        for (const QString &l : lines)
            QVERIFY2(stamp.match(l).hasMatch(), qPrintable(l));

        QList<int> expected{3, 0, 2, 3, 4, 5, 5, 5, 10, 4, 5, 5, 5, 15, 14, 15, 14, 15, 14, 14, 22, 23};
        expected << QVector<int>(5, 24).toList() << 25 << 26 << 12;
        QCOMPARE(bootSubs(), expected);

        QCOMPARE(m_boot->flash(Core1, m_core1.size()), m_core1);
        QCOMPARE(m_boot->flash(Core2, m_core2.size()), m_core2);
        QCOMPARE(m_boot->eeprom(0, 512), m_prm.mid(20, 512));
        QCOMPARE(m_boot->eeprom(0x4000, 160), m_motorA);
        QCOMPARE(m_boot->eeprom(0x4100, 160), m_motorB);
        QCOMPARE(m_boot->escImage(), m_esc.left(2048));
        QVERIFY(waitState(CommuState_Online));
        QVERIFY(!m_func->waitWidget()->isVisible());
        QCOMPARE(plugin()->getDeviceIndexList(), QList<int>{0});
    }

    // A start stops every running task of the drive through its stop step before the first
    // boot loader frame; once the drive is back as the application the monitor runs again.
    void tasksStopFirstAndMonitoringResumes()
    {
        TaskManager *tasks = plugin()->getTaskManager(0);
        QVERIFY(tasks);
        auto *held = dynamic_cast<HeldTask *>(tasks->getTask(Task_Jog));
        QVERIFY(held);
        QTRY_VERIFY(tasks->getThreadStates().watch.running);
        QCOMPARE(tasks->startTask(0, Task_Jog), QString());
        QTRY_VERIFY(held->runs.load() > 0);
        QVERIFY(tasks->hasRunningTask());
        drive()->clearFrameLog();
        held->stoppedAxes.clear();

        tick({"core2", "ini_0"});
        QVERIFY(startAndWait());
        QCOMPARE(lastLine(), QStringLiteral("Step Name:Reboot Finished!"));
        // Only the axis that ran it: an idle axis gets no end writes.
        QCOMPARE(held->stoppedAxes, (QList<int>{0}));
        QVERIFY(!tasks->hasRunningTask());
        QCOMPARE(m_boot->flash(Core2, m_core2.size()), m_core2);
        QCOMPARE(m_boot->eeprom(0x4000, 160), m_motorA);

        QVERIFY(waitState(CommuState_Online));
        QCOMPARE(plugin()->getDeviceIndexList(), QList<int>{0});
        QTRY_VERIFY(tasks->getThreadStates().watch.running);
        // The monitor's servo status reads reach the drive again after its restart.
        const int since = drive()->frameCount();
        auto statusRead = [&] {
            for (const SimAccess &a : drive()->accessesSince(since))
                if (!a.write && a.index == WatchTask::kServoStatusIndex)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(statusRead(), 5000);
    }

    // The wait window spins between the flow's start and its end.
    void waitWindowWhileRunning()
    {
        tick({"core2"});
        m_boot->setEraseTimeMs(600);
        m_func->slot_start();
        QVERIFY(flow()->isRunning());
        QTRY_VERIFY(m_func->waitWidget()->isVisible());
        QVERIFY(m_func->waitWidget()->spinner()->isAnimating());
        QVERIFY(!m_func->waitWidget()->parent());
        // A window of its own, over the middle of the main window (not the screen's corner).
        const QPoint middle = m_rig->app()->mainWindow()->frameGeometry().center();
        QVERIFY2((m_func->waitWidget()->geometry().center() - middle).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1,%2").arg(m_func->waitWidget()->x()).arg(m_func->waitWidget()->y())));
        // A second start while the first runs.
        m_func->slot_start();
        QCOMPARE(m_dialogs->shown(), QStringList{"错误: 升级未完成!"});
        QTRY_VERIFY_WITH_TIMEOUT(!flow()->isRunning(), 30000);
        QTRY_VERIFY(!m_func->waitWidget()->isVisible());
        QVERIFY(!m_func->waitWidget()->spinner()->isAnimating());
        m_boot->setEraseTimeMs(0);
        QCOMPARE(lastLine(), QStringLiteral("Step Name:Reboot Finished!"));
    }

    void faultsStopAtTheirStep_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("last");
        // The drive left answering as its boot loader: the window's last line says so.
        QTest::addColumn<bool>("inBoot");
        QTest::newRow("never drops off") << 0 << "Step Name:JumpBoot disconnect timeout! 5s" << false;
        QTest::newRow("never comes back") << 1 << "Step Name:JumpBoot reboot timeout 10s!" << false;
        QTest::newRow("write refused") << 2
                                       << QString::fromUtf8("Error Code: 0x23 Name:ERR_FLWR   = 0x23,      /* 写入失败*/")
                                       << true;
        QTest::newRow("EEPROM byte lost") << 3 << "Step Name:EEPROMWrite_ini :verify failed! Addr :4077" << true;
        QTest::newRow("reboot stays in boot") << 4 << "Step Name:Reboot reboot timeout 10s!" << true;
    }

    void faultsStopAtTheirStep()
    {
        QFETCH(int, fault);
        QFETCH(QString, last);
        QFETCH(bool, inBoot);
        tick({"core2", "ini_0"});
        // Only a wait that is meant to run out is short: one the drive must meet (dropping
        // off, coming back from JumpBoot) keeps its full length on a busy machine.
        flow()->setRestartWaits(fault == 0 ? 400 : 5000, fault == 1 ? 800 : 10000, 20);
        switch (fault) {
        case 0:
            m_boot->setNeverDropOff(true);
            break;
        case 1:
            m_boot->setNeverReturn(true);
            break;
        case 2:
            m_boot->injectResult(BootSub_FlashWrite, ERR_FLWR);
            break;
        case 3:
            m_boot->flipEepromWriteAt(0x4000 + 119);
            break;
        default:
            m_boot->setRebootStaysInBoot(true);
            break;
        }
        const bool ended = startAndWait();
        m_boot->setNeverDropOff(false);
        m_boot->setNeverReturn(false);
        m_boot->setRebootStaysInBoot(false);
        QVERIFY(ended);
        QCOMPARE(lineFromEnd(inBoot ? 1 : 0), last);
        if (inBoot)
            QCOMPARE(lastLine(), inBootLoaderLine());
        else
            QVERIFY(!logLines().join('\n').contains(inBootLoaderLine()));
        QVERIFY(!logLines().join('\n').contains(QStringLiteral("Step Name:Reboot Finished!")));
        if (fault != 4)
            QVERIFY(!bootSubs().contains(BootSub_Reboot));
    }

    // Exactly one lost answer (the drive carries the request out): at a restarting step what
    // the drive did decides; a lost EEPROM write answer is settled by the read-back, a lost
    // read-back or query answer by asking again. The update ends as it went, with the images
    // in place and the drive online.
    void oneLostAnswer_data()
    {
        QTest::addColumn<int>("sub");
        QTest::addColumn<int>("nth"); // 1-based among the frames with that code
        QTest::addColumn<QString>("last");
        // The boot loader's frames of the update, in order.
        QTest::addColumn<QList<int>>("frames");
        const QList<int> once{3, 0, 2, 3, 4, 5, 5, 5, 15, 14, 12};
        QTest::newRow("reboot") << int(BootSub_Reboot) << 1 << "Step Name:Reboot Finished!" << once;
        QTest::newRow("jump") << int(BootSub_JumpBoot) << 1 << "Step Name:Reboot Finished!" << once;
        QTest::newRow("EEPROM write") << int(BootSub_EEPROMWrite) << 1 << "Step Name:Reboot Finished!" << once;
        QTest::newRow("read-back") << int(BootSub_EEPROMRead) << 1 << "Step Name:Reboot Finished!"
                                   << QList<int>{3, 0, 2, 3, 4, 5, 5, 5, 15, 14, 14, 12};
        QTest::newRow("identity") << int(BootSub_ReadID) << 1 << "Step Name:Reboot Finished!"
                                  << QList<int>{3, 0, 0, 2, 3, 4, 5, 5, 5, 15, 14, 12};
    }

    void oneLostAnswer()
    {
        QFETCH(int, sub);
        QFETCH(int, nth);
        QFETCH(QString, last);
        QFETCH(QList<int>, frames);
        tick({"core2", "ini_0"});
        const SimFaultOff off{drive().get()};
        auto seen = std::make_shared<std::atomic_int>(0);
        drive()->setFaultFilter([sub, nth, seen](const SimRequest &r) {
            return r.function == BootFunctionCode && r.subFunCode == sub && ++*seen == nth;
        });
        drive()->setFault(SimFault::NoAnswer, 1);
        QVERIFY(startAndWait());
        QCOMPARE(seen->load(), nth);
        QCOMPARE(m_dialogs->messages.size(), 0);
        QCOMPARE(lastLine(), last);
        const bool finishes = last.endsWith(QStringLiteral("Finished!"));
        const QString log = logLines().join('\n');
        QCOMPARE(log.contains(QStringLiteral("Frame Length Error")), !finishes);
        QVERIFY(!log.contains(QStringLiteral("verify failed")));
        QCOMPARE(m_boot->flash(Core2, m_core2.size()), m_core2);
        QCOMPARE(m_boot->eeprom(0x4000, 160), m_motorA);
        if (finishes) {
            QCOMPARE(bootSubs(), frames);
            QVERIFY(waitState(CommuState_Online));
            QVERIFY(!drive()->bootMode());
        } else {
            QVERIFY(!bootSubs().contains(BootSub_Reboot));
        }
    }

    // The EEPROM write's answer lost and both asks of its read-back unanswered: the drive
    // stored the bytes, the flow cannot know it and says so, and that the drive stays in its
    // boot loader.
    void writeAndReadBackUnanswered()
    {
        tick({"ini_0"});
        m_boot->setEeprom(0x4000, QByteArray(160, char(0xFF)));
        const SimFaultOff off{drive().get()};
        drive()->setFaultFilter([](const SimRequest &r) {
            return r.function == BootFunctionCode
                   && (r.subFunCode == BootSub_EEPROMWrite || r.subFunCode == BootSub_EEPROMRead);
        });
        drive()->setFault(SimFault::NoAnswer, 3);
        QVERIFY(startAndWait());
        QCOMPARE(m_boot->eeprom(0x4000, 160), m_motorA);
        QCOMPARE(bootSubs(), (QList<int>{3, 0, 2, 3, 15, 14, 14}));
        QTRY_COMPARE(lastLine(), inBootLoaderLine());
        QCOMPARE(lineFromEnd(1), QString::fromUtf8("Step Name:EEPROMWrite_ini :驱动器未应答，EEPROM是否写入未知! Addr :4000"));
        QCOMPARE(lineFromEnd(2), QStringLiteral("Frame Length Error! Length: 0"));
    }

    // Power lost in the middle of core 2: the drive comes back in its boot loader, and a
    // second start from there completes the image.
    void powerLossThenRecovery()
    {
        fixtures::CoreSpec big;
        big.name = "PLAIN-CORE2";
        big.size = 0x100000;
        const QByteArray image = fixtures::coreFirmware(big);
        const QString file = fixtures::writeFile(m_dir.path(), "core2-big.bin", image);
        editor("core2")->checkFile(file);
        tick({"core2"});
        m_boot->loseLinkAtBlock(100, 300);
        QVERIFY(startAndWait());
        // The drive may be back as its boot loader by the flow's end, or come back after it:
        // either way the window's last line then says where it stays.
        QVERIFY(waitState(CommuState_Upgrade));
        QTRY_COMPARE(lastLine(), inBootLoaderLine());
        // The block that went unanswered may be stored or not: told as not known.
        QVERIFY(lineFromEnd(1).endsWith(QString::fromUtf8("驱动器未应答，Flash是否写入未知! Addr :98144100")));
        QCOMPARE(lineFromEnd(2), QStringLiteral("Frame Length Error! Length: 0"));
        QVERIFY(lineFromEnd(3).endsWith(QStringLiteral("Addr :98144100 MaxWaitTime :10000 Persent:26.8555%")));
        QVERIFY(!bootSubs().contains(BootSub_Reboot));

        m_func->slot_start();
        QVERIFY(flow()->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!flow()->isRunning(), 60000);
        QTest::qWait(50);
        QCOMPARE(m_dialogs->messages.size(), 0);
        QCOMPARE(lastLine(), QStringLiteral("Step Name:Reboot Finished!"));
        QCOMPARE(m_boot->flash(Core2, image.size()), image);
        QVERIFY(waitState(CommuState_Online));
        editor("core2")->checkFile(path("core2.bin"));
    }

    // No drive to talk to, or a motor data job on it: nothing starts.
    void startRefusals()
    {
        tick({"ini_0"});
        QSignalSpy started(flow(), &QThread::started);
        m_rig->launcher().unplug(0);
        QVERIFY(waitState(CommuState_Unable));
        m_func->slot_start();
        QCOMPARE(m_dialogs->shown(), QStringList{"错误: 请先连接设备!"});
        m_rig->launcher().plug(0);
        QVERIFY(waitState(CommuState_Online));

        // The motor data thread holds the drive while it runs. It is held at its start until
        // the refusal was seen: a thread with nothing to do would otherwise end at once.
        QPointer<UpgradeNode> motor = commu()->getServoNode()->getUpgradeNode();
        QSemaphore release;
        const auto unhold = qScopeGuard([&release] { release.release(); }); // a failed check too
        const QMetaObject::Connection hold = connect(
            motor.data(), &QThread::started, motor.data(), [&release] { release.acquire(); }, Qt::DirectConnection);
        motor->start();
        QVERIFY(motor->isRunning());
        m_dialogs->messages.clear();
        m_func->slot_start();
        QCOMPARE(m_dialogs->shown(), QStringList{"错误: 升级未完成!"});
        release.release();
        disconnect(hold);
        QVERIFY(motor->wait(5000));
        QCOMPARE(started.count(), 0);
        QVERIFY(bootSubs().isEmpty());
    }
};

QTEST_MAIN(tst_UpdataFunc)
#include "tst_UpdataFunc.moc"
