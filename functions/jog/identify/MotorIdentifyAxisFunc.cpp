#include "functions/jog/identify/MotorIdentifyAxisFunc.h"

#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "app/api/IDeviceManager.h"
#include "app/api/Theme.h"
#include "devicelib/download/RunningTransfer.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/registers/RegisterCell.h"
#include "devicelib/records/CommuState.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "tasks/core/TaskManager.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

constexpr int kIdentifyOpIndex = 0x0000;
constexpr int kOpCommand = 0x0001;
constexpr int kOpState = 0x0070;
constexpr int kOpResults = 0x0073;
constexpr quint32 kIdentifyMode = 0x1211;
constexpr quint32 kServoOn = 4;
constexpr quint32 kStart = 1;
constexpr quint32 kFinished = 2;
constexpr int kIdentifyFrameTimeoutMs = 5000;
constexpr int kPollMs = 500;
constexpr int kHeldModeWaitMs = 1000;

} // namespace

MotorIdentifyAxisFunc::MotorIdentifyAxisFunc(uint8_t axis_, ZKTW::IFunction *owner_)
    : BaseAxisFunc(axis_, owner_, 300)
{
    setupForm();
    pushButton_Start->setEnabled(false);
    styleButtons();
    connect(pushButton_ServoSwitch, &QPushButton::clicked, this, &MotorIdentifyAxisFunc::slot_PushButton_switch);
    connect(pushButton_Start, &QPushButton::clicked, this, &MotorIdentifyAxisFunc::slot_PushButton_start);
    connect(&m_watcher, &QFutureWatcher<QString>::finished, this, &MotorIdentifyAxisFunc::slot_runFinished);
    // Opened on a drive that is online: what it reports, as at a link-up.
    if (TaskManager::openingReadAllowed(application(), m_deviceIndex, node()))
        slot_commuStateChanged(CommuState_Online);
}

MotorIdentifyAxisFunc::~MotorIdentifyAxisFunc()
{
    m_stop = true;
    for (QFuture<QString> &f : m_pending)
        f.waitForFinished();
    m_leaving.waitForFinished();
    m_watcher.disconnect(this);
    if (m_panel && !m_panel->parent())
        delete m_panel;
}

QPointer<QWidget> MotorIdentifyAxisFunc::widget()
{
    return m_panel;
}

void MotorIdentifyAxisFunc::setupForm()
{
    m_panel = new QWidget;
    m_panel->setObjectName(QStringLiteral("MotorIdentifyFunc"));
    auto *outer = new QHBoxLayout(m_panel);
    groupBox = new QGroupBox(tr("电机辨识"), m_panel);
    auto *resultLayout = new QVBoxLayout(groupBox);
    textBrowser = new QTextBrowser(groupBox);
    resultLayout->addWidget(textBrowser);
    groupBox_2 = new QGroupBox(tr("操作面板"), m_panel);
    auto *panelLayout = new QVBoxLayout(groupBox_2);
    pushButton_ServoSwitch = new QPushButton(tr("伺服使能"), groupBox_2);
    pushButton_Start = new QPushButton(tr("启动辨识"), groupBox_2);
    for (QPushButton *b : {pushButton_ServoSwitch, pushButton_Start}) {
        b->setMinimumSize(150, 40);
        panelLayout->addWidget(b);
    }
    panelLayout->addStretch(1);
    outer->addWidget(groupBox, 1);
    outer->addWidget(groupBox_2);
}

void MotorIdentifyAxisFunc::styleButtons()
{
    const QString sheet = themeButtonStyleSheet(appQssTheme(), QStringLiteral("QPushButton"), 12, 5);
    pushButton_ServoSwitch->setStyleSheet(sheet);
    pushButton_Start->setStyleSheet(sheet);
}

void MotorIdentifyAxisFunc::applyOption(QString option)
{
    if (option == QLatin1String("option/app"))
        styleButtons();
}

void MotorIdentifyAxisFunc::slot_commuStateChanged(int commuState)
{
    if (commuState == CommuState_Unable || commuState == CommuState_Upgrade) {
        // Nothing is written over a lost link; the panel shows the axis as not entered.
        m_linkLost = true;
        m_stop = true;
        m_entered = false;
        pushButton_Start->setEnabled(false);
        return;
    }
    if (commuState != CommuState_Online)
        return;
    m_linkLost = false;
    // A run in progress follows the drive by its own polls.
    if (!m_pending.isEmpty())
        return;
    // What the drive reports, both ways: the identification mode held shows as entered (the
    // servo switch takes it out), any other mode as left, also where the window showed it
    // entered (a leave the drive carried out without confirming it). An unread mode leaves
    // the window as it is and says so; no run starts on it.
    QList<uint32_t> mode;
    CommuNode *c = node().data();
    if (!c)
        return;
    const QString unknown = tr("驱动器未应答，轴 %1 是否处于电机参数辨识模式未知").arg(int(axis));
    if (!c->ReadOneParmBlock(mode, VirtualAddrCell(axis, RegArea_Op, kIdentifyOpIndex), 2, 1,
                             CommuIF::DFPriority_Normal, kHeldModeWaitMs)
        || mode.isEmpty()) {
        pushButton_Start->setEnabled(false);
        textBrowser->setText(unknown);
        return;
    }
    if (textBrowser->toPlainText() == unknown)
        textBrowser->clear();
    m_entered = mode.first() == kIdentifyMode;
    pushButton_Start->setEnabled(m_entered);
}

QStringList MotorIdentifyAxisFunc::runningSequences() const
{
    if (!m_entered && m_pending.isEmpty())
        return {};
    return {tr("轴 %1 - %2").arg(int(axis)).arg(tr("电机参数辨识"))};
}

void MotorIdentifyAxisFunc::requestSequenceStop()
{
    // The user closed or switched the link: the run's end is no failure to report in a box,
    // and none may open while the stop phase runs.
    m_phaseStopped = true;
    for (const QFuture<QString> &f : qAsConst(m_pending)) {
        if (!f.isFinished()) {
            m_stop = true;
            return;
        }
    }
    if (!m_entered || !m_leaving.isFinished())
        return;
    // Off the GUI thread, which serves events while the phase waits for this step.
    const QPointer<CommuNode> n = node();
    m_leaving = QtConcurrent::run(QThreadPool::globalInstance(), [this, n] {
        const bool ok = leaveStep(n);
        QMetaObject::invokeMethod(this, [this, ok] { leftMode(ok); }, Qt::QueuedConnection);
    });
}

HeldModeEnd MotorIdentifyAxisFunc::heldModeEnd()
{
    HeldModeEnd end;
    end.modeIndex = kIdentifyOpIndex;
    end.mode = kIdentifyMode;
    end.name = tr("电机参数辨识");
    // As leaveStep: servo command again, then mode 0.
    end.steps = {{{kOpCommand, kServoOn}}, {{kIdentifyOpIndex, 0u}}};
    return end;
}

bool MotorIdentifyAxisFunc::waitSequencesStopped(QDeadlineTimer deadline)
{
    for (;;) {
        bool running = false;
        for (const QFuture<QString> &f : qAsConst(m_pending))
            running = running || !f.isFinished();
        running = running || !m_leaving.isFinished();
        if (!running)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
}

void MotorIdentifyAxisFunc::slot_appTimeout(int ms)
{
    Q_UNUSED(ms)
}

QPointer<CommuNode> MotorIdentifyAxisFunc::node() const
{
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    return devices ? devices->getCommuNode(m_deviceIndex) : QPointer<CommuNode>();
}

bool MotorIdentifyAxisFunc::writeOp(const QPointer<CommuNode> &n, int index, quint32 value) const
{
    CommuNode *c = n.data();
    return c && c->WriteOneParmBlock(VirtualAddrCell(axis, RegArea_Op, index), {value}, 2,
                                     CommuIF::DFPriority_Normal, kIdentifyFrameTimeoutMs);
}

bool MotorIdentifyAxisFunc::leaveStep(const QPointer<CommuNode> &n) const
{
    // End frames from whatever thread leaves, each tried again until the drive confirmed it.
    CommuNode *c = n.data();
    return c && c->endOpWrites(quint8(axis), {{{kOpCommand, kServoOn}}, {{kIdentifyOpIndex, 0u}}},
                               c->endBound(2, 50), 50);
}

MotorIdentifyAxisFunc::Held MotorIdentifyAxisFunc::holds(const QPointer<CommuNode> &n, int index, quint32 value) const
{
    CommuNode *c = n.data();
    RegisterCell *cell = c ? c->getRegisterCell(quint8(axis), RegArea_Op, uint(index)) : nullptr;
    if (!cell)
        return Held::Unknown;
    const QList<quint32> values = c->readBack({cell}, QDeadlineTimer(c->actionWaitMs(), Qt::PreciseTimer));
    if (values.isEmpty())
        return Held::Unknown;
    return values.first() == value ? Held::Yes : Held::No;
}

MotorIdentifyAxisFunc::Held MotorIdentifyAxisFunc::leaveSettled(const QPointer<CommuNode> &n) const
{
    const CommuNode::ActionWaits waits;
    if (leaveStep(n))
        return Held::No;
    // Refused and nothing lost: the drive's word that it keeps the mode.
    if (waits.unanswered() == 0 && waits.refused() > 0)
        return Held::Yes;
    // Unconfirmed: left only when the drive reads back without the mode.
    return holds(n, kIdentifyOpIndex, kIdentifyMode) == Held::No ? Held::No : Held::Unknown;
}

void MotorIdentifyAxisFunc::leftMode(bool ok, bool tell)
{
    // Unconfirmed: the drive may still hold the mode, so the window stays entered.
    if (!ok) {
        if (tell && !m_phaseStopped)
            critical(tr("轴 %1 - %2: 结束指令未得到驱动器应答").arg(int(axis)).arg(tr("电机参数辨识")));
        return;
    }
    m_entered = false;
    pushButton_Start->setEnabled(false);
}

void MotorIdentifyAxisFunc::critical(const QString &text)
{
    ZKapi::Dialogs::critical(m_panel, tr("错误"), text, QMessageBox::Ok);
}

void MotorIdentifyAxisFunc::slot_PushButton_switch()
{
    // A user's action: a lost answer holds the GUI thread the link's answer time, not 5 s.
    const CommuNode::ActionWaits action;
    const QPointer<CommuNode> n = node();
    if (m_entered) {
        const Held held = leaveSettled(n);
        leftMode(held == Held::No, held == Held::Unknown);
        return;
    }
    // A write whose answer was lost may have been carried out: the mode is left again (best
    // effort), so the drive is not left in it, perhaps energised, while the window says it failed.
    if (!writeOp(n, kIdentifyOpIndex, kIdentifyMode)) {
        const QString failure = writeFailure(tr("进入功能失败!"));
        writeOp(n, kIdentifyOpIndex, 0);
        return critical(failure);
    }
    if (!writeOp(n, kOpCommand, kServoOn)) {
        const QString failure = writeFailure(tr("电机使能失败!"));
        writeOp(n, kIdentifyOpIndex, 0);
        return critical(failure);
    }
    m_entered = true;
    pushButton_Start->setEnabled(true);
}

void MotorIdentifyAxisFunc::slot_PushButton_start()
{
    // One run at a time: the runs would share the one list of results.
    if (!m_pending.isEmpty())
        return;
    const QPointer<CommuNode> n = node();
    bool started = false;
    Held held = Held::No;
    {
        const CommuNode::ActionWaits action;
        started = writeOp(n, kOpCommand, kStart);
        // The start's answer was lost: the drive may run the identification. It decides.
        if (!started && action.onlyUnanswered()) {
            held = holds(n, kOpCommand, kStart);
            started = held == Held::Yes;
        }
    }
    if (!started && held == Held::Unknown) {
        // Neither the start nor its read-back was answered: the identification is ended, so
        // the drive does not run it unwatched.
        const bool left = leaveStep(n);
        leftMode(left);
        return critical(left ? writeFailure(tr("启动辨识失败!"))
                             : tr("驱动器未应答，辨识是否已启动未知，退出辨识模式未得到确认！"));
    }
    if (!started)
        return critical(writeFailure(tr("启动辨识失败!")));
    m_runNode = n;
    m_stop = false;
    m_phaseStopped = false;
    pushButton_Start->setEnabled(false);
    QFuture<QString> future = QtConcurrent::run(QThreadPool::globalInstance(), this, &MotorIdentifyAxisFunc::run);
    m_pending.append(future);
    m_watcher.setFuture(future);
    textBrowser->setText(tr("正在辨识..."));
}

QString MotorIdentifyAxisFunc::run()
{
    const QPointer<CommuNode> n = m_runNode;
    QElapsedTimer timer;
    timer.start();
    auto finish = [this, &n](const QString &text) {
        if (m_linkLost)
            return text;
        const Held held = leaveSettled(n);
        QMetaObject::invokeMethod(this, [this, held] { leftMode(held == Held::No, held == Held::Unknown); },
                                  Qt::QueuedConnection);
        return text;
    };
    for (;;) {
        QList<uint32_t> state;
        CommuNode *c = n.data();
        if (c && c->ReadOneParmBlock(state, VirtualAddrCell(axis, RegArea_Op, kOpState), 2, 3,
                                     CommuIF::DFPriority_Normal, kIdentifyFrameTimeoutMs)) {
            qDebug().noquote() << "MotorIdentifyAxisFunc::run"
                               << "   MotDetState: 0x" + QString::number(state.at(0), 16).toUpper()
                               << "   MotDetStep: 0x" + QString::number(state.at(1), 16).toUpper()
                               << "   MotDetFlag: 0x" + QString::number(state.at(2), 16).toUpper();
            if (state.at(2) == kFinished) {
                m_results.clear();
                const bool read = c->ReadOneParmBlock(m_results, VirtualAddrCell(axis, RegArea_Op, kOpResults), 2,
                                                      5, CommuIF::DFPriority_Normal, kIdentifyFrameTimeoutMs);
                return finish(read ? QString() : tr("结果读取失败"));
            }
        }
        if (timer.elapsed() > m_timeLimitMs)
            return finish(tr("任务超时!"));
        // A stopped run has no results: it must not show the last run's values as its own.
        if (m_stop)
            return finish(tr("辨识已中断！"));
        QThread::msleep(kPollMs);
        if (m_stop)
            return finish(tr("辨识已中断！"));
    }
}

void MotorIdentifyAxisFunc::slot_runFinished()
{
    if (m_pending.isEmpty())
        return;
    QFuture<QString> run = m_pending.takeFirst();
    if (!run.isFinished())
        return;
    const QString text = run.result();
    if (text.isEmpty()) {
        auto tenths = [](quint32 v) { return QString::number(double(v) / 10.0, 'g', 6); };
        textBrowser->setText(tr(" 电阻: %1 mΩ \n D轴电感: %2 μH \n Q轴电感: %3 μH \n 磁链: %4 \n 反电动势: %5 \n")
                                 .arg(m_results.value(0))
                                 .arg(m_results.value(1))
                                 .arg(m_results.value(2))
                                 .arg(tenths(m_results.value(3)), tenths(m_results.value(4))));
    } else if (m_phaseStopped) {
        textBrowser->setText(text);
    } else {
        critical(text);
        textBrowser->clear();
    }
    // A leave step that the drive refused keeps the axis entered: it may start again.
    pushButton_Start->setEnabled(m_entered);
}
