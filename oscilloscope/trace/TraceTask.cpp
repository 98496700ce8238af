#include "oscilloscope/trace/TraceTask.h"

#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/DriveTaskTable.h"
#include "devicelib/registers/RegisterCell.h"

#include <QDebug>

#include <algorithm>

namespace {
constexpr quint32 kModeContinuous = 0x200A;
constexpr int kReadAttempts = 3;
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
    Q_UNUSED(periodMs)
    if (getState(-1) <= 0)
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!readWritePointer())
        return false;
    if (m_writePtr == m_readPtr)
        return false;

    const int ringWords = quint16(m_setting.TrcBuffSize);
    const int frame = quint16(m_setting.MaxFrameLen);
    const int dataLength = std::max(1, int(m_setting.DataLength));
    // The drive's time stamp, in samples since the start.
    const qint64 stamp = m_passTotal * m_samplesPerSlot + m_writePtr / dataLength;
    // Between the read and the write pointer the ring holds the newest unread samples. When
    // the drive lapped the reader, what it wrote over came before them: their fillers go
    // first, so every sample read keeps the time the drive recorded it at.
    const int unreadWords = ringWords > 0 ? (m_writePtr - m_readPtr + ringWords) % ringWords : 0;
    resync(stamp, m_samples + unreadWords / dataLength);
    fillTo(stamp - unreadWords / dataLength);
    const qint64 readFrom = m_samples;

    bool readAny = false;
    while (m_readPtr != m_writePtr) {
        int n = m_readPtr > m_writePtr ? std::min(ringWords - m_readPtr, frame) : std::min(m_writePtr - m_readPtr, frame);
        if (m_setting.DataLength == 2) {
            if (n == 1) {
                // Half a sample: it waits for the next period.
                if (!readAny)
                    return false;
                break;
            }
            n -= n % 2;
        }
        if (n < 1) {
            // No span can be read (no frame length or ring): the pointer would never move.
            qDebug() << "TraceTask::taskRunTask" << "empty span!";
            setState(-1, 0);
            return false;
        }
        bool read = false;
        for (int attempt = 0; attempt < kReadAttempts && !read; ++attempt)
            read = readSpan(m_readPtr, n);
        if (!read) {
            qDebug() << "Failed to read data three times!";
            setState(-1, 0);
            return false;
        }
        readAny = true;
        // Stamps from the sample count: a time base summed step by step drifts.
        m_samples += n / dataLength;
        m_timeBase = double(m_samples) * m_step;
        const int next = m_readPtr + n;
        if (next > ringWords) {
            qDebug() << "readPtr > traceSet.TrcBuffSize";
            setState(-1, 0);
            return false;
        }
        m_readPtr = quint16(next == ringWords ? 0 : next);
    }
    dropOverwritten(readFrom, m_samples);
    fillTo(stamp);
    handOverBatch();
    m_batchFirst = m_samples;
    return true;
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
    // The drive kept recording while the spans were read, and a word it came round to before
    // its read holds a later pass's sample under an earlier time stamp. Where its writer stands
    // now bounds what it can have written over: sample s went once sample s + samplesPerSlot
    // was begun. Unknown, every sample of the period counts as written over.
    const int dataLength = std::max(1, int(m_setting.DataLength));
    qint64 overwrittenTo = to;
    if (readWritePointer()) {
        // Samples begun: a 32-bit one half written counts, and so does the one at the pointer,
        // whose words the writer may have put into some slots already.
        const qint64 begun = m_passTotal * m_samplesPerSlot + (m_writePtr + dataLength - 1) / dataLength + 1;
        overwrittenTo = std::min(to, begun - m_samplesPerSlot);
    }
    // Each such sample becomes a filler at its own time, counted with the lost ones.
    if (overwrittenTo > from)
        blankSamples(int(from - m_batchFirst), int(overwrittenTo - m_batchFirst));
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

void TraceTask::fillTo(qint64 stamp)
{
    // One zero sample for each sample time the drive wrote and nobody read, each at its own
    // time, so the time axis runs on without a gap or a repeated stamp.
    // Only the vectors a read fills, so that every filled vector keeps the length of time.
    const int slotCount = std::min(16, std::max(0, int(m_setting.TrcChNum)));
    const int valueSlots = m_setting.UploadFormat == 1 ? slotCount - 1 : slotCount;
    for (; m_step > 0 && m_samples < stamp; ++m_samples, ++m_batch.lost) {
        m_batch.time.append(double(m_samples) * m_step);
        for (int i = 0; i < slotCount; ++i) {
            if (i < valueSlots)
                m_batch.values[i].append(0.0);
            m_batch.ioBits[i].append(0);
        }
    }
    m_timeBase = double(m_samples) * m_step;
}
