#include "oscilloscope/trace/TraceTask.h"

#include "devicelib/master/FrameScope.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/DriveTaskTable.h"
#include "devicelib/records/TraceFormat.h"
#include "devicelib/registers/RegisterCell.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace {
constexpr quint32 kModeContinuous = 0x200A;
constexpr int kReadAttempts = 3;
// How old the pointer read after a step's spans may be to start the next step.
constexpr qint64 kFreshPointerMs = 2;
// Slots read between two write-pointer reads at most while the reader keeps pace.
constexpr int kGroupSlots = 8;
// How long after the writer last overtook the reader all slots are read together, over spans
// chosen by how far it moved.
constexpr qint64 kBehindMs = 2000;
// What a span's reads may take at most, well within the 100 ms its answers are due in.
constexpr double kSpanMs = 70;
// How long a reader waits at most for its turn on a hub's link before it reads without one:
// longer than several drives' spans take (kSpanMs each at most); a holder the host holds up
// longer leaves the link idle anyway.
constexpr int kTurnWaitMs = 500;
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
    m_fit = LinkFit();
    m_spanDropped = false;
    m_pointerAt.invalidate();
    m_behind.invalidate();
    m_givenUp.clear();
    m_pointerRead.invalidate();
    m_turns.reset();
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
    m_stopping = false;
    // The hub the drive hangs from, asked before the drive records: the first step is not held.
    const QPointer<CommuNode> node = commuNode();
    const QString hub = node ? TraceLinkTurns::hubOf(node->busPosition()) : QString();
    if (getState(-1) == 0 && !configureDrive()) {
        setState(-1, 0);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        resetProgress();
        m_turns = TraceLinkTurns::ofHub(hub);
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
    m_stopping = true;
    if (getState(-1) > 0)
        stopDrive();
    return true;
}

bool TraceTask::taskRunTask(int axis, int periodMs)
{
    Q_UNUSED(axis)
    // A stop under way waits for the task mutex: no step takes it before the stop does.
    if (getState(-1) <= 0 || m_stopping.load())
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
    m_slotCount = slotCount;
    // A writer that overtook the last span read stands a whole ring or more ahead when on the
    // reads' word, as its passes say.
    bool unread = m_samplesPerSlot == 0
                  || (m_spanDropped && writerSample() > *std::min_element(m_slotRead, m_slotRead + slotCount));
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

    // Keeping pace, the slots are read in groups, each up to the newest pointer, which the
    // reads before it ended with: a group's words are asked for one group's reads after the
    // writer position they start from, not a whole pass of all slots. A period of half the
    // ring or more leaves the words old when a step begins: the slots are read in up to four
    // groups then, of two slots at least, so that a span across the ring's end still takes one
    // frame per slot and one more per group. Behind the writer, all slots are read together
    // over the same spans, so that what one slot could not read in time no other reads either;
    // so they are while other drives behind the hub read, where each group would wait for a
    // turn of its own.
    const double ringMs = double(m_samplesPerSlot) * m_step;
    const bool hubBusy = m_turns && m_turns->queued() > 0;
    const int groupSlots = behind() || hubBusy     ? slotCount
                           : periodMs >= ringMs / 2 ? std::max(2, (slotCount + 3) / 4)
                                                    : kGroupSlots;
    for (int first = 0; first < slotCount; first += groupSlots) {
        if (!readGroup(first, std::min(slotCount, first + groupSlots), slotCount, writerSample()))
            return false;
    }
    // While the writer overtakes the reader, what it wrote meanwhile (a span worth its frames)
    // is read on within the period when waiting for the next step would leave it too old.
    QElapsedTimer stepTime;
    stepTime.start();
    for (;;) {
        const qint64 read = *std::min_element(m_slotRead, m_slotRead + slotCount);
        const qint64 newest = writerSample();
        const qint64 left = std::max<qint64>(0, periodMs - stepTime.elapsed());
        const qint64 nextLag = newest - read + qint64(double(left) / std::max(1e-9, m_step));
        if (!behind() || m_spanDropped || m_stopping.load() || left <= 0 || newest - read < m_samplesPerSlot / 8
            || spanFits(nextLag, std::min<qint64>(nextLag, frameSamples)))
            break;
        if (!readGroup(0, slotCount, slotCount, newest))
            return false;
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

void TraceTask::noteSpanMove(qint64 moved, qint64 samples, int frames)
{
    // Least squares over the spans read, the older ones weighing less: the writer's move per
    // frame as a part per frame and a part per sample read.
    constexpr double kForget = 0.85;
    constexpr qint64 kTrustedSpans = 4;
    LinkFit &f = m_fit;
    const double x[2] = {1.0, double(samples)};
    // A span the host held up says little of the link: it counts at most twice what the fit
    // expected, so that the link's slowing is still followed within a few spans.
    double y = double(moved) / std::max(1, frames);
    if (f.spans >= kTrustedSpans)
        y = std::min(y, 2 * std::max(1.0, f.perFrame + f.perSample * x[1]));
    if (f.spans == 0) {
        f.perFrame = y;
        f.perSample = 0;
        f.p[0][0] = 1e4;
        f.p[0][1] = f.p[1][0] = 0;
        f.p[1][1] = 1;
    }
    const double px[2] = {f.p[0][0] * x[0] + f.p[0][1] * x[1], f.p[1][0] * x[0] + f.p[1][1] * x[1]};
    const double denom = kForget + x[0] * px[0] + x[1] * px[1];
    const double gain[2] = {px[0] / denom, px[1] / denom};
    const double error = y - (f.perFrame + f.perSample * x[1]);
    f.perFrame += gain[0] * error;
    f.perSample += gain[1] * error;
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j)
            f.p[i][j] = (f.p[i][j] - gain[i] * px[j]) / kForget;
    }
    // Neither part is below nothing. Spans of one length leave the two parts apart unknown,
    // and a fit driven below zero in one would keep every span short: it keeps its figure for
    // the span just read and puts all of it on the other part.
    const double fitted = f.perFrame + f.perSample * x[1];
    if (f.perFrame < 0) {
        f.perFrame = 0;
        f.perSample = std::max(0.0, fitted) / std::max(1.0, x[1]);
    } else if (f.perSample < 0) {
        f.perFrame = std::max(0.0, fitted);
        f.perSample = 0;
    }
    ++f.spans;
}

qint64 TraceTask::spanCost(qint64 samples, int frames) const
{
    // With a tenth more for the link's unevenness.
    if (m_fit.spans == 0)
        return 0;
    const double perFrame = std::max(0.0, m_fit.perFrame) + std::max(0.0, m_fit.perSample) * double(samples);
    return qint64(std::ceil(1.1 * perFrame * frames)) + 1;
}

bool TraceTask::spanFits(qint64 lag, qint64 samples) const
{
    // The oldest sample of the span stays unwritten over while the writer stands less than a
    // ring ahead of it (the sample at the pointer and a half-written one counted begun), with
    // a little room for a late pointer read.
    const qint64 room = qint64(m_samplesPerSlot) - 2 - m_samplesPerSlot / 32;
    return lag + spanCost(samples, m_slotCount + 1) <= room;
}

qint64 TraceTask::fittingSkip(qint64 lag, qint64 unread, qint64 most) const
{
    // Skipping more leaves a younger and shorter span: the fewest that fit, by halving.
    qint64 lo = 0;
    qint64 hi = unread;
    while (lo < hi) {
        const qint64 k = (lo + hi) / 2;
        if (spanFits(lag - k, std::min(most, unread - k)))
            hi = k;
        else
            lo = k + 1;
    }
    return lo;
}

bool TraceTask::readGroup(int first, int end, int slotCount, qint64 target)
{
    // Slots of a group that the reads left at different places (the groups were cut
    // otherwise, or a skip passed some) each read from their own; from then on they read
    // together.
    for (int a = first; a < end;) {
        int b = a + 1;
        while (b < end && m_slotRead[b] == m_slotRead[a])
            ++b;
        if (!readSlots(a, b - a, slotCount, target))
            return false;
        a = b;
    }
    return true;
}

bool TraceTask::behind() const
{
    return m_behind.isValid() && m_behind.elapsed() < kBehindMs;
}

bool TraceTask::readSlots(int first, int count, int slotCount, qint64 target)
{
    const int dataLength = std::max(1, int(m_setting.DataLength));
    const qint64 frameSamples = quint16(m_setting.MaxFrameLen) / dataLength;
    const bool all = first == 0 && count == slotCount;
    bool retargeted = false;
    while (m_slotRead[first] < target && !m_stopping.load()) {
        // A span's frames and the pointer reads that place and bound it have the hub's link
        // alone. After others' spans the pointer is read again; all slots read together then
        // read up to it in their first such span (the samples they were to reach may be gone
        // by now, newer ones are there), a group of them up to the target of its step, which
        // the other groups read up to as well.
        const TraceLinkTurns::Turn turn(m_turns, kTurnWaitMs,
                                        [this] { return m_stopping.load() || FrameScope::current().hasEnded(); });
        if (m_stopping.load())
            break;
        if (turn.waited()) {
            if (!readWritePointer())
                return false;
            if (all && !retargeted)
                target = std::max(target, writerSample());
            retargeted = true;
        }
        // Samples the writer has certainly come round to are skipped, not read, in every slot.
        skipTo(slotCount, std::min(target, firstReadable()));
        if (m_slotRead[first] >= target)
            break;
        const qint64 writer = writerSample();
        qint64 n = std::min(target - m_slotRead[first], std::min<qint64>(frameSamples, m_samplesPerSlot));
        if (all && behind() && !spanFits(writer - m_slotRead[0], n)) {
            // The oldest samples of a span that the writer would reach before the last slot's
            // read would be read for nothing: every slot skips the fewest that leave a span read
            // in time. With none that fits a short span of the newest is read: the pointer
            // after it judges it and measures the link again.
            const qint64 unread = target - m_slotRead[0];
            const qint64 skip = fittingSkip(writer - m_slotRead[0], unread, n);
            const qint64 newest = std::min<qint64>(unread, std::max<qint64>(1, m_samplesPerSlot / 8));
            skipTo(slotCount, m_slotRead[0] + std::min(skip, unread - newest));
            n = std::min(n, target - m_slotRead[0]);
        }
        // A span whose reads would outlast its answers' time is cut short, as far as shorter
        // frames take less time.
        const qint64 shortest = std::min<qint64>(n, std::max<qint64>(1, m_samplesPerSlot / 8));
        while (n > shortest && double(spanCost(n, count + 1)) * m_step > kSpanMs)
            n = std::max(shortest, (n + 1) / 2);
        const qint64 from = m_slotRead[first];
        const qint64 pointerAgeMs = m_pointerAt.isValid() ? m_pointerAt.elapsed() : 0;
        QElapsedTimer spanTime;
        spanTime.start();
        QList<QList<quint32>> words;
        bool read = false;
        CommuNode *node = commuNode().data();
        for (int attempt = 0; attempt < kReadAttempts && !read; ++attempt) {
            read = node && node->readTraceWords(m_setting, first, count, int(from % m_samplesPerSlot) * dataLength,
                                                int(n) * dataLength, &words);
        }
        if (!read) {
            qDebug() << "Failed to read data three times!";
            setState(-1, 0);
            return false;
        }
        for (int k = 0; k < count; ++k)
            m_pending[first + k] += words.at(k);
        for (int k = first; k < first + count; ++k)
            m_slotRead[k] = from + n;
        const qint64 dropped = dropOverwritten(from, from + n);
        if (m_pointerRead.isValid()) {
            // How far the writer moved while the span and the pointer after it were read: no
            // further than a sample a step since the pointer before (a pointer that moved
            // further on, with the reads and not with time, says nothing of the link).
            const qint64 byTime =
                qint64(double(pointerAgeMs + spanTime.elapsed() + 2) / std::max(1e-9, m_step)) + 2;
            noteSpanMove(std::max<qint64>(0, std::min(byTime, writerSample() - writer)), n, count + 1);
        }
        m_spanDropped = dropped > 0;
        if (m_spanDropped)
            m_behind.start();
    }
    return true;
}

void TraceTask::skipTo(int slotCount, qint64 to)
{
    // Zero words stand for the samples until the batch is decoded, then count as lost; a
    // sample given up in one slot is given up in all, and no slot reads it.
    const int dataLength = std::max(1, int(m_setting.DataLength));
    for (int k = 0; k < slotCount; ++k) {
        if (to <= m_slotRead[k])
            continue;
        const int words = int(to - m_slotRead[k]) * dataLength;
        QList<quint32> &pending = m_pending[k];
        pending.reserve(pending.size() + words);
        for (int i = 0; i < words; ++i)
            pending.append(0u);
        giveUp(m_slotRead[k], to);
        m_slotRead[k] = to;
    }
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
    m_pointerAt.start();
    m_writePtr = quint16(word & 0xFFFF);
    const quint16 passes = quint16(word >> 16);
    // The drive's pass counter is 16 bits wide: count on across its wrap.
    m_passTotal += quint16(passes - m_passes);
    m_passes = passes;
    return true;
}

qint64 TraceTask::dropOverwritten(qint64 from, qint64 to)
{
    if (from >= to || m_samplesPerSlot == 0)
        return 0;
    // The drive kept recording while the span was read, and a word it came round to before
    // its read holds a later pass's sample under an earlier time stamp. The writer's position
    // read right after the span bounds what it can have written over; unknown, the whole span
    // counts as written over.
    const bool known = readWritePointer();
    if (known)
        m_pointerRead.start();
    else
        m_pointerRead.invalidate();
    const qint64 end = known ? std::min(to, firstReadable()) : to;
    giveUp(from, end);
    return std::max<qint64>(0, end - from);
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
