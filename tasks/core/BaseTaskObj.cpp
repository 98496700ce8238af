#include "tasks/core/BaseTaskObj.h"

#include "devicelib/master/FrameScope.h"
#include "devicelib/nodes/CommuNode.h"
#include "tasks/core/TaskManager.h"

#include <chrono>
#include <thread>

namespace {
constexpr std::chrono::milliseconds kTakeWait(10);
}

BaseTaskObj::BaseTaskObj(const TaskContext &context, int taskId, int periodMs)
    : ZKTW::IDevice(context.deviceIndex, context.app), m_context(context), m_taskId(taskId), m_period(periodMs)
{
    qRegisterMetaType<S_TaskMsg>("S_TaskMsg");
    m_axisCount = m_context.manager ? m_context.manager->axisCount() : 0;
    for (int axis = -1; axis < m_axisCount; ++axis) {
        auto e = std::make_unique<AxisEntry>();
        m_fixed.push_back(e.get());
        m_entries.emplace(axis, std::move(e));
    }
}

BaseTaskObj::~BaseTaskObj() = default;

QPointer<CommuNode> BaseTaskObj::commuNode() const
{
    return m_context.manager ? m_context.manager->commuNode() : QPointer<CommuNode>();
}

ServoModel *BaseTaskObj::servoModel() const
{
    return m_context.manager ? m_context.manager->servoModel() : nullptr;
}

BaseTaskObj::Lock BaseTaskObj::tryLockQueues()
{
    // Polled rather than a timed mutex, whose timed wait the thread checker cannot follow.
    const auto until = std::chrono::steady_clock::now() + kTakeWait;
    Lock lock(m_mutex, std::try_to_lock);
    while (!lock.owns_lock() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        lock.try_lock();
    }
    return lock;
}

BaseTaskObj::AxisEntry &BaseTaskObj::lockedEntry(int axis)
{
    if (axis >= -1 && axis + 1 < int(m_fixed.size()))
        return *m_fixed[size_t(axis + 1)];
    auto it = m_entries.find(axis);
    if (it == m_entries.end())
        it = m_entries.emplace(axis, std::make_unique<AxisEntry>()).first;
    return *it->second;
}

BaseTaskObj::AxisEntry &BaseTaskObj::stateEntry(int axis)
{
    if (axis >= -1 && axis + 1 < int(m_fixed.size()))
        return *m_fixed[size_t(axis + 1)];
    // Entries are never removed, so the reference stays valid after unlocking.
    std::lock_guard<std::mutex> lock(m_mutex);
    return lockedEntry(axis);
}

void BaseTaskObj::pushCommand(int axis, int type, const QVariant &value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    lockedEntry(axis).commands.append(S_TaskMsg(type, value));
}

QList<S_TaskMsg> BaseTaskObj::takeResults(int axis)
{
    Lock lock = tryLockQueues();
    if (!lock.owns_lock())
        return {};
    QList<S_TaskMsg> out;
    out.swap(lockedEntry(axis).results);
    return out;
}

int BaseTaskObj::getState(int axis)
{
    Lock lock = tryLockQueues();
    if (!lock.owns_lock())
        return -1;
    return lockedEntry(axis).state.load();
}

QString BaseTaskObj::startTask(int axis)
{
    return m_context.manager ? m_context.manager->startTask(axis, m_taskId) : QStringLiteral("unknown error!");
}

QString BaseTaskObj::stopTask(int axis)
{
    return m_context.manager ? m_context.manager->stopTask(axis, m_taskId) : QStringLiteral("unknown error!");
}

S_TaskMsg BaseTaskObj::takeCommand(int axis)
{
    Lock lock = tryLockQueues();
    if (!lock.owns_lock())
        return S_TaskMsg();
    QList<S_TaskMsg> &q = lockedEntry(axis).commands;
    return q.isEmpty() ? S_TaskMsg() : q.takeFirst();
}

QList<S_TaskMsg> BaseTaskObj::takeAllCommands(int axis)
{
    Lock lock = tryLockQueues();
    if (!lock.owns_lock())
        return {};
    QList<S_TaskMsg> out;
    out.swap(lockedEntry(axis).commands);
    return out;
}

void BaseTaskObj::clearCommands(int axis)
{
    Lock lock = tryLockQueues();
    if (lock.owns_lock())
        lockedEntry(axis).commands.clear();
}

void BaseTaskObj::discardCommands(int axis)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    lockedEntry(axis).commands.clear();
}

void BaseTaskObj::pushResult(int axis, int type, const QVariant &value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    lockedEntry(axis).results.append(S_TaskMsg(type, value));
}

void BaseTaskObj::setState(int axis, int state, int *outState)
{
    // A run step still going after its run was asked to end gets its frames refused; what it
    // concludes from that (a failed read, a lost drive) is no state of the drive. The end step
    // that follows sets the state, from what the task showed when the stop came.
    if (FrameScope::current().hasEnded())
        return;
    if (outState)
        *outState = state;
    // Stored before the announcement, so a receiver reading the state sees the new one.
    const int previous = stateEntry(axis).state.exchange(state);
    if (previous != state || state == 0)
        emit signal_stateChanged(axis, m_taskId, state);
}

void BaseTaskObj::slot_appTimeout(int ms)
{
    Q_UNUSED(ms)
}
