/*
 * Turns elapsed time and queued requests into read frames for the drive. Each run step advances
 * two accumulators and, under the mutex, collects the fast lists, a batch of queued reads and the
 * full list when due; it then releases the mutex and hands them to the communication node. Windows
 * feed the queue and the set of fast axes through the slots, and a link that comes online queues
 * the visible Pn parameters. The per-axis lists must exist before that, so the constructor builds
 * them.
 */
#include "tasks/monitor/WatchTask.h"

#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/CommuState.h"
#include "devicelib/registers/RegisterCell.h"
#include "devicelib/registers/ServoModel.h"
#include "tasks/core/TaskManager.h"

#include <QDebug>

#include <algorithm>

namespace {

constexpr int kPeriodMs = 500;
constexpr int kStatusLimitMs = 1000;
// Compared with > where the status limit uses >=. At 500 ms steps the status falls due on every
// second step, the full list on every fifth: 2000 is not yet enough, 2500 is. The first full list
// comes after four steps, as its accumulator starts at 250.
constexpr int kFullListLimitMs = 2000;
constexpr int kReadsPerStatusCycle = 150;
constexpr int kStatusWaitMs = 500;
constexpr int kQueuedWaitMs = 5000;

quint64 pendingKey(int axis, int area, quint32 index)
{
    // Axis from bit 48, area in bits 32 to 47, index below, so the parts cannot overlap: axis 1,
    // area 2, index 3 gives 0x0001000200000003. The unsigned casts keep a negative value from
    // spreading its sign bits over the other parts.
    return (quint64(quint8(axis)) << 48) | (quint64(quint16(area)) << 32) | index;
}

} // namespace

const QList<int> &WatchTask::fullListIndexes()
{
    static const QList<int> indexes{0,   1,   2,    3,    5,    6,    7,    8,    9,    11,
                                    12,  13,  14,   16,   18,   20,   22,   272,  288,  304,
                                    1290, 1308, 1280, 1322, 2101, 2111, 2121, 2131, 2151, 320};
    return indexes;
}

const QList<int> &WatchTask::fastListIndexes()
{
    static const QList<int> indexes{3, 5, 16};
    return indexes;
}

WatchTask::WatchTask(const TaskContext &context) : BaseTaskObj(context, Task_Monitor, kPeriodMs)
{
    InitAxisKvx();
    if (CommuNode *node = commuNode().data())
        connect(node, &CommuNode::signal_commuStateChanged, this, &WatchTask::onLinkState);
}

WatchTask::~WatchTask()
{
    qDebug() << "WatchTask::~WatchTask";
}

bool WatchTask::InitAxisKvx()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_fullList.clear();
    m_fastLists.clear();
    for (int axis = 0; axis < axisCount(); ++axis) {
        for (int index : fullListIndexes())
            m_fullList.append(VirtualAddrCell(quint8(axis), RegArea_Mon, index, 0));
        QList<VirtualAddrCell> fast;
        for (int index : fastListIndexes())
            fast.append(VirtualAddrCell(quint8(axis), RegArea_Mon, index, 0));
        // Appended in axis order, so the position in m_fastLists is the axis number the run step
        // looks up.
        m_fastLists.append(fast);
    }
    return true;
}

void WatchTask::onLinkState(int commuState)
{
    if (commuState != CommuState_Online)
        return;
    QList<int> axes;
    for (int axis = 0; axis < axisCount(); ++axis)
        axes.append(axis);
    const QList<quint32> indexes = manager() ? manager()->visiblePnIndexes() : QList<quint32>();
    // Called without m_lock held: slot_readParam takes it itself and std::mutex is not recursive.
    // Without a manager the index list is empty and nothing is queued.
    slot_readParam(RegArea_Pn, axes, indexes);
}

void WatchTask::slot_readParam(int area, const QList<int> &axisList, const QList<quint32> &indexList)
{
    ServoModel *model = servoModel();
    if (!model)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    for (quint32 index : indexList) {
        for (int axis : axisList) {
            if (axis < 0)
                continue;
            RegisterCell *cell = model->getRegisterCell(quint8(axis), area, index);
            if (!cell || (cell->regDef().AxisCommon() && axis != 0))
                continue;
            if (!m_pendingKeys.contains(pendingKey(axis, area, index))) {
                m_pendingKeys.insert(pendingKey(axis, area, index));
                m_pending.append(VirtualAddrCell(quint8(axis), area, int(index), 0));
            }
        }
    }
}

void WatchTask::slot_feedbackHightFreq(int axisNum, bool isOpen)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The run step indexes the fast lists by these axes.
    if (axisNum < 0 || axisNum >= m_fastLists.size())
        return;
    if (isOpen) {
        // One entry per axis, however often it is opened: a second one would double its reads and
        // survive the single removeOne on closing.
        if (!m_highRateAxes.contains(axisNum))
            m_highRateAxes.append(axisNum);
        // The thread may be sleeping through steps that had nothing to read.
        emit signal_workAhead();
    } else {
        m_highRateAxes.removeOne(axisNum);
    }
}

int WatchTask::pendingCount()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pending.size();
}

QList<int> WatchTask::highRateAxes()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_highRateAxes;
}

int WatchTask::quietStepsAhead()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_highRateAxes.isEmpty())
        return 0;
    // At least 1, because the loop below advances by p and would not end with 0.
    const int p = std::max(1, period());
    // The same tests as the run step's, a step further each time.
    int quiet = 0;
    // With both accumulators at 0 and p = 500, the step at 500 ms is quiet and the one at 1000 ms
    // reads the status, so the answer is 1. With the status accumulator already at 500 the very
    // next step is due and the answer is 0.
    for (int ahead = p; m_statusElapsed + ahead < kStatusLimitMs && m_fullElapsed + ahead <= kFullListLimitMs;
         ahead += p)
        ++quiet;
    return quiet;
}

bool WatchTask::taskRunTask(int axis, int periodMs)
{
    Q_UNUSED(axis)
    CommuNode *node = commuNode().data();

    // What this step sends is taken under the lock and sent after it: the node takes its own
    // lock and calls back into this task on link changes, so holding both would invert them.
    QList<VirtualAddrCell> fast;
    QList<VirtualAddrCell> queued;
    QList<VirtualAddrCell> full;
    bool statusDue = false;
    bool fullDue = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (int a : qAsConst(m_highRateAxes))
            fast += m_fastLists.at(a);

        m_statusElapsed += periodMs;
        m_fullElapsed += periodMs;

        if (m_statusElapsed >= kStatusLimitMs) {
            m_statusElapsed = 0;
            statusDue = true;
            // Oldest first and capped: 400 waiting reads leave as 150, 150 and 100 over three
            // status cycles.
            for (int n = 0; n < kReadsPerStatusCycle && !m_pending.isEmpty(); ++n) {
                const VirtualAddrCell read = m_pending.takeFirst();
                // The key goes as the read is taken, so the same register can be queued again
                // while this read is under way.
                m_pendingKeys.remove(pendingKey(read.axis, read.area, quint32(read.index)));
                queued.append(read);
            }
        }
        if (m_fullElapsed > kFullListLimitMs) {
            m_fullElapsed = 0;
            fullDue = true;
            full = m_fullList;
        }
    }
    if (!node)
        return false;

    if (!fast.isEmpty())
        node->ReadParamList(fast);
    // The status of every axis in one listed read: every frame wakes the link's threads on its
    // way, so four axes cost one frame a second, not four.
    if (statusDue) {
        QList<VirtualAddrCell> status;
        for (int a = 0; a < axisCount(); ++a)
            status.append(VirtualAddrCell(quint8(a), RegArea_Mon, kServoStatusIndex, 0));
        node->ReadParamList(status, CommuIF::DFPriority_High, kStatusWaitMs);
    }
    // One frame per queued register, the batch handed over at once.
    if (!queued.isEmpty())
        node->ReadEachParam(queued, CommuIF::DFPriority_Low, kQueuedWaitMs);
    if (fullDue)
        node->ReadParamList(full);
    return false;
}
