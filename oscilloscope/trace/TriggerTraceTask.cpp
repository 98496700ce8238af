#include "oscilloscope/trace/TriggerTraceTask.h"

#include "devicelib/records/DriveTaskTable.h"
#include "devicelib/records/TraceFormat.h"
#include "devicelib/registers/RegisterCell.h"

#include <QDebug>
#include <QThread>

#include <algorithm>

namespace {
constexpr quint32 kModeTriggered = 0x2000;
} // namespace

TriggerTraceTask::TriggerTraceTask(const TaskContext &context)
    : TraceTaskBase(context, Task_TriggerTrace, kModeTriggered, "TriggerTraceTask")
{
}

void TriggerTraceTask::resetProgress()
{
    m_samplesPerSlot = 0;
    m_triggerPos = 0;
    m_timeBase = 0;
    m_batch.clear();
    m_samplesPerSlot = quint16(m_setting.samplesPerSlot());
}

bool TriggerTraceTask::taskStartTask(int axis)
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
    QThread::msleep(500);
    setState(-1, 1);
    qDebug() << "Task_Tigger start!";
    std::lock_guard<std::mutex> lock(m_lock);
    readRegister(m_cells.op0205, nullptr);
    return true;
}

bool TriggerTraceTask::taskStopTask(int axis)
{
    Q_UNUSED(axis)
    if (getState(-1) > 0)
        stopDrive();
    setState(-1, 0);
    return true;
}

TriggerTraceTask::Areas TriggerTraceTask::areas(const S_TraceSetting &s, quint16 triggerPos)
{
    const int ring = quint16(s.TrcBuffSize);
    // The share the drive was told (register 512, whole samples): a word count of its own could
    // be odd for 32-bit data and start the read in the middle of a sample.
    const int preWords = std::min(int(TraceFormat::preTriggerSamples(s)) * std::max(1, int(s.DataLength)), ring);
    Areas a;
    a.headPre = triggerPos - preWords;
    if (a.headPre < 0)
        a.headPre += ring;
    a.tailPre = triggerPos == 0 ? ring - 1 : triggerPos - 1;
    a.headLate = a.tailPre + 1 >= ring ? 0 : a.tailPre + 1;
    a.tailLate = a.headPre == 0 ? ring - 1 : a.headPre - 1;
    a.late = a.headLate != a.headPre && a.tailLate != a.tailPre;
    return a;
}

QList<QPair<int, int>> TriggerTraceTask::areaSpans(const S_TraceSetting &s, int start, int end)
{
    const int ring = quint16(s.TrcBuffSize);
    const int frame = quint16(s.MaxFrameLen);
    const int total = start > end ? ring - start + 1 + end : end - start + 1;
    QList<QPair<int, int>> spans;
    int c = start;
    int done = 0;
    while (done < total) {
        const int n = c > end ? std::min(ring - c, frame) : std::min(end - c + 1, frame);
        if (n < 1)
            return {};
        spans.append({c, n});
        done += n;
        if (done >= total)
            break;
        c += n;
        if (c == ring) {
            c = 0;
        } else if (c > ring) {
            qDebug() << "TriggerTraceTask::readArea" << "readPtr > traceSet.TrcBuffSize";
            return {};
        }
    }
    return spans;
}

bool TriggerTraceTask::readArea(int start, int end)
{
    const QList<QPair<int, int>> spans = areaSpans(m_setting, start, end);
    if (spans.isEmpty())
        return false;
    for (const auto &span : spans) {
        if (!readSpan(span.first, span.second))
            return false;
    }
    return true;
}

bool TriggerTraceTask::taskRunTask(int axis, int periodMs)
{
    Q_UNUSED(axis)
    Q_UNUSED(periodMs)
    const int state = getState(-1);
    if (state < 1 || state > 3)
        return true;
    std::lock_guard<std::mutex> lock(m_lock);
    quint32 driveState = 0;
    if (readRegister(m_cells.op0205, &driveState))
        setState(-1, int(driveState));
    if (getState(-1) != 3)
        return true;

    // The capture is read in the step that saw it complete: the object that stops the task on
    // state 3 waits for this step. An unreadable trigger position is a failed read.
    quint32 position = 0;
    bool ok = readRegister(m_cells.op0204, &position);
    // The drive stops writing once the capture is complete; one that went on would come round
    // to words before their read. Where its writer stands before and after the reads says which.
    quint32 pointerBefore = 0;
    const bool before = ok && readPointerWord(&pointerBefore);
    Areas a;
    if (ok) {
        m_triggerPos = quint16(position * quint32(m_setting.DataLength));
        a = areas(m_setting, m_triggerPos);
        if (m_setting.DataLength == 2 && a.headPre % 2)
            qDebug() << "TriggerTraceTask::taskRunTask" << "ERROR!";
        ok = readArea(a.headPre, a.tailPre);
        if (m_setting.DataLength == 2 && a.headLate % 2)
            qDebug() << "TriggerTraceTask::taskRunTask" << "ERROR!";
        if (ok && a.late)
            ok = readArea(a.headLate, a.tailLate);
        qDebug() << "TriggerTraceTask::taskRunTask" << "headPrePtr" << a.headPre << "tailPrePtr" << a.tailPre
                 << "headLatePtr" << a.headLate << "tailLatePtr" << a.tailLate;
    }
    if (!ok) {
        m_batch.clear();
        setState(-1, 0);
        qDebug() << "TriggerTraceTask::taskRunTask" << "Read Buffer Error!";
        return false;
    }
    quint32 pointerAfter = 0;
    if (before && readPointerWord(&pointerAfter))
        dropPassed(pointerBefore, pointerAfter, a.headPre);
    handOverBatch();
    setState(-1, 4);
    return true;
}

void TriggerTraceTask::dropPassed(quint32 before, quint32 after, int headPre)
{
    const qint64 ring = quint16(m_setting.TrcBuffSize);
    const int dataLength = std::max(1, int(m_setting.DataLength));
    const qint64 samples = ring / dataLength;
    if (samples < 1)
        return;
    const qint64 passes = quint16(quint16(after >> 16) - quint16(before >> 16));
    const qint64 passed = passes * ring + qint64(after & 0xFFFF) - qint64(before & 0xFFFF);
    if (passed <= 0)
        return;
    // The batch holds the ring from headPre on, sample k at word headPre + k x DataLength. The
    // sample at the pointer may be under way in some slots: it counts as passed.
    const qint64 first = ((qint64(before & 0xFFFF) - headPre) % ring + ring) % ring / dataLength;
    const qint64 count = std::min(samples, (passed + dataLength - 1) / dataLength + 1);
    const qint64 end = first + count;
    blankSamples(int(first), int(std::min(end, samples)));
    if (end > samples)
        blankSamples(0, int(end - samples));
}
