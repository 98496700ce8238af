// CommuNode: trace configuration and trace-buffer reads.
#include "devicelib/nodes/CommuNode.h"

#include "devicelib/master/DriverMaster.h"
#include "devicelib/master/WaitedRequest.h"
#include "devicelib/records/S_TraceOriData.h"
#include "devicelib/records/S_TraceSetting.h"
#include "devicelib/records/TraceFormat.h"
#include "devicelib/registers/RegValueFormat.h"
#include "devicelib/registers/RegisterCell.h"

#include <QDebug>

#include <algorithm>
#include <chrono>

namespace {

constexpr int TraceChannels = 16;
// A trace read: each frame's own answer limit, and how long its answers may take after its
// latest frame went on the link.
constexpr uint16_t TraceFrameMs = 1000;
constexpr qint64 TraceAnswersMs = 100;
// How long a trace read waits for its first frame to go on the link. Behind a frame whose
// answer was lost the link is free again after that frame's answer limit and the grace the
// driver then gives a late answer (at most as long again); the rest is for a host held back.
constexpr uint16_t TraceLinkWaitMs = 3 * TraceFrameMs;

// Decodes a trigger word read back from the drive; false leaves the trigger unchanged.
bool decodeTrigger(quint32 word, qint32 levelValue, qint32 &condition, qint16 &valCh, qint16 &ioCh, qint32 &level)
{
    if (!TraceFormat::decodeTriggerWord(word, condition, valCh, ioCh))
        return false;
    level = ioCh >= 0 ? 0 : levelValue;
    return true;
}

qint32 signedDriveValue(const RegisterCell *cell)
{
    const quint32 raw = cell->getRegValue(0);
    const S_RegDef &def = cell->regDef();
    if (def.WithSign() && def.DataLength() == 2)
        return qint32(FunLoadInt(raw & 0xFFFF, 16));
    return qint32(raw);
}

} // namespace

S_TraceRegCells CommuNode::refreshTraceCells()
{
    std::lock_guard<std::mutex> lock(traceLock);
    QPointer<ServoModel> m = model();
    if (m)
        traceCells = m->getTraceRegCells();
    return traceCells;
}

bool CommuNode::writeTraceConfigBlock(const S_TraceSetting &s)
{
    if (!model())
        return false;
    const S_TraceRegCells cells = refreshTraceCells();
    bool ok = true;

    const qint16 *tables[] = {s.ValChAxis, s.ValChIndex, s.IoChAxis, s.IoChIndex};
    RegisterCell *tableCells[] = {cells.op0120, cells.op0130, cells.op0140, cells.op0150};
    for (int t = 0; t < 4; ++t) {
        if (!tableCells[t]) {
            ok = false;
            continue;
        }
        QList<uint32_t> values;
        for (int i = 0; i < TraceChannels; ++i)
            values.append(quint16(tables[t][i]));
        ok = WriteOneParmBlock(tableCells[t]->getVirtualAddr(false), values, 2, CommuIF::DFPriority_Normal, 5000) && ok;
    }

    const quint32 mode = TraceFormat::formatCode(s);
    const quint32 preTrigger = TraceFormat::preTriggerSamples(s);

    const QList<QPair<RegisterCell *, uint32_t>> writes = {
        {cells.op0100, quint16(s.TrcChNum)},
        {cells.op0101, mode},
        {cells.op0103, quint16(s.SampMultiple)},
        {cells.op010A, quint16(s.TrcBuffSize)},
        {cells.op0200, preTrigger},
        {cells.op0208, quint32(s.MultiTrigMode) & 0xFFFF},
        {cells.op0201, TraceFormat::triggerWord(s.TrigCondA, s.TrigValChA, s.TrigIoChA)},
        {cells.op0202, quint32(s.TrigLevelA)},
        {cells.op0209, TraceFormat::triggerWord(s.TrigCondB, s.TrigValChB, s.TrigIoChB)},
        {cells.op020A, quint32(s.TrigLevelB)},
    };
    for (const auto &w : writes) {
        if (!w.first) {
            ok = false;
            continue;
        }
        ok = WriteRegCellListBlock({w}, false, CommuIF::DFPriority_Normal, 5000) && ok;
    }
    return ok;
}

bool CommuNode::readTraceConfigBlock(S_TraceSetting &s)
{
    if (!model())
        return false;
    const S_TraceRegCells c = refreshTraceCells();
    RegisterCell *const scalars[] = {c.op0100, c.op0101, c.op0103, c.op010A, c.op0200,
                                     c.op0208, c.op0201, c.op0202, c.op0209, c.op020A};
    QList<RegisterCell *> list;
    bool complete = true;
    for (RegisterCell *cell : scalars) {
        if (cell)
            list.append(cell);
        else
            complete = false;
    }
    bool ok = ReadRegCellListBlock(list, false, CommuIF::DFPriority_Normal, 5000) && complete;
    if (ok) {
        s.TrcChNum = qint16(c.op0100->getRegValue(0));
        TraceFormat::applyFormatCode(c.op0101->getRegValue(0), s);
        s.SampMultiple = qint16(c.op0103->getRegValue(0));
        s.TrcBuffSize = qint16(c.op010A->getRegValue(0));
        s.MultiTrigMode = qint32(c.op0208->getRegValue(0));
        s.PreTrigPercent = TraceFormat::preTriggerPercent(c.op0200->getRegValue(0), s.samplesPerSlot());
        if (!decodeTrigger(c.op0201->getRegValue(0), signedDriveValue(c.op0202), s.TrigCondA, s.TrigValChA,
                           s.TrigIoChA, s.TrigLevelA))
            qDebug() << "CommuNode::readTraceConfigBlock" << "???";
        if (!decodeTrigger(c.op0209->getRegValue(0), signedDriveValue(c.op020A), s.TrigCondB, s.TrigValChB,
                           s.TrigIoChB, s.TrigLevelB))
            qDebug() << "CommuNode::readTraceConfigBlock" << "???";
    }

    qint16 *tables[] = {s.ValChAxis, s.ValChIndex, s.IoChAxis, s.IoChIndex};
    RegisterCell *tableCells[] = {c.op0120, c.op0130, c.op0140, c.op0150};
    for (int t = 0; t < 4; ++t) {
        if (!tableCells[t]) {
            ok = false;
            continue;
        }
        QList<uint32_t> values;
        ok = ReadOneParmBlock(values, tableCells[t]->getVirtualAddr(false), 2, TraceChannels,
                              CommuIF::DFPriority_Normal, 5000) && ok;
        if (ok) {
            for (int i = 0; i < TraceChannels; ++i)
                tables[t][i] = qint16(values.value(i));
        }
    }
    return ok;
}

QDeadlineTimer CommuNode::traceAnswersDue(const QList<std::shared_ptr<WaitedRequest>> &requests,
                                          QDeadlineTimer linkDeadline) const
{
    // The frames go on the link in the order they were posted; the latest mark counts.
    qint64 sentNs = -1;
    for (const std::shared_ptr<WaitedRequest> &request : requests) {
        const QSharedPointer<RegTaskFuture> future = request->future();
        const DataFramePtr frame = future ? future->frames().value(0) : DataFramePtr();
        const qint64 at = frame ? frame->sentAtNs() : -1;
        sentNs = std::max(sentNs, at);
    }
    if (sentNs >= 0) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point due = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::nanoseconds(sentNs)))
                                      + std::chrono::milliseconds(TraceAnswersMs);
        return limited(QDeadlineTimer(due, Qt::PreciseTimer));
    }
    // Nothing sent yet: looked at again within the answers' own time, so that a frame sent
    // meanwhile still gets all of it.
    return limited(std::min(QDeadlineTimer(TraceAnswersMs, Qt::PreciseTimer), linkDeadline));
}

bool CommuNode::readTraceChannelData(const S_TraceSetting &s, int start, int count, double *timeBase,
                                     S_TraceOriData *out)
{
    if (count < 1)
        return true;
    const int channels = s.TrcChNum;
    if (channels < 1 || channels > TraceChannels || (s.DataLength != 1 && s.DataLength != 2) || !timeBase || !out) {
        qDebug() << "CommuNode::readTraceChannelData" << "error!";
        return false;
    }
    const int ringSize = quint16(s.TrcBuffSize);
    QVector<QPair<int, int>> frames;
    for (int j = 0; j < channels; ++j)
        frames.append({start + j * ringSize, count});
    QList<QList<quint32>> words;
    if (!readTraceFrames(s, frames, &words))
        return false;
    if (!TraceFormat::decodeSpan(s, words, timeBase, out)) {
        qDebug() << "CommuNode::readTraceChannelData" << "error!";
        return false;
    }
    return true;
}

bool CommuNode::readTraceRing(const S_TraceSetting &s, int start, int count, double *timeBase, S_TraceOriData *out)
{
    const int ringSize = quint16(s.TrcBuffSize);
    const int tail = ringSize - start;
    if (count <= tail || start < 0 || tail < 1 || count > ringSize)
        return readTraceChannelData(s, start, count, timeBase, out);
    if (!timeBase || !out) {
        qDebug() << "CommuNode::readTraceChannelData" << "error!";
        return false;
    }
    QList<QList<quint32>> words;
    if (!readTraceWords(s, 0, s.TrcChNum, start, count, &words))
        return false;
    if (!TraceFormat::decodeSpan(s, words, timeBase, out)) {
        qDebug() << "CommuNode::readTraceChannelData" << "error!";
        return false;
    }
    return true;
}

bool CommuNode::readTraceWords(const S_TraceSetting &s, int firstSlot, int slotCount, int start, int count,
                               QList<QList<quint32>> *words)
{
    const int ringSize = quint16(s.TrcBuffSize);
    const int channels = s.TrcChNum;
    if (!words || channels < 1 || channels > TraceChannels || (s.DataLength != 1 && s.DataLength != 2)
        || firstSlot < 0 || slotCount < 1 || firstSlot + slotCount > channels || start < 0 || start >= ringSize
        || count < 1 || count > ringSize) {
        qDebug() << "CommuNode::readTraceChannelData" << "error!";
        return false;
    }
    const int tail = std::min(count, ringSize - start);
    const int head = count - tail;
    // The trace area holds the slots' rings one after the other: slot j's tail runs on into
    // slot j + 1's head, so one frame reads both. The first slot's head, the newest words,
    // goes first: the frames holding the oldest words come last, right before the pointer
    // read that bounds them.
    QVector<QPair<int, int>> frames;
    if (head > 0)
        frames.append({firstSlot * ringSize, head});
    for (int j = firstSlot; j < firstSlot + slotCount; ++j)
        frames.append({start + j * ringSize, head > 0 && j + 1 < firstSlot + slotCount ? count : tail});
    QList<QList<quint32>> parts;
    if (!readTraceFrames(s, frames, &parts))
        return false;
    words->clear();
    if (head == 0) {
        *words = parts;
        return true;
    }
    for (int k = 0; k < slotCount; ++k) {
        const QList<quint32> &own = parts.at(k + 1);
        const QList<quint32> &before = parts.at(k);
        words->append(own.mid(0, tail) + before.mid(k == 0 ? 0 : tail, head));
    }
    return true;
}

bool CommuNode::readTraceFrames(const S_TraceSetting &s, const QVector<QPair<int, int>> &frames,
                                QList<QList<quint32>> *words)
{
    Q_UNUSED(s)
    refreshTraceCells();
    // The frames reach the master's thread in one hop, without holding this thread once per
    // frame.
    QList<std::shared_ptr<WaitedRequest>> requests;
    QUuid own;
    const QPointer<DriverMaster> m = master;
    if (linkUsable() && m) {
        DriverMaster *dm = m.data();
        own = getUuid();
        const AnswerRoute route{this, true};
        std::vector<DriverMaster::WaitedCall> calls;
        for (const QPair<int, int> &frame : frames) {
            const VirtualAddrCell addr(0, RegArea_Trace, frame.first);
            const int count = frame.second;
            auto request = std::make_shared<WaitedRequest>();
            calls.push_back({request, [dm, id = own, route, addr, count] {
                                 return dm->iReadConRegister42(id, addr, 2, uint16_t(count),
                                                               CommuIF::DFPriority_High, TraceFrameMs, route);
                             }});
            requests.append(request);
        }
        dm->postWaited("ReadConRegister42", std::move(calls));
    }
    // The link answers the channels in the order they were posted: this thread sleeps until
    // the last one is in and wakes once per span, not once per channel. The answers are due
    // 100 ms after the latest frame went on the link: until the first went nothing was asked of
    // the drive, and a read that ran out of time before it was sent (its host held back, the link
    // still busy with a frame an earlier attempt gave up) would be no attempt at all; while its
    // frames keep going out the link is answering, and a host slow to send the next one has not
    // lost an answer.
    // A stop phase's limit, set before or while it waits, ends the wait at the limit.
    const QDeadlineTimer linkDeadline(TraceLinkWaitMs, Qt::PreciseTimer);
    QDeadlineTimer deadline = traceAnswersDue(requests, linkDeadline);
    if (!requests.isEmpty()) {
        while (!requests.last()->wait(deadline)) {
            const QDeadlineTimer due = traceAnswersDue(requests, linkDeadline);
            if (!(deadline < due) || waitLimitPassed())
                break;
            deadline = due;
        }
    }
    QList<QSharedPointer<RegTaskFuture>> parts;
    for (const std::shared_ptr<WaitedRequest> &request : qAsConst(requests)) {
        // A request not taken up by the deadline is never sent.
        const QSharedPointer<RegTaskFuture> part = awaitSent(request, deadline);
        if (part)
            parts.append(part);
    }
    RegTaskFuture future(parts);
    // The answers are handed on here rather than through the node's thread.
    const QList<DataFramePtr> sent = future.frames();
    const bool waited = parts.size() == frames.size()
                        && future.WaitFinished(int(std::max<qint64>(0, deadline.remainingTime())), 0,
                                               [&](int index, const S_RegResult &rs) {
                                                   if (const DataFramePtr frame = sent.value(index))
                                                       applyOwnAnswer(own, rs, frame);
                                               });
    if (!waited) {
        // The rest of this batch would hold the link at high priority while the caller's next
        // attempt waits behind it: it is not sent.
        future.withdrawUnsent();
    }
    handOverUnapplied(own, sent);
    if (!waited) {
        qDebug() << "CommuNode::readTraceChannelData" << "failed";
        return false;
    }
    const QList<S_RegResult> results = future.getResultList();
    if (results.size() != frames.size()) {
        qDebug() << "CommuNode::readTraceChannelData" << "error!";
        return false;
    }
    words->clear();
    for (int k = 0; k < results.size(); ++k) {
        const S_RegResult &rs = results.at(k);
        // A refused frame carries no words; when every frame is refused nothing was read and
        // the time base must not move on.
        if (!rs.ok() || rs.valueList.size() != frames.at(k).second) {
            qDebug() << "CommuNode::readTraceChannelData" << "error!";
            return false;
        }
        words->append(rs.valueList);
    }
    return true;
}
