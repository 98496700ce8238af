#include "oscilloscope/trace/TraceTask.h"

#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/DriveTaskTable.h"
#include "devicelib/records/TraceFormat.h"
#include "devicelib/registers/RegisterCell.h"

#include <QDebug>

#include <algorithm>

namespace {
constexpr quint32 kModeContinuous = 0x200A;
constexpr int kReadAttempts = 3;
// How old the pointer read after a step's spans may be to start the next step.
constexpr qint64 kFreshPointerMs = 2;
// Slots read between two write-pointer reads at most.
constexpr int kGroupSlots = 8;
} // namespace

TraceTask::TraceTask(const TaskContext &context)
    : TraceTaskBase(context, Task_ContinuousTrace, kModeContinuous, "TraceTask")
{
}

void TraceTask::resetProgress()
{
    m_step = 0;
    m_samplesPerSlot = 0;
    m_writePtr = 0;
    m_passes = 0;
    m_passTotal = 0;
    m_readPtr = 0;
    m_samples = 0;
    m_timeBase = 0;
    m_batch.clear();
    m_batchFirst = 0;
    for (QList<quint32> &pending : m_pending)
        pending.clear();
    std::fill(std::begin(m_slotRead), std::end(m_slotRead), 0);
    m_givenUp.clear();
    m_pointerRead.invalidate();
    m_samplesPerSlot = quint16(m_setting.samplesPerSlot());
    m_step = m_setting.sampleStepMs();
}

TraceTask::Progress TraceTask::progress()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return Progress{m_writePtr, m_passes, m_passTotal, m_readPtr, m_timeBase, m_step, m_samplesPerSlot};
}

bool TraceTask::taskStartTask(int axis)
{
    Q_UNUSED(axis)
    if (getState(-1) == 0 && !configureDrive()) {
        setState(-1, 0);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        resetProgress();
    }
    setState(-1, 5);
    qDebug() << "Task_ContiTrace start!";
    std::lock_guard<std::mutex> lock(m_lock);
    readRegister(m_cells.op0205, nullptr);
    return true;
}

bool TraceTask::taskStopTask(int axis)
{
    Q_UNUSED(axis)
    if (getState(-1) > 0)
        stopDrive();
    return true;
}

bool TraceTask::taskRunTask(int axis, int periodMs)
{
    Q_UNUSED(axis)
    if (getState(-1) <= 0)
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    // A step that follows right on the last one's spans, with the writer already ahead of
    // them, starts from the pointer read after them: one request less while behind.
    const bool fresh =
        m_pointerRead.isValid() && m_pointerRead.elapsed() < kFreshPointerMs && writerSample() > m_samples;
    m_pointerRead.invalidate();
    if (!fresh && !readWritePointer())
        return false;
    // Nothing new when the writer stands where the reads of every slot stand.
    const int dataLength = std::max(1, int(m_setting.DataLength));
    const int slotCount = std::min(16, std::max(1, int(m_setting.TrcChNum)));
    bool unread = m_samplesPerSlot == 0;
    for (int k = 0; k < slotCount && !unread; ++k)
        unread = m_writePtr != quint16((m_slotRead[k] % m_samplesPerSlot) * dataLength);
    if (!unread)
        return false;

    const int frameSamples = quint16(m_setting.MaxFrameLen) / dataLength;
    if (m_samplesPerSlot == 0 || frameSamples < 1) {
        // No span can be read (no frame length or ring): the reader would never move.
        qDebug() << "TraceTask::taskRunTask" << "empty span!";
        setState(-1, 0);
        return false;
    }
    // The drive's time stamp, in samples since the start: this period reads up to it.
    const qint64 stamp = writerSample();
    if (stamp <= m_samples)
        return false; // a lone word of a 32-bit sample, or a pointer behind the reader
    // The time the reads reach, were the reader not behind the writer by more than the ring.
    resync(stamp, m_samples + stamp - std::max(m_samples, std::min(stamp, firstReadable())));

    // The slots are read in groups, each up to the newest pointer, which the reads before it
    // ended with: a group's words are asked for one group's reads after the writer position
    // they start from, not a whole pass of all slots. A period of half the ring or more leaves
    // the words old when a step begins: the slots are read in up to four groups then, of two
    // slots at least, so that a span across the ring's end still takes one frame per slot
    // and one more per group.
    const double ringMs = double(m_samplesPerSlot) * m_step;
    const int groupSlots = periodMs >= ringMs / 2 ? std::max(2, (slotCount + 3) / 4) : kGroupSlots;
    for (int first = 0; first < slotCount; first += groupSlots) {
        const int end = std::min(slotCount, first + groupSlots);
        const qint64 target = writerSample();
        // Slots of a group that the reads left at different places (the groups were cut
        // otherwise) each read from their own; from then on they read together.
        for (int a = first; a < end;) {
            int b = a + 1;
            while (b < end && m_slotRead[b] == m_slotRead[a])
                ++b;
            if (!readSlots(a, b - a, target))
                return false;
            a = b;
        }
    }
    if (!decodeRead(slotCount)) {
        qDebug() << "TraceTask::taskRunTask" << "error!";
        setState(-1, 0);
        return false;
    }
    handOverBatch();
    m_batchFirst = m_samples;
    return true;
}

bool TraceTask::readSlots(int first, int count, qint64 target)
{
    const int dataLength = std::max(1, int(m_setting.DataLength));
    const int frameSamples = quint16(m_setting.MaxFrameLen) / dataLength;
    qint64 readTo = m_slotRead[first];
    // Each span is read once, oldest first, in one frame per slot (a span across the ring's
    // end included), and is bounded by a pointer read right after it: only what the writer
    // may have reached before that read is given up.
    while (readTo < target) {
        // Samples the writer has certainly come round to are skipped, not read.
        skipTo(first, count, readTo, std::min(target, firstReadable()));
        if (readTo >= target)
            break;
        const qint64 from = readTo;
        const int n = int(std::min<qint64>(target - from, frameSamples));
        const int start = int(from % m_samplesPerSlot) * dataLength;
        QList<QList<quint32>> words;
        bool read = false;
        CommuNode *node = commuNode().data();
        for (int attempt = 0; attempt < kReadAttempts && !read; ++attempt)
            read = node && node->readTraceWords(m_setting, first, count, start, n * dataLength, &words);
        if (!read) {
            qDebug() << "Failed to read data three times!";
            setState(-1, 0);
            return false;
        }
        for (int k = 0; k < count; ++k)
            m_pending[first + k] += words.at(k);
        readTo += n;
        dropOverwritten(from, readTo);
    }
    for (int k = first; k < first + count; ++k)
        m_slotRead[k] = readTo;
    return true;
}

void TraceTask::skipTo(int first, int count, qint64 &readTo, qint64 to)
{
    if (to <= readTo)
        return;
    // Zero words stand for the samples until the batch is decoded, then count as lost.
    const int words = int(to - readTo) * std::max(1, int(m_setting.DataLength));
    for (int k = first; k < first + count; ++k) {
        QList<quint32> &pending = m_pending[k];
        pending.reserve(pending.size() + words);
        for (int i = 0; i < words; ++i)
            pending.append(0u);
    }
    giveUp(readTo, to);
    readTo = to;
}

void TraceTask::giveUp(qint64 from, qint64 to)
{
    // Kept as disjoint ranges in order: a sample given up in any slot is lost in all.
    for (int k = 0; k < m_givenUp.size() && from < to; ++k) {
        QPair<qint64, qint64> &r = m_givenUp[k];
        if (to < r.first) {
            m_givenUp.insert(k, {from, to});
            return;
        }
        if (from <= r.second) {
            r.first = std::min(r.first, from);
            r.second = std::max(r.second, to);
            while (k + 1 < m_givenUp.size() && m_givenUp.at(k + 1).first <= r.second) {
                r.second = std::max(r.second, m_givenUp.at(k + 1).second);
                m_givenUp.removeAt(k + 1);
            }
            return;
        }
    }
    if (from < to)
        m_givenUp.append({from, to});
}

bool TraceTask::decodeRead(int slotCount)
{
    // The samples every slot has words of go into the batch; the rest waits for the next step.
    const qint64 common = *std::min_element(m_slotRead, m_slotRead + slotCount);
    if (common <= m_samples)
        return true;
    const int words = int(common - m_samples) * std::max(1, int(m_setting.DataLength));
    QList<QList<quint32>> span;
    for (int k = 0; k < slotCount; ++k) {
        if (m_pending[k].size() < words)
            return false;
        span.append(m_pending[k].mid(0, words));
        m_pending[k].erase(m_pending[k].begin(), m_pending[k].begin() + words);
    }
    // Stamps from the sample count: a time base summed step by step drifts.
    double timeBase = double(m_samples) * m_step;
    if (!TraceFormat::decodeSpan(m_setting, span, &timeBase, &m_batch))
        return false;
    while (!m_givenUp.isEmpty() && m_givenUp.first().first < common) {
        QPair<qint64, qint64> &r = m_givenUp.first();
        // Each such sample becomes a filler at its own time, counted with the lost ones.
        blankSamples(int(r.first - m_batchFirst), int(std::min(r.second, common) - m_batchFirst));
        if (r.second > common) {
            r.first = common;
            break;
        }
        m_givenUp.removeFirst();
    }
    m_samples = common;
    m_timeBase = double(m_samples) * m_step;
    m_readPtr = quint16((m_samples % m_samplesPerSlot) * std::max(1, int(m_setting.DataLength)));
    return true;
}

qint64 TraceTask::writerSample() const
{
    const int dataLength = std::max(1, int(m_setting.DataLength));
    return m_passTotal * m_samplesPerSlot + m_writePtr / dataLength;
}

qint64 TraceTask::firstReadable() const
{
    // Samples the writer has begun: a 32-bit one half written counts, and so does the one at
    // the pointer, whose words it may have put into some slots already. Sample s is gone once
    // sample s + samplesPerSlot is begun.
    const int dataLength = std::max(1, int(m_setting.DataLength));
    const qint64 begun = m_passTotal * m_samplesPerSlot + (m_writePtr + dataLength - 1) / dataLength + 1;
    return begun - m_samplesPerSlot;
}

bool TraceTask::readWritePointer()
{
    quint32 word = 0;
    if (!readPointerWord(&word))
        return false;
    m_writePtr = quint16(word & 0xFFFF);
    const quint16 passes = quint16(word >> 16);
    // The drive's pass counter is 16 bits wide: count on across its wrap.
    m_passTotal += quint16(passes - m_passes);
    m_passes = passes;
    return true;
}

void TraceTask::dropOverwritten(qint64 from, qint64 to)
{
    if (from >= to || m_samplesPerSlot == 0)
        return;
    // The drive kept recording while the span was read, and a word it came round to before
    // its read holds a later pass's sample under an earlier time stamp. The writer's position
    // read right after the span bounds what it can have written over; unknown, the whole span
    // counts as written over.
    const bool known = readWritePointer();
    if (known)
        m_pointerRead.start();
    giveUp(from, known ? std::min(to, firstReadable()) : to);
}

void TraceTask::resync(qint64 stamp, qint64 reached)
{
    if (stamp == reached)
        return;
    qDebug() << "TraceTask::taskRunTask" << " Follow faild!"
             << " Servo real time stamp : " << double(stamp) * m_step
             << " Current Timebase : " << double(reached) * m_step << " writePtr : " << m_writePtr
             << " rsvdBuffer : " << m_passes << " readptr: " << m_readPtr << " timeStep : " << m_step
             << " dataLength : " << m_setting.DataLength << " BufferSampPoint : " << m_samplesPerSlot
             << " real sum : " << (m_passTotal * quint16(m_setting.TrcBuffSize) + m_writePtr);
}
