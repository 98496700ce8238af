/*
 * Runs the second-generation auto-tuning by passing messages between the page and the drive. A
 * start reads the current settings and publishes them, but leaves the drive's operation mode
 * alone; the mode is entered later, when the page's start request arrives over the service. Each
 * run step first pumps the services, whose handler does the register writes, and then publishes
 * progress and gains unless publishing is held. The start stamp and the hold flag are atomics
 * because the GUI thread and the channel thread both use them, and the run step does not take the
 * axis lock.
 */
#include "tasks/tuning/v2/AATTaskV2.h"

#include "app/api/Dialogs.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/DriveTaskTable.h"
#include "tasks/dialogs/TaskRunDialogs.h"
#include "tasks/tuning/TuningTask.h"

#include <QThread>

#include <chrono>

namespace V2 {

namespace {

constexpr auto kV2Prio = CommuIF::DFPriority_Normal; // priority 1
constexpr int kV2WaitMs = 5000;

// A steady clock does not jump when the system time is changed, so the order of a start and a
// request stays right. The value is compared with the request stamp in fresh(), so both must count
// from the same clock.
std::int64_t monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString descriptionNoHost()
{
    return AATTask::tr("\n                    以下项目会自动调整。\n                    - 离线惯量比（开关可选项） \n"
                       "                    - 增益调整（速度环增益、位置环增益等）\n"
                       "                    - 滤波器调整 （转矩指令滤波器、陷波滤波器）\n"
                       "                    - 摩擦补偿 \n                    - A 型抑振控制 \n"
                       "                    - 振动抑制（仅限 Mode=2 或 3 时） \n ");
}

// The two-thirds limit means that a motor rated at 3000 rpm is moved at up to 2000 rpm, which the
// user should know before agreeing.
QString notesNoHost()
{
    return AATTask::tr("应用前提： \n                   - 伺服内部PJOG控制电机往复运动。 \n"
                       "                   - 运行时最高速度为电机额定速度的2/3。 \n"
                       "                   - 需要设置可移动范围。 \n                   ");
}

// Differs from the other variant in two points: the inertia ratio is found online, and vibration
// suppression is not tied to tuning mode 2 or 3.
QString descriptionHost()
{
    return AATTask::tr("\n                    以下项目会自动调整。\n                    - 在线惯量比（开关可选项） \n"
                       "                    - 增益调整（速度环增益、位置环增益等）\n"
                       "                    - 滤波器调整 （转矩指令滤波器、陷波滤波器）\n"
                       "                    - 摩擦补偿 \n                    - A 型抑振控制 \n"
                       "                    - 振动抑制 \n ");
}

QString notesHost()
{
    return AATTask::tr("应用前提： \n                   - 通过上位机发送位置控制信号，让电机往复运动。 \n"
                       "                   ");
}

} // namespace

AATTask::AATTask(const TaskContext &context, int mode)
    : OperationTask(context, mode == 0 ? Task_AdvTuningNoHost : Task_AdvTuningHost, kPeriodMs)
    , m_mode(mode)
    , m_console(std::make_shared<QMsgSchedule::Console>())
{
    // Needs the mode and the console set first, because the handles are created on that console.
    // The members are initialised before this body runs.
    InitAxisKvx();
}

// The handles release the console before it goes; the console is destroyed here, in the
// GUI thread it was made in.
AATTask::~AATTask()
{
    m_handles.clear();
}

S_AATHandles AATTask::handles(int axis) const
{
    // The result is a copy holding shared pointers, so a caller's handles stay alive even if
    // InitAxisKvx() rebuilds the list.
    return axis >= 0 && axis < int(m_handles.size()) ? m_handles[size_t(axis)] : S_AATHandles();
}

QList<QPair<int, int>> AATTask::startReads() const
{
    // The position in this list is a contract: taskStartTask() stores each value under its index
    // and later picks them by number, such as 7 for the distance. Inserting or moving an entry
    // means changing those numbers and the size of startValues.
    return {{RegArea_Op, m_mode == 0 ? kOpInertiaReported : kOpInertia},
            {RegArea_Op, kOpTuningMode},
            {RegArea_Op, kOpMechanism},
            {RegArea_Mon, kMonStartInfo},
            {RegArea_Op, kOpInertia},
            {RegArea_Op, kOpRangeMax},
            {RegArea_Op, kOpRangeMin},
            {RegArea_Pn, kPnDistance},
            {RegArea_Pn, kPnGainLevel},
            {RegArea_Pn, kPnInertiaLevel},
            {RegArea_Pn, kPnPositioningLevel},
            {RegArea_Pn, kPnGainSave},
            {RegArea_Pn, kPnReserved},
            {RegArea_Pn, kPnExtra}};
}

bool AATTask::InitAxisKvx()
{
    // Both lists are rebuilt together and get one entry per axis, so an index checked against one
    // also fits the other.
    m_axes.clear();
    m_handles.clear();
    for (int axis = 0; axis < qMax(0, axisCount()); ++axis) {
        m_axes.push_back(std::make_unique<S_AATAxisV2>());
        const std::string n = std::to_string(axis);
        S_AATHandles h;
        h.initTopic = QMsgSchedule::makeTopicHandle<Topic_AAT_Init>("Topic_Init_" + n, m_console);
        h.monitorTopic = QMsgSchedule::makeTopicHandle<Topic_AAT_Monitor>("Topic_Monitor_" + n, m_console);
        // The first callback does the work of a request. The second touches no register and just
        // marks the context with state 2, the same mark onSrvAATSet() gives a finished request.
        h.setService = QMsgSchedule::makeServiceHandle<Srv_AAT_Set, QString>(
            m_console, "Service_Set_" + n,
            [this, axis](std::shared_ptr<QMsgSchedule::ServiceContext> c, std::shared_ptr<const Srv_AAT_Set> r) {
                onSrvAATSet(axis, std::move(c), std::move(r));
            },
            [](std::shared_ptr<QMsgSchedule::ServiceContext> c, std::shared_ptr<const Srv_AAT_Set>) {
                c->state = 2;
            });
        m_handles.push_back(h);
    }
    return true;
}

bool AATTask::uiCheckRunCondition(int axis, QString &)
{
    if (axis < 0 || axis >= int(m_axes.size()))
        return false;
    Guard guard(*m_axes[size_t(axis)]->lock);
    FunctionDescription dialog(m_mode == 0 ? descriptionNoHost() : descriptionHost(),
                               m_mode == 0 ? notesNoHost() : notesHost(), tuningDialogParent(appObject()));
    // No register is read for this check; the user's consent alone decides, as the settings come
    // later from the page.
    return execUnlocked(guard, &dialog) == QDialog::Accepted;
}

bool AATTask::read(int axis, int area, int index, int *out) const
{
    CommuNode *node = commuNode().data();
    // The length depends on area and index together, so index 0x705 in another area would still be
    // read as 2 bytes.
    const quint16 len = area == RegArea_Mon && index == kMonStartInfo ? 4 : 2;
    return node && node->ReadOneParamBlock(VirtualAddrCell(quint8(axis), area, index, len), out, kV2Prio, kV2WaitMs);
}

bool AATTask::write(int axis, int area, int index, int value) const
{
    CommuNode *node = commuNode().data();
    return node && node->WriteOneParamBlock(VirtualAddrCell(quint8(axis), area, index, 2), value, kV2Prio, kV2WaitMs);
}

bool AATTask::taskStartTask(int axis)
{
    if (axis < 0 || axis >= int(m_axes.size()))
        return false;
    S_AATAxisV2 &a = *m_axes[size_t(axis)];
    Guard guard(*a.lock);
    // Stamped before the slow reads, so a request left over from before this start is older than
    // the stamp. A request sent during the reads passes that test but is still refused until the
    // state becomes 1.
    a.startStampNs = monotonicNs();
    // A stop request of the previous run may have left publishing held; without this the new run
    // would show no progress.
    a.monitorHeld.store(false);
    bool ok = true;
    const QList<QPair<int, int>> reads = startReads();
    // A failed read does not end the loop, so the remaining values are still refreshed, but one
    // failure is enough to fail the start.
    for (int i = 0; i < reads.size(); ++i) {
        int value = 0;
        if (read(axis, reads[i].first, reads[i].second, &value))
            a.startValues[i] = value;
        else
            ok = false;
    }
    const QVector<int> &v = a.startValues;
    Topic_AAT_Init init;
    // The range limits are signed 16-bit values: 0xFF9C becomes -100, which is -10 revolutions in
    // the message's unit of 0.1 rev.
    init.rangeMax = std::int16_t(v[5] & 0xFFFF);
    init.rangeMin = std::int16_t(v[6] & 0xFFFF);
    init.inertiaEstimate = v[0];
    init.tuningMode = v[1];
    init.mechanism = v[2];
    init.moveDistance = v[7];
    init.gainLevel = v[8];
    init.inertiaLevel = v[9];
    init.positioningLevel = v[10];
    init.gainSavePercent = v[11];
    // Published even when a read failed, so the page still gets the values that are known.
    if (const auto &topic = m_handles[size_t(axis)].initTopic)
        topic->publish(init);
    // State 1 means that requests of the page are now served, not that the drive is tuning.
    setState(axis, ok ? 1 : 0);
    return ok;
}

bool AATTask::taskRunTask(int axis, int)
{
    if (axis < 0 || axis >= int(m_handles.size()))
        return true;
    // Pumped before the hold flag is tested, so a stop request handled in this step already keeps
    // the publish below from following its final message.
    m_console->spinService();
    if (!m_axes[size_t(axis)]->monitorHeld.load())
        publishMonitor(axis);
    return true;
}

void AATTask::publishMonitor(int axis)
{
    int values[6] = {0, 0, 0, 0, 0, 0};
    const QPair<int, int> regs[6] = {{RegArea_Mon, kMonProgress}, {RegArea_Pn, 0x100}, {RegArea_Pn, 0x101},
                                     {RegArea_Pn, 0x102},          {RegArea_Pn, 0x103}, {RegArea_Pn, 0x141}};
    for (int i = 0; i < 6; ++i) {
        // A register that cannot be read is published as 0, not with its previous value.
        if (!read(axis, regs[i].first, regs[i].second, &values[i]))
            values[i] = 0;
    }
    Topic_AAT_Monitor m;
    // One word carries both numbers: 0x03FF gives stage 3 and result -1. The cast to a signed byte
    // is what makes 0xFF negative, and so an error, instead of 255.
    m.stage = (values[0] >> 8) & 0xFF;
    m.resultCode = std::int8_t(values[0] & 0xFF);
    m.speedLoopGain = values[1];
    m.speedIntegralTime = values[2];
    m.positionLoopGain = values[3];
    m.inertiaRatio = values[4];
    m.modelFollowingGain = values[5];
    if (const auto &topic = m_handles[size_t(axis)].monitorTopic)
        topic->publish(m);
}

bool AATTask::adoptHeldMode(int axis, quint32 mode)
{
    // A mode is taken over only by the task it belongs to: 0x1202 is refused when this task works
    // in mode 0. No register is written.
    if (axis < 0 || axis >= int(m_axes.size()) || mode != operationMode())
        return false;
    Guard guard(*m_axes[size_t(axis)]->lock);
    setState(axis, 1);
    return true;
}

bool AATTask::taskStopTask(int axis)
{
    if (axis < 0 || axis >= int(m_axes.size()))
        return false;
    S_AATAxisV2 &a = *m_axes[size_t(axis)];
    Guard guard(*a.lock);
    // Cleared before the writes, so a request checked from now on is refused and does not start
    // the drive again while it is being stopped.
    a.startStampNs = 0;
    CommuNode *node = commuNode().data();
    RegisterCell *command = node ? node->getRegisterCell(quint8(axis), RegArea_Op, kOpCommand) : nullptr;
    RegisterCell *mode = node ? node->getRegisterCell(quint8(axis), RegArea_Op, kOpMode) : nullptr;
    // Command 0, then mode 0, repeated until the drive confirms them: idle only then.
    if (command && mode && endWith({PhaseStep{{command, 0u}}, PhaseStep{{mode, 0u}}}, nullptr, kStopWaitMs))
        setState(axis, 0);
    return false;
}

bool AATTask::fresh(int axis, const QMsgSchedule::ServiceContext &context)
{
    // Loaded once, so both comparisons see the same value even if a stop clears it in between.
    // With a start at 2000, a request stamped 1900 is refused and one stamped 2000 is accepted,
    // provided the state is 1.
    const std::int64_t started = m_axes[size_t(axis)]->startStampNs.load();
    return started != 0 && context.requestStamp >= started && getState(axis) == 1;
}

void AATTask::respond(int axis, const std::shared_ptr<QMsgSchedule::ServiceContext> &context, const QString &text)
{
    if (const auto &service = m_handles[size_t(axis)].setService)
        service->response(context, text);
}

void AATTask::onSrvAATSet(int axis, std::shared_ptr<QMsgSchedule::ServiceContext> context,
                          std::shared_ptr<const Srv_AAT_Set> request)
{
    if (!context || !request || axis < 0 || axis >= int(m_axes.size()))
        return;
    if (!fresh(axis, *context)) {
        // Refused before the first register write and without a response; state -1 sets it apart
        // from the finished requests, which get 2.
        context->state = -1;
        return;
    }
    if (request->command != 1) {
        // A stop gives the axis back: command 0, then mode 0. The page learns how the run
        // ended from the monitor stream: the drive's answer to the stop goes out before the
        // mode is left.
        write(axis, RegArea_Op, kOpCommand, 0);
        QThread::msleep(kStopRequestWaitMs);
        publishMonitor(axis);
        // Held from here on, so that the periodic publish does not replace the final message with
        // values read after the mode was left. An accepted start request or a new task start lifts
        // it.
        m_axes[size_t(axis)]->monitorHeld.store(true);
        write(axis, RegArea_Op, kOpMode, 0);
        respond(axis, context, tr(""));
        context->state = 2;
        return;
    }
    QList<QPair<QPair<int, int>, int>> settings = {
        {{RegArea_Op, kOpInertia}, int(request->inertiaEstimate)},
        {{RegArea_Op, kOpTuningMode}, int(request->tuningMode)},
        {{RegArea_Op, kOpMechanism}, int(request->mechanism)}};
    // The travel distance matters only when the drive moves the motor itself; with a host
    // controller the motion comes from there, so the register is left alone.
    if (m_mode == 0)
        settings.append({{RegArea_Pn, kPnDistance}, int(request->moveDistance)});
    settings.append({{{RegArea_Pn, kPnGainSave}, request->gainSavePercent},
                     {{RegArea_Pn, kPnGainLevel}, request->gainLevel},
                     {{RegArea_Pn, kPnInertiaLevel}, request->inertiaLevel},
                     {{RegArea_Pn, kPnPositioningLevel}, request->positioningLevel}});
    bool ok = true;
    // The write stands before the && so that it runs even after an earlier failure; swapped, the
    // first failure would skip the remaining settings.
    for (const auto &s : settings)
        ok = write(axis, s.first.first, s.first.second, s.second) && ok;
    // The mode has not been entered at this point, so there is nothing to undo in the drive.
    if (!ok) {
        respond(axis, context, tr("配置失败!"));
        context->state = 2;
        return;
    }
    const bool entered = write(axis, RegArea_Op, kOpMode, int(operationMode()));
    // Gives the drive 100 ms between the mode write and the start write.
    QThread::msleep(kEnterWaitMs);
    const bool started = write(axis, RegArea_Op, kOpStart, 1);
    if (entered && started) {
        // Done, without a text, once the drive took the start: a time-out counted from the
        // request would call a start whose writes were answered late "指令超时!" while the drive
        // tunes.
        m_axes[size_t(axis)]->monitorHeld.store(false);
        context->state = 2;
        return;
    }
    // A failed entry leaves no mode behind.
    write(axis, RegArea_Op, kOpCommand, 0);
    // Same order as in a stop, command first and then mode. The failure text goes out after both
    // writes, so the page does not hear of it before the clean-up was tried.
    write(axis, RegArea_Op, kOpMode, 0);
    respond(axis, context, tr("任务进入失败!"));
    context->state = 2;
}

} // namespace V2
