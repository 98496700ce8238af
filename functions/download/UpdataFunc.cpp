/*
 * Turns the ticked update flows into one step list and runs it on the node's download flow. The
 * constructor finds the flow through the device manager and makes a check box and an editor for
 * each update; ticking a box shows its editor, and a shown editor is what counts as taking part.
 * Starting passes a row of checks, builds the list, stops the device's tasks and only then starts
 * the flow thread. The flow's signals come back as log lines, gathered and written in bursts, and
 * its start and end show and hide the wait window.
 */
#include "functions/download/UpdataFunc.h"

#include "ui_UpdataFunc.h"

#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "app/api/IDeviceManager.h"
#include "app/api/Theme.h"
#include "device/model/DeviceModel.h"
#include "devicelib/download/DeviceWorkFlow.h"
#include "devicelib/download/UpgradeNode.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/nodes/ZKServoNode.h"
#include "devicelib/registers/ServoModel.h"
#include "functions/download/DLDStepConfig.h"
#include "functions/download/DownloadWaitWidget.h"
#include "functions/download/motor/MotorParamEditorFunc.h"
#include "tasks/core/TaskManager.h"

#include <QCheckBox>
#include <QMainWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QTextDocument>
#include <QTextCursor>
#include <QTime>
#include <QTimer>

using namespace ZK_DLD;

UpdataFunc::UpdataFunc(int deviceIndex, QObject *app)
    : ZKTW::IFunction(deviceIndex, app), m_widget(new QWidget), ui(new Ui::UpdataFunc), m_logTimer(new QTimer(this))
{
    ui->setupUi(m_widget);
    // The log is only appended to or cleared; with undo on, the document would keep a history of
    // each insertion during a long run.
    ui->textBrowser->document()->setUndoRedoEnabled(false);
    m_logTimer->setSingleShot(true);
    m_logTimer->setInterval(100);
    connect(m_logTimer, &QTimer::timeout, this, &UpdataFunc::flushLog);
    ZKapi::IApplication *a = application();
    m_settings = a ? a->settings() : nullptr;
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    // Each link of this chain may be null. Without a node the flow stays null, and slot_start then
    // refuses to run.
    QPointer<CommuNode> commu = devices ? devices->getCommuNode(deviceIndex) : QPointer<CommuNode>();
    if (ZKServoNode *node = commu ? commu->getServoNode() : nullptr) {
        m_flow = node->getDeviceWorkFlow();
        m_upgrade = node->getUpgradeNode();
    }
    DeviceModel *model = getDeviceModel();
    // Without a model the count stays 0, so no motor data flow is offered below.
    if (model && model->servoModel)
        m_axisNum = uint8_t(model->servoModel->getAxisNum());

    // Made without a parent so that it is a window of its own; the destructor therefore has to
    // delete it.
    m_waitWidget = new DownloadWaitWidget;
    m_waitWidget->setWindowTitle(tr("提示"));

    if (m_flow) {
        connect(m_flow, &DeviceWorkFlow::signal_flowState, this, &UpdataFunc::slot_flowState, Qt::UniqueConnection);
        connect(m_flow, &QThread::started, this, &UpdataFunc::slot_flowStarted, Qt::UniqueConnection);
        connect(m_flow, &QThread::finished, this, &UpdataFunc::slot_flowFinished, Qt::UniqueConnection);
    }
    connect(ui->pushButton_start, &QPushButton::clicked, this, &UpdataFunc::slot_start);
    connect(ui->pushButton_stop, &QPushButton::clicked, this, &UpdataFunc::slot_stop);
    ui->pushButton_stop->hide();

    // The last argument is the core whose flow the image must suit; 0 is for the kinds that are no
    // core image.
    addFlow(QStringLiteral("core1"), tr("主机固件(CORE1_APP)更新"), m_defaultSteps.FlashWrite, 1);
    addFlow(QStringLiteral("core2"), tr("从机固件(CORE2_APP)更新"), m_defaultSteps.FlashWrite, 2);
    addFlow(QStringLiteral("prm"), tr("机种信息(prm)更新"), m_defaultSteps.EEPROMWrite_prm, 0);
    // Flow names count from 0 while the labels use letters: n = 0 gives "ini_0" and axis A, n = 3
    // gives "ini_3" and axis D.
    for (int n = 0; n < m_axisNum; ++n)
        addFlow(QStringLiteral("ini_%1").arg(n), tr("轴%1_电机信息更新").arg(QChar('A' + n)),
                m_defaultSteps.EEPROMWrite_ini, 0);
    addFlow(QStringLiteral("xml"), tr("xml烧录"), m_defaultSteps.EEPROMWrite_xml, 0);

    // Laid out by name, not in the order made.
    for (QCheckBox *box : qAsConst(m_checkBoxes))
        ui->verticalLayout_flows->addWidget(box);
    for (DLDStepConfig *editor : qAsConst(m_configs))
        ui->verticalLayout_configs->addWidget(editor);

    // Comes after the editors are made, as it styles those found in m_configs.
    setButtonStyle(currentTheme());
}

UpdataFunc::~UpdataFunc()
{
    // The dock may have taken the window along already.
    delete m_widget.data();
    delete m_waitWidget;
    delete ui;
}

// The record is taken by value: the name and path filled in here must not alter the default steps
// it was copied from.
void UpdataFunc::addFlow(const QString &name, const QString &text, S_StepConfig record, int core)
{
    QCheckBox *box = new QCheckBox(text, m_widget);
    box->setObjectName(name);
    box->setChecked(false);
    m_checkBoxes.insert(name, box);

    // The key is the flow name plus "Path", such as "ini_0Path". buildStepList stores under the
    // same key, so the two must change together.
    const QString path = m_settings ? m_settings->value(name + QStringLiteral("Path")).toString() : QString();
    if (name == QLatin1String("core1") || name == QLatin1String("core2")) {
        record.stepName = name == QLatin1String("core1") ? tr("core1程序烧录") : tr("core2程序烧录");
        record.flashWrite.filePath = path;
    } else if (name.startsWith(QLatin1String("ini_"))) {
        // Skips the four characters of "ini_" and reads the rest as the axis number: "ini_2" gives
        // 2, hence axis C.
        record.stepName = tr("轴%1_ini烧录").arg(QChar('A' + name.mid(4).toInt()));
        record.writeEEPROM.filePath = path;
    } else {
        record.stepName = name == QLatin1String("prm") ? tr("prm烧录") : tr("xml烧录");
        record.writeEEPROM.filePath = path;
    }
    DLDStepConfig *editor = new DLDStepConfig(record, core, m_axisNum);
    // Hidden to match the unticked box, so a new flow takes no part until the user ticks it.
    editor->hide();
    delete m_configs.value(name);
    m_configs.insert(name, editor);

    // The editor is looked up by name at each change instead of being captured, so the box acts on
    // whichever editor the map holds then.
    connect(box, &QCheckBox::stateChanged, this, [this, box](int state) {
        if (DLDStepConfig *e = m_configs.value(box->objectName()))
            e->setVisible(state != 0);
    });
}

S_FuncInfo UpdataFunc::info()
{
    return g_FuncInfoMap.value(FuncName_Updata);
}

QPointer<QWidget> UpdataFunc::widget()
{
    return m_widget;
}

void UpdataFunc::setButtonStyle(QString theme)
{
    const QString sheet = themeButtonStyleSheet(theme, QStringLiteral("QPushButton"), 12, 5);
    ui->pushButton_start->setStyleSheet(sheet);
    ui->pushButton_stop->setStyleSheet(sheet);
    for (DLDStepConfig *editor : qAsConst(m_configs))
        editor->setButtonStyle(sheet);
}

void UpdataFunc::applyOption(QString option)
{
    if (option != QLatin1String("option/app"))
        return;
    setButtonStyle(currentTheme());
    for (DLDStepConfig *editor : qAsConst(m_configs))
        editor->restyle();
}

void UpdataFunc::slot_commuStateChanged(int state)
{
    // The flag is set only when a flow ended with the drive silent. While a flow runs, the boot
    // loader state is part of its work and is not reported.
    if (!m_tellBootLoader || (m_flow && m_flow->isRunning()))
        return;
    if (state == CommuState_Upgrade)
        tellInBootLoader();
    // The first answering state settles the matter, so the notice appears at most once; other
    // states leave the flag waiting.
    if (state == CommuState_Online || state == CommuState_Upgrade)
        m_tellBootLoader = false;
}

void UpdataFunc::tellInBootLoader()
{
    slot_flowState(MotorParamEditorFunc::inBootLoaderText());
}

void UpdataFunc::slot_appTimeout(int)
{
}

void UpdataFunc::showError(const QString &text)
{
    ZKapi::Dialogs::critical(m_widget, tr("错误"), text);
}

bool UpdataFunc::buildStepList()
{
    // Rebuilt from nothing on each call: four common steps first, then the steps of each shown
    // flow, and one reboot at the end, however many flows take part.
    m_stepList.clear();
    m_stepList << m_defaultSteps.JumpBoot << m_defaultSteps.ReadID << m_defaultSteps.FlashCondition
               << m_defaultSteps.Begin;
    bool ready = true;
    static const QRegularExpression iniName(QStringLiteral("ini_(\\d+)"));
    // The map iterates in name order, so the drive is written in the order core1, core2, ini_0 and
    // up, prm, xml, whatever order the boxes were ticked in.
    for (auto it = m_configs.cbegin(); it != m_configs.cend(); ++it) {
        const QString &name = it.key();
        const DLDStepConfig *editor = it.value();
        // QWidget::isVisible is true only while the window around the editor is shown as well, so
        // this must be called with the window open.
        if (!editor->isVisible())
            continue;
        // Kept even when the file is not usable: the user finds it again next time.
        if (m_settings)
            m_settings->setValue(name + QStringLiteral("Path"), editor->filePath());

        if (name == QLatin1String("core1") || name == QLatin1String("core2")) {
            const S_CoreFileInfo &core = editor->coreFileInfo();
            const bool one = name == QLatin1String("core1");
            S_StepConfig erase = m_defaultSteps.FlashErase;
            // The erased range comes from the checked file, and the write below starts at the same
            // address, so the image lands on flash that was just erased.
            erase.flashErase.beginAddr = one ? core.core1Addr : core.core2Addr;
            erase.flashErase.eraseSize = one ? core.core1Length : core.core2Length;
            S_StepConfig write = m_defaultSteps.FlashWrite;
            write.flashWrite.beginAddr = erase.flashErase.beginAddr;
            write.fileData = core.fileData;
            m_stepList << erase << write;
            if (one)
                m_stepList << m_defaultSteps.FlashWriteEnd;
            // Once false, ready stays false, but the loop goes on so that the paths of the
            // remaining flows are stored too.
            ready = ready && core.usable;
        } else if (name == QLatin1String("prm")) {
            S_StepConfig write = m_defaultSteps.EEPROMWrite_prm;
            write.writeEEPROM.beginAddr = 0;
            write.fileData = editor->prmFileInfo().data;
            m_stepList << write;
            ready = ready && editor->prmFileInfo().usable;
        } else if (name.contains(QLatin1String("ini_"))) {
            const int n = iniName.match(name).captured(1).toInt();
            S_StepConfig write = m_defaultSteps.EEPROMWrite_ini;
            // Each axis has its own block of 0x100, starting at 0x4000: ini_0 gives 0x40 * 0x100 =
            // 0x4000, ini_1 gives 0x4100 and ini_3 gives 0x4300.
            write.writeEEPROM.beginAddr = uint32_t(n + 0x40) * 0x100;
            write.fileData = editor->motorParamFile().image;
            m_stepList << write;
            ready = ready && editor->motorParamFile().usable;
        } else if (name == QLatin1String("xml")) {
            const S_XmlFileInfo &xml = editor->xmlFileInfo();
            // The image is written between entering and leaving the bridge, after the file's own
            // pre-update list; these five steps must stay together and in this order.
            S_StepConfig pre = m_defaultSteps.PreUpdateIIC;
            pre.dataList = xml.preUpdateList;
            S_StepConfig write = m_defaultSteps.WriteXml;
            write.writeEEPROM.beginAddr = 0;
            write.fileData = xml.image;
            m_stepList << m_defaultSteps.EnterEscBridgeIIC << pre << write << m_defaultSteps.FinishUpdate
                       << m_defaultSteps.ExitEscBridgeIIC;
            ready = ready && xml.usable;
        }
    }
    // Added even when a file is unusable; the caller must heed the return value before using the
    // list.
    m_stepList << m_defaultSteps.Reboot;
    return ready;
}

void UpdataFunc::slot_start()
{
    if (m_flow && m_flow->isRunning()) {
        showError(tr("升级未完成!"));
        return;
    }
    // The flow needs a drive that answers: online, or left in its boot loader by an earlier
    // run (running again recovers it).
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    QPointer<CommuNode> commu = devices ? devices->getCommuNode(m_deviceIndex) : QPointer<CommuNode>();
    const int state = commu ? commu->getCommuState() : CommuState_Unable;
    // A missing manager or node gives CommuState_Unable and ends here, which is why devices can be
    // used without a check further down.
    if (!m_flow || (state != CommuState_Online && state != CommuState_Upgrade)) {
        showError(tr("请先连接设备!"));
        return;
    }
    // One download job per drive: a motor data job restarts the drive under its own steps.
    if (m_upgrade && m_upgrade->isRunning()) {
        showError(tr("升级未完成!"));
        return;
    }
    // Checked before any task is stopped, so an incomplete configuration leaves the drive's
    // running work alone.
    if (!buildStepList()) {
        showError(tr("工序配置未完成!"));
        return;
    }
    // Lines of an earlier run may still wait for the timer; left in place, they would appear in
    // the new run's log.
    m_pendingLines.clear();
    m_tellBootLoader = false;
    ui->textBrowser->clear();
    // Every task of every axis, the monitor included: nothing else may talk to the drive.
    // The monitor comes back by itself once the link is online again.
    if (TaskManager *tasks = devices->getTaskManager(m_deviceIndex)) {
        // The boot loader drives no motor: never while an axis may still run.
        const QStringList left = tasks->stopAllTask(false);
        if (!left.isEmpty()) {
            showError(tr("以下工作仍在驱动器上执行，传输未开始：") + QLatin1Char('\n') + left.join(QLatin1Char('\n')));
            return;
        }
    }
    if (!m_flow->setSteps(m_stepList))
        return;
    // Starting the thread also raises QThread::started, which brings up the wait window.
    m_flow->start(QThread::TimeCriticalPriority);
}

void UpdataFunc::slot_stop()
{
}

void UpdataFunc::slot_flowState(QString str)
{
    // The time is taken on arrival, not when the line is written, so the stamps stay true although
    // lines are shown late.
    m_pendingLines << QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")) + QLatin1Char(':') + str;
    // A running timer is not restarted: the first line sets the moment of writing, about 100 ms
    // later, and a steady stream of lines cannot put it off.
    if (!m_logTimer->isActive())
        m_logTimer->start();
}

void UpdataFunc::flushLog()
{
    // slot_flowFinished also calls this directly, so a timer still pending is stopped here instead
    // of firing later for nothing.
    m_logTimer->stop();
    if (m_pendingLines.isEmpty())
        return;
    // Plain text: a line may carry a file path.
    QTextDocument *doc = ui->textBrowser->document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (const QString &line : qAsConst(m_pendingLines)) {
        // The first line goes into the block an empty document already has; a new block there
        // would open the log with a blank line.
        if (!doc->isEmpty())
            cursor.insertBlock();
        cursor.insertText(line);
    }
    cursor.endEditBlock();
    m_pendingLines.clear();
    ui->textBrowser->moveCursor(QTextCursor::End);
    ui->textBrowser->ensureCursorVisible();
}

void UpdataFunc::slot_flowStarted()
{
    // A window of its own: centred on the main window, not at the screen's corner over the
    // tool bar.
    ZKapi::IApplication *a = application();
    if (QWidget *main = a ? a->mainWindow() : nullptr) {
        // The size must be final before its centre is used. With the main window centred at (960,
        // 540) and a 200 x 100 wait window, whose rect centre is (99, 49), it moves to (861, 491).
        m_waitWidget->adjustSize();
        m_waitWidget->move(main->frameGeometry().center() - m_waitWidget->rect().center());
    }
    m_waitWidget->show();
}

void UpdataFunc::slot_flowFinished()
{
    // A flow that ended with the drive answering as its boot loader leaves it there; one that
    // ended while the drive did not answer is told once the drive answers again.
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    QPointer<CommuNode> commu = devices ? devices->getCommuNode(m_deviceIndex) : QPointer<CommuNode>();
    const int state = commu ? commu->getCommuState() : CommuState_Unable;
    if (state == CommuState_Upgrade)
        tellInBootLoader();
    // Without a node there is nothing to wait for, so the flag stays false; online needs no
    // notice, and the boot loader state was reported just above.
    m_tellBootLoader = commu && state != CommuState_Online && state != CommuState_Upgrade;
    // Runs after the boot loader notice was queued, so that line is written together with the
    // flow's last ones.
    flushLog();
    m_waitWidget->hide();
}
