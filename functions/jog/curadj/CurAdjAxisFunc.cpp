#include "functions/jog/curadj/CurAdjAxisFunc.h"

#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "app/api/IDeviceManager.h"
#include "devicelib/master/RegTaskFuture.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/registers/RegisterCell.h"
#include "devicelib/records/CommuState.h"
#include "devicelib/protocol/MemobusProtocol.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "tasks/core/TaskManager.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>
#include <functional>
#include <memory>

namespace {

constexpr int kCurAdjMode = 0x0000;
constexpr int kOpExecute = 0x0001;
constexpr int kOpManualMode = 0x0004;
constexpr int kOpManualCommand = 0x0005;
constexpr quint32 kAutoMode = 0x100E;
constexpr quint32 kManualMode = 0x100F;
constexpr quint32 kSelectU = 5;
constexpr quint32 kSelectV = 6;
constexpr quint32 kAddOne = 2;
constexpr quint32 kSubtractOne = 3;
constexpr int kOffsetU = 0xE50;
constexpr int kOffsetV = 0xE51;
constexpr int kCurAdjFrameTimeoutMs = 5000;
constexpr int kCurAdjWaitMs = 1000;
// The drive answers the automatic adjustment's execute write once it has measured: the frame's
// own expected time, not the link's answer time.
constexpr int kExecuteWaitMs = 5000;
// The leave writes, 0 to each in this order.
constexpr int kLeaveOrder[] = {kOpExecute, kCurAdjMode, kOpManualCommand, kOpManualMode};

enum ModeButton { ButtonAuto = 1, ButtonManual = 2, ButtonEnd = 3 };

// A click's frame limit (the link's answer time) and its wait, which also covers the link's
// pause after a lost answer.
int answerMsOf(const CommuNode *c)
{
    return c ? c->actionAnswerMs() : kCurAdjFrameTimeoutMs;
}
int waitMsOf(const CommuNode *c)
{
    return c ? qMax(kCurAdjWaitMs, c->actionWaitMs()) : kCurAdjWaitMs;
}

QString failed(const QString &text)
{
    return CurAdjAxisFunc::tr("错误发生 : %1").arg(text);
}

} // namespace

CurAdjAxisFunc::CurAdjAxisFunc(uint8_t axis_, ZKTW::IFunction *owner_) : BaseAxisFunc(axis_, owner_, 300)
{
    setupForm();
    label_auto_state->setText(tr("未启动"));
    label_manual_state->setText(tr("未启动"));
    for (QLineEdit *edit : {lineEdit_auto_U, lineEdit_auto_V}) {
        edit->setText(QString());
        edit->setEnabled(false);
    }
    groupBox_auto->setEnabled(false);
    groupBox_manual->setEnabled(false);

    modeGroup = new QButtonGroup(m_panel);
    modeGroup->setExclusive(true);
    modeGroup->addButton(pushButton_auto, ButtonAuto);
    modeGroup->addButton(pushButton_manual, ButtonManual);
    modeGroup->addButton(pushButton_cancel, ButtonEnd);
    connect(modeGroup, &QButtonGroup::idClicked, this, &CurAdjAxisFunc::slot_modeClicked);
    connect(pushButton_U, &QPushButton::clicked, this, &CurAdjAxisFunc::slot_selectU);
    connect(pushButton_V, &QPushButton::clicked, this, &CurAdjAxisFunc::slot_selectV);
    connect(pushButton_add, &QPushButton::clicked, this, &CurAdjAxisFunc::slot_add);
    connect(pushButton_subtract, &QPushButton::clicked, this, &CurAdjAxisFunc::slot_subtract);
    // Opened on a drive that is online: what it reports, as at a link-up.
    if (TaskManager::openingReadAllowed(application(), m_deviceIndex, node()))
        slot_commuStateChanged(CommuState_Online);
}

// The panel belongs to the multi-axis widget once shown there, which deletes it.
CurAdjAxisFunc::~CurAdjAxisFunc()
{
    if (m_panel && !m_panel->parent())
        delete m_panel;
}

QPointer<QWidget> CurAdjAxisFunc::widget()
{
    return m_panel;
}

void CurAdjAxisFunc::setupForm()
{
    m_panel = new QWidget;
    m_panel->setObjectName(QStringLiteral("CurAdjFunc"));
    QFont font = m_panel->font();
    font.setPointSize(12);
    m_panel->setFont(font);

    auto *outer = new QVBoxLayout(m_panel);
    auto *modes = new QHBoxLayout;
    pushButton_auto = new QPushButton(tr("电流检测自动零调模式"), m_panel);
    pushButton_manual = new QPushButton(tr("电流检测手动零调模式"), m_panel);
    modes->addWidget(pushButton_auto);
    modes->addWidget(pushButton_manual);
    outer->addLayout(modes);

    auto *groups = new QHBoxLayout;
    groupBox_auto = new QGroupBox(tr("电流检测自动零调模式"), m_panel);
    groupBox_auto->setMaximumWidth(300);
    auto *autoGrid = new QGridLayout(groupBox_auto);
    label_auto_state = new QLabel(groupBox_auto);
    lineEdit_auto_U = new QLineEdit(groupBox_auto);
    lineEdit_auto_V = new QLineEdit(groupBox_auto);
    autoGrid->addWidget(label_auto_state, 0, 0, 1, 2);
    autoGrid->addWidget(new QLabel(tr("U相 ："), groupBox_auto), 1, 0);
    autoGrid->addWidget(lineEdit_auto_U, 1, 1);
    autoGrid->addWidget(new QLabel(tr("V相 ："), groupBox_auto), 2, 0);
    autoGrid->addWidget(lineEdit_auto_V, 2, 1);
    groups->addWidget(groupBox_auto);

    groupBox_manual = new QGroupBox(tr("电流检测手动零调模式"), m_panel);
    auto *manualGrid = new QGridLayout(groupBox_manual);
    label_manual_state = new QLabel(groupBox_manual);
    pushButton_U = new QPushButton(tr("U相"), groupBox_manual);
    pushButton_V = new QPushButton(tr("V相"), groupBox_manual);
    pushButton_add = new QPushButton(tr("+ 1"), groupBox_manual);
    pushButton_subtract = new QPushButton(tr("- 1"), groupBox_manual);
    manualGrid->addWidget(label_manual_state, 0, 0, 1, 3);
    manualGrid->addWidget(new QLabel(tr("调零相选择："), groupBox_manual), 1, 0);
    manualGrid->addWidget(pushButton_U, 1, 1);
    manualGrid->addWidget(pushButton_V, 1, 2);
    manualGrid->addWidget(pushButton_add, 2, 1);
    manualGrid->addWidget(pushButton_subtract, 2, 2);
    groups->addWidget(groupBox_manual);
    outer->addLayout(groups);

    pushButton_cancel = new QPushButton(tr("结束调零"), m_panel);
    pushButton_cancel->setMaximumWidth(500);
    outer->addWidget(pushButton_cancel, 0, Qt::AlignHCenter);
    outer->addStretch(1);
}

void CurAdjAxisFunc::applyOption(QString option)
{
    Q_UNUSED(option)
}

void CurAdjAxisFunc::slot_commuStateChanged(int commuState)
{
    if (commuState == CommuState_Unable || commuState == CommuState_Upgrade) {
        // Nothing is written over a lost link; the window shows the idle state.
        m_entered = false;
        showIdle();
        return;
    }
    if (commuState != CommuState_Online)
        return;
    // What the drive reports, both ways, from one read of both mode registers: an adjustment
    // mode held shows (the end button takes it out), none shows idle, also where the window
    // showed one entered. An unread mode leaves the window as it is and says so.
    const QPointer<CommuNode> n = node();
    CommuNode *c = n.data();
    RegisterCell *autoCell = c ? c->getRegisterCell(axis, RegArea_Op, uint(kCurAdjMode)) : nullptr;
    RegisterCell *manualCell = c ? c->getRegisterCell(axis, RegArea_Op, uint(kOpManualMode)) : nullptr;
    if (!autoCell || !manualCell)
        return;
    const QList<quint32> held = c->readBack({autoCell, manualCell}, QDeadlineTimer(kCurAdjWaitMs, Qt::PreciseTimer));
    if (held.size() != 2) {
        const QString unknown = tr("驱动器未应答，是否处于零调模式未知");
        label_auto_state->setText(unknown);
        label_manual_state->setText(unknown);
        return;
    }
    const bool automatic = held.at(0) == kAutoMode;
    const bool manual = held.at(1) == kManualMode;
    // Held by a run this window does not know of: its execute may still stand.
    m_executed = automatic;
    if (!automatic && !manual) {
        m_entered = false;
        showIdle();
        return;
    }
    m_entered = true;
    const QString text = tr("驱动器仍处于零调模式");
    label_auto_state->setText(automatic ? text : tr("未启动"));
    label_manual_state->setText(manual ? text : tr("未启动"));
}

QStringList CurAdjAxisFunc::runningSequences() const
{
    if (!m_entered && !leavePending())
        return {};
    return {tr("轴 %1 - %2").arg(int(axis)).arg(tr("电流零调"))};
}

void CurAdjAxisFunc::requestSequenceStop()
{
    if (!m_entered)
        return;
    // The GUI thread serves events meanwhile: the phase polls the answers.
    m_leaving << leaveModes();
    showIdle();
}

bool CurAdjAxisFunc::waitSequencesStopped(QDeadlineTimer deadline)
{
    for (const QFuture<bool> &future : qAsConst(m_leaving)) {
        while (!future.isFinished()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(5);
        }
    }
    m_leaving.clear();
    return true;
}

QList<HeldModeEnd> CurAdjAxisFunc::heldModeEnds()
{
    QList<HeldModeEnd> ends;
    for (const auto &held : {qMakePair(kCurAdjMode, kAutoMode), qMakePair(kOpManualMode, kManualMode)}) {
        HeldModeEnd end;
        end.modeIndex = held.first;
        end.mode = held.second;
        end.name = tr("电流零调");
        for (int index : kLeaveOrder)
            end.steps.append({{index, 0u}});
        ends << end;
    }
    return ends;
}

bool CurAdjAxisFunc::leavePending() const
{
    for (const QFuture<bool> &future : m_leaving) {
        if (!future.isFinished())
            return true;
    }
    return false;
}

QFuture<bool> CurAdjAxisFunc::leaveModes()
{
    m_entered = false;
    // End frames in this order, each tried again until the drive confirmed it, off the GUI
    // thread.
    const QPointer<CommuNode> n = node();
    const quint8 a = axis;
    return QtConcurrent::run(QThreadPool::globalInstance(), [n, a, steps = leaveSteps()] {
        CommuNode *c = n.data();
        return c && c->endOpWrites(a, steps, c->endBound(int(steps.size())));
    });
}

QList<QList<QPair<int, quint32>>> CurAdjAxisFunc::leaveSteps()
{
    QList<QList<QPair<int, quint32>>> steps;
    for (int index : kLeaveOrder)
        steps.append({{index, 0u}});
    return steps;
}

void CurAdjAxisFunc::showIdle()
{
    m_offset.reset();
    label_auto_state->setText(tr("未启动"));
    label_manual_state->setText(tr("未启动"));
    lineEdit_auto_U->setText(QString());
    lineEdit_auto_V->setText(QString());
    groupBox_auto->setEnabled(false);
    groupBox_manual->setEnabled(false);
}

void CurAdjAxisFunc::slot_appTimeout(int ms)
{
    Q_UNUSED(ms)
}

QPointer<CommuNode> CurAdjAxisFunc::node() const
{
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    return devices ? devices->getCommuNode(m_deviceIndex) : QPointer<CommuNode>();
}

// A node that is gone or not linked gives no future: that counts as a missing answer.
QString CurAdjAxisFunc::waitStep(const QSharedPointer<RegTaskFuture> &future, int limitMs, const QString &noAnswer,
                                 const QString &refused, S_RegResult *out)
{
    if (!future)
        return noAnswer;
    if (!future->WaitFinished(limitMs, 0)) {
        // Given up: never sent later.
        future->withdrawUnsent();
        return noAnswer;
    }
    const S_RegResult rs = future->getResult();
    if (out)
        *out = rs;
    // The frame's own time-out (or a link that went) may end it before this wait does: still
    // no answer, not a refusal.
    if (rs.errorCode == NOANSWER_ERROR)
        return noAnswer;
    return rs.errorCode != 0 ? refused : QString();
}

QString CurAdjAxisFunc::enterSettled(CommuNode *c, quint8 axis, int index, quint32 mode)
{
    const QString noAnswer = tr("模式进入数据帧未返回！");
    const int answerMs = answerMsOf(c);
    const int waitMs = waitMsOf(c);
    const QString error = waitStep(writeOp(c, axis, index, mode, answerMs), waitMs, noAnswer,
                                   tr("任务进入失败！ 请检查是否有互斥任务正在运行。"));
    if (error != noAnswer)
        return error;
    // The answer was lost: the drive may have entered the mode. It decides.
    RegisterCell *cell = c ? c->getRegisterCell(axis, RegArea_Op, uint(index)) : nullptr;
    // The link pauses after a lost answer before its next frame: the read-back's time covers that.
    const QList<quint32> held = cell ? c->readBack({cell}, QDeadlineTimer(waitMs, Qt::PreciseTimer))
                                     : QList<quint32>();
    if (held.size() == 1 && held.first() == mode)
        return QString();
    // Not known either: the mode is left, so the drive is not left in it unseen.
    if (held.isEmpty() && c)
        c->endOpWrites(axis, {{{index, 0u}}}, c->endBound(1));
    return error;
}

QString CurAdjAxisFunc::executeSettled(CommuNode *c, quint8 axis, bool earlierMayStand)
{
    const QString noAnswer = tr("执行数据帧未返回！");
    // The frame's own time-out ends the wait: the read-back then finds the link free.
    const int waitMs = kExecuteWaitMs + (c ? c->actionWaitMs() : 0);
    const QString error =
        waitStep(writeOp(c, axis, kOpExecute, 1, kExecuteWaitMs), waitMs, noAnswer, tr("任务执行失败！"));
    if (error != noAnswer)
        return error;
    // No answer: the drive may be measuring. Its mode and execute registers decide; a 1 an
    // earlier run may have left there proves nothing.
    RegisterCell *mode = c ? c->getRegisterCell(axis, RegArea_Op, uint(kCurAdjMode)) : nullptr;
    RegisterCell *execute = c ? c->getRegisterCell(axis, RegArea_Op, uint(kOpExecute)) : nullptr;
    const QList<quint32> held = mode && execute
                                    ? c->readBack({mode, execute}, QDeadlineTimer(c->actionWaitMs(), Qt::PreciseTimer))
                                    : QList<quint32>();
    if (!earlierMayStand && held.size() == 2 && held.at(0) == kAutoMode && held.at(1) == 1)
        return QString();
    return error;
}

QSharedPointer<RegTaskFuture> CurAdjAxisFunc::writeOp(CommuNode *n, quint8 axis, int index, quint32 value,
                                                      int frameMs)
{
    if (!n)
        return {};
    return n->WriteConRegister42(VirtualAddrCell(axis, RegArea_Op, index), 2, {value}, CommuIF::DFPriority_Normal,
                                 frameMs > 0 ? frameMs : kCurAdjFrameTimeoutMs);
}

QSharedPointer<RegTaskFuture> CurAdjAxisFunc::readOffsets(CommuNode *n, quint8 axis)
{
    if (!n)
        return {};
    return n->ReadRegisterInv42(
        {VirtualAddrCell(axis, RegArea_PnEEPROM, kOffsetU), VirtualAddrCell(axis, RegArea_PnEEPROM, kOffsetV)}, 2,
        CommuIF::DFPriority_Normal, kCurAdjFrameTimeoutMs);
}

QString CurAdjAxisFunc::readBothOffsets(CommuNode *n, quint8 axis, int limitMs, quint32 *u, quint32 *v)
{
    S_RegResult rs;
    const QString error =
        waitStep(readOffsets(n, axis), limitMs, tr("执行数据帧未返回！"), tr("任务执行失败！"), &rs);
    if (!error.isEmpty())
        return error;
    if (rs.valueList.size() != 2)
        return tr("返回数据长度错误！");
    *u = rs.valueList.at(0);
    *v = rs.valueList.at(1);
    return {};
}

void CurAdjAxisFunc::slot_modeClicked(int id)
{
    switch (id) {
    case ButtonAuto:
        runAutomatic();
        break;
    case ButtonManual:
        enterManual();
        break;
    case ButtonEnd:
        endAdjustment();
        break;
    default:
        break;
    }
}

void CurAdjAxisFunc::runAutomatic()
{
    // The mode, the measurement and the offsets' read wait on the drive: on the task manager's
    // worker while this thread serves events, so a lost answer does not hold the window. The
    // work touches nothing of this window, which a close may delete meanwhile.
    struct Outcome
    {
        QString error;
        bool entered = false;
        bool executed = false;
        quint32 u = 0;
        quint32 v = 0;
    };
    const auto out = std::make_shared<Outcome>();
    const QPointer<CommuNode> n = node();
    const std::function<int()> work = [n, a = axis, earlier = m_executed, out] {
        CommuNode *c = n.data();
        out->error = enterSettled(c, a, kCurAdjMode, kAutoMode);
        if (!out->error.isEmpty())
            return 0;
        out->entered = true;
        out->error = executeSettled(c, a, earlier);
        // Anything but the drive's refusal may have reached it.
        out->executed = out->error != tr("任务执行失败！");
        if (!out->error.isEmpty())
            return 0;
        out->error = readBothOffsets(c, a, kCurAdjWaitMs, &out->u, &out->v);
        return out->error.isEmpty() ? 1 : 0;
    };
    if (!runServed(work))
        return;
    if (out->entered) {
        m_entered = true;
        m_executed = m_executed || out->executed;
    }
    if (!out->error.isEmpty()) {
        label_auto_state->setText(failed(out->error));
        groupBox_auto->setEnabled(false);
        groupBox_manual->setEnabled(false);
        return;
    }
    groupBox_auto->setEnabled(true);
    groupBox_manual->setEnabled(false);
    label_auto_state->setText(tr("执行完成！"));
    lineEdit_auto_U->setText(QString::number(out->u));
    lineEdit_auto_V->setText(QString::number(out->v));
}

void CurAdjAxisFunc::enterManual()
{
    const QString error = enterSettled(node().data(), axis, kOpManualMode, kManualMode);
    if (!error.isEmpty())
        return manualFailed(error);
    m_entered = true;
    m_offset.reset();
    label_manual_state->setText(tr("请选择 调试相"));
    groupBox_auto->setEnabled(false);
    groupBox_manual->setEnabled(true);
}

void CurAdjAxisFunc::endAdjustment()
{
    // The leave goes before the offsets are read, each write tried until the drive confirmed it.
    ZKapi::IApplication *a = application();
    QWidget *parent = a ? a->mainWindow() : nullptr;
    if (CommuNode *c = node().data()) {
        const auto steps = leaveSteps();
        const bool ended = c->endOpWrites(axis, steps, c->endBound(int(steps.size())));
        // A lost link already ended the adjustment without a write.
        if (!ended && c->getCommuState() == CommuState_Online) {
            // Not confirmed within the bound: the drive may still hold the mode, so the window
            // does not show idle, and the user is told which axis.
            ZKapi::Dialogs::critical(parent, tr("错误"),
                                     tr("轴 %1 - %2: 结束指令未得到驱动器应答").arg(int(axis)).arg(tr("电流零调")));
            return;
        }
    }
    m_entered = false;
    m_executed = false;
    showIdle();

    quint32 u = 0;
    quint32 v = 0;
    const QString error = readBothOffsets(node().data(), axis, kCurAdjWaitMs, &u, &v);
    // Values that were not read are never shown as if they were.
    const QString text = error.isEmpty() ? tr("U相当前值: %1 \nV相当前值: %2").arg(u).arg(v) : failed(error);
    ZKapi::Dialogs::information(parent, tr("结果"), text, QMessageBox::Ok);
}

void CurAdjAxisFunc::manualFailed(const QString &text)
{
    // After a failure the offset shown before may differ from the drive's.
    m_offset.reset();
    label_manual_state->setText(failed(text));
}

void CurAdjAxisFunc::slot_selectU()
{
    selectPhase(true);
}

void CurAdjAxisFunc::slot_selectV()
{
    selectPhase(false);
}

void CurAdjAxisFunc::slot_add()
{
    step(true);
}

void CurAdjAxisFunc::slot_subtract()
{
    step(false);
}

bool CurAdjAxisFunc::runServed(const std::function<int()> &work, int *result)
{
    ZKapi::IApplication *app = application();
    ZKTW::IDeviceManager *devices = app ? app->deviceManager() : nullptr;
    TaskManager *tasks = devices ? devices->getTaskManager(m_deviceIndex) : nullptr;
    const QPointer<CurAdjAxisFunc> self(this);
    const int answer = tasks ? tasks->runServed(work, 0) : work();
    if (result)
        *result = answer;
    return !self.isNull();
}

CurAdjAxisFunc::Command CurAdjAxisFunc::command(CommuNode *c, quint8 axis, quint32 value, const QString &refused)
{
    const QString noAnswer = tr("指令数据帧未返回！");
    const int answerMs = answerMsOf(c);
    const int waitMs = waitMsOf(c);
    Command out;
    out.error = waitStep(writeOp(c, axis, kOpManualCommand, value, answerMs), waitMs, noAnswer, refused);
    out.lost = out.error == noAnswer;
    return out;
}

QString CurAdjAxisFunc::readPhase(CommuNode *c, quint8 axis, bool phaseU, quint32 *value)
{
    QSharedPointer<RegTaskFuture> future;
    const int answerMs = answerMsOf(c);
    const int waitMs = waitMsOf(c);
    if (c)
        future = c->ReadConRegister42(VirtualAddrCell(axis, RegArea_Pn, phaseU ? kOffsetU : kOffsetV), 2, 2,
                                      CommuIF::DFPriority_Normal, answerMs);
    const QString unread = phaseU ? tr("读取U相当前值失败！") : tr("读取V相当前值失败！");
    S_RegResult rs;
    // A read that failed either way: the command before it may well have been done.
    const QString error = waitStep(future, waitMs, unread, unread, &rs);
    if (!error.isEmpty())
        return error;
    if (rs.valueList.isEmpty())
        return unread;
    *value = rs.valueList.first();
    return {};
}

QString CurAdjAxisFunc::unknownText()
{
    return tr("指令数据帧未返回，驱动器是否已执行未知！");
}

void CurAdjAxisFunc::selectPhase(bool phaseU)
{
    // The choice and the offset's read wait on the drive: on the task manager's worker while this
    // thread serves events. A choice whose answer was lost is settled by reading the command
    // register back: it holds the last command the drive took.
    enum Result { Failed, Chosen, Unknown };
    QString error;
    quint32 value = 0;
    const QPointer<CommuNode> n = node();
    const quint32 code = phaseU ? kSelectU : kSelectV;
    const std::function<int()> work = [n, a = axis, phaseU, code, &error, &value] {
        CommuNode *c = n.data();
        const Command sent = command(c, a, code, phaseU ? tr("选择U相失败！") : tr("选择V相失败！"));
        if (sent.lost) {
            RegisterCell *cell = c ? c->getRegisterCell(a, RegArea_Op, uint(kOpManualCommand)) : nullptr;
            const QList<quint32> held =
                cell ? c->readBack({cell}, QDeadlineTimer(c->actionWaitMs(), Qt::PreciseTimer)) : QList<quint32>();
            if (held.isEmpty())
                return int(Unknown);
            if (held.first() != code) {
                error = sent.error;
                return int(Failed);
            }
        } else if (!sent.error.isEmpty()) {
            error = sent.error;
            return int(Failed);
        }
        error = readPhase(c, a, phaseU, &value);
        return int(Chosen);
    };
    int result = Failed;
    if (!runServed(work, &result))
        return;
    if (result == Unknown) {
        label_manual_state->setText(unknownText());
        return;
    }
    if (result == Failed)
        return manualFailed(error);
    // The drive took the choice: the flag follows it, also where its offset could not be read.
    m_phaseU = phaseU;
    m_offset.reset();
    if (!error.isEmpty())
        return manualFailed(error);
    showOffset(value);
}

void CurAdjAxisFunc::step(bool up)
{
    // The step and the offset's read wait on the drive: on the task manager's worker while this
    // thread serves events. A step whose answer was lost is settled by the offset read after it,
    // against the offset shown before: moved by one, the drive did it; unchanged, it did not.
    const std::optional<quint32> before = m_offset;
    const bool phaseU = m_phaseU;
    QString error;
    bool unknown = false;
    quint32 value = 0;
    const QPointer<CommuNode> n = node();
    const std::function<int()> work = [n, a = axis, up, phaseU, before, &error, &unknown, &value] {
        CommuNode *c = n.data();
        const Command sent = command(c, a, up ? kAddOne : kSubtractOne, up ? tr("增加值失败！") : tr("减少值失败！"));
        if (!sent.error.isEmpty() && !sent.lost) {
            error = sent.error;
            return 0;
        }
        error = readPhase(c, a, phaseU, &value);
        if (!sent.lost)
            return error.isEmpty() ? 1 : 0;
        const quint16 moved = quint16(before.value_or(0) + (up ? 1 : quint32(-1)));
        if (error.isEmpty() && before && quint16(value) == moved)
            return 1;
        if (error.isEmpty() && before && quint16(value) == quint16(*before)) {
            error = sent.error;
            return 0;
        }
        unknown = true;
        return 0;
    };
    if (!runServed(work))
        return;
    if (unknown) {
        m_offset.reset();
        label_manual_state->setText(unknownText());
        return;
    }
    if (!error.isEmpty())
        return manualFailed(error);
    showOffset(value);
}

void CurAdjAxisFunc::showOffset(quint32 value)
{
    m_offset = value;
    label_manual_state->setText((m_phaseU ? tr("U相当前值 : %1") : tr("V相当前值 : %1")).arg(value));
}
