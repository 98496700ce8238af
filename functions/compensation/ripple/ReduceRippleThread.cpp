/*
 * Steers a detection that the drive performs itself: run() writes settings, mode and commands to
 * operation registers, polls the state every 500 ms, copies the values at state 4 and then writes
 * the end sequence. The GUI thread influences a run through atomic flags and the interruption
 * request, which run() reads on its way out. m_quietEnd leaves the report of an unconfirmed end to
 * whoever asked for it, and m_linkLost suppresses the end writes. The node can vanish during a
 * run, so it is held by QPointer and fetched again for each poll.
 */
#include "functions/compensation/ripple/ReduceRippleThread.h"

#include "devicelib/nodes/CommuNode.h"
#include "devicelib/protocol/VirtualAddrCell.h"

#include <QElapsedTimer>

namespace {

constexpr CommuIF::E_DFPriority kThreadPrio = CommuIF::DFPriority_Normal;
constexpr quint16 kThreadWaitMs = 5000;
constexpr quint16 kResultWaitMs = 1000;
constexpr int kStepMs = 200;
constexpr int kPollMs = 500;
constexpr int kModeIndex = 0;
constexpr int kCommandIndex = 1;
constexpr int kStateIndex = 99;
constexpr int kSettingsIndex = 101;
constexpr int kResultIndex = 0xD00;
constexpr quint32 kThreadDetectMode = 0x1212;

} // namespace

ReduceRippleThread::ReduceRippleThread(quint8 axis, CommuNode *node)
    : m_axis(axis), m_node(node), m_sleep([](int ms) { QThread::msleep(ulong(ms)); })
{
}

// A QThread must not be destroyed while its thread runs, so a live run is interrupted and waited
// for here. With no run in progress nothing is written to the drive.
ReduceRippleThread::~ReduceRippleThread()
{
    // A running detection is never torn down under the drive's feet.
    if (isRunning())
        stopDetect();
}

void ReduceRippleThread::pause(int ms) const
{
    m_sleep(ms);
}

ReduceRippleThread::Taken ReduceRippleThread::startWrite(int index, const QList<quint32> &values) const
{
    CommuNode *node = m_node.data();
    if (!node)
        return Taken::NotTaken;
    if (node->WriteOneParmBlock(VirtualAddrCell(m_axis, RegArea_Op, index), values, 2, kThreadPrio, kThreadWaitMs))
        return Taken::Taken;
    QList<QPair<RegisterCell *, quint32>> written;
    // Pairs each register with the value it should now hold: four values from index 101 give
    // registers 101 to 104.
    for (int i = 0; i < values.size(); ++i)
        written.append({node->getRegisterCell(m_axis, RegArea_Op, uint(index + i)), values.at(i)});
    return node->settleWrite(written);
}

bool ReduceRippleThread::startDetection()
{
    // The user's click: a lost frame costs the link's answer time, not the write's whole wait,
    // so the read-back and the end sequence after it still find the link free.
    const CommuNode::ActionWaits action;
    // Four consecutive words from index 101, in this order. Each is cut to its low 16 bits, so the
    // settings must fit into 16 bits.
    const Taken settings = startWrite(kSettingsIndex, {quint32(quint16(pointCount)), quint32(quint16(waitTime)),
                                                       quint32(quint16(moveSpeed)), quint32(quint16(accTime))});
    if (settings != Taken::Taken && settings != Taken::Refused)
        return false;
    // The mode comes first, then command 4, then command 2, each after a 200 ms pause. The first
    // write not taken stops the rest; run() still writes the end sequence afterwards, which leaves
    // a mode that was already set.
    const QList<QPair<int, quint32>> writes{{kModeIndex, kThreadDetectMode}, {kCommandIndex, 4u}, {kCommandIndex, 2u}};
    for (const auto &w : writes) {
        pause(kStepMs);
        if (startWrite(w.first, {w.second}) != Taken::Taken)
            return false;
    }
    return true;
}

bool ReduceRippleThread::endSequence(bool pauseAfterLast)
{
    CommuNode *node = m_node.data();
    if (!node)
        return false;
    // End frames, each tried again until the drive confirmed it.
    const bool confirmed =
        node->endOpWrites(quint8(m_axis), {{{kCommandIndex, 0u}}, {{kModeIndex, 0u}}, {{kModeIndex, 0u}}},
                          node->endBound(3, kStepMs), kStepMs, [this](int ms) { pause(ms); });
    // Stored before finishRun() emits its signal, so endConfirmed() already gives this outcome
    // when the window handles it.
    m_endConfirmed.store(confirmed);
    if (!confirmed)
        qWarning() << "ReduceRippleThread::endSequence" << "axis" << m_axis << "end not confirmed by the drive";
    if (pauseAfterLast)
        pause(kStepMs);
    return confirmed;
}

QString ReduceRippleThread::endUnconfirmedText(quint8 axis)
{
    return tr("轴 %1 - %2: 结束指令未得到驱动器应答").arg(int(axis)).arg(tr("速度脉动检测"));
}

QString ReduceRippleThread::unknownStateText()
{
    return tr("驱动器未应答，是否处于检测模式未知");
}

HeldModeEnd ReduceRippleThread::heldModeEnd()
{
    HeldModeEnd end;
    end.modeIndex = kModeIndex;
    end.mode = kThreadDetectMode;
    end.name = tr("速度脉动检测");
    // As endSequence: command 0, then mode 0 twice.
    end.steps = {{{kCommandIndex, 0u}}, {{kModeIndex, 0u}}, {{kModeIndex, 0u}}};
    return end;
}

void ReduceRippleThread::requestEnd(bool linkLost)
{
    // Both flags are set before the interruption is requested, because the run may leave its loop
    // at once and then decides by them whether to write and whether to report.
    m_quietEnd.store(true);
    if (linkLost)
        m_linkLost.store(true);
    requestInterruption();
}

void ReduceRippleThread::startEnd()
{
    if (isRunning())
        return;
    // run() consumes this flag with exchange() and goes straight to finishRun(), so it has to be
    // set before start() and affects one run only.
    m_endOnly.store(true);
    m_quietEnd.store(true);
    start(QThread::InheritPriority);
}

void ReduceRippleThread::pollPause(int ms) const
{
    // Slicing lets an interruption take effect after about 20 ms instead of the whole pause: 500
    // ms become 25 slices, and a remainder shorter than a slice is slept as it is.
    constexpr int kSliceMs = 20;
    for (int left = ms; left > 0 && !isInterruptionRequested(); left -= kSliceMs)
        m_sleep(qMin(left, kSliceMs));
}

bool ReduceRippleThread::stopDetect()
{
    m_quietEnd.store(true);
    requestInterruption();
    if (isRunning())
        wait();
    m_quietEnd.store(false);
    // Written again from the calling thread even if the run has just ended with its own sequence;
    // this second result is what the caller gets.
    return endSequence(false);
}

void ReduceRippleThread::finishRun()
{
    if (endSequence(true))
        emit signal_StateFlash(FlagProgress, tr("IDLE"));
    else if (!m_quietEnd.load())
        emit signal_StateFlash(FlagError, endUnconfirmedText(m_axis));
}

void ReduceRippleThread::run()
{
    // Clears the flag on each way out of run(), early returns included. Left set, it would silence
    // an unconfirmed end of the next run.
    struct QuietUntilEnd
    {
        std::atomic_bool &quiet;
        ~QuietUntilEnd() { quiet.store(false); }
    } quietUntilEnd{m_quietEnd};
    m_linkLost.store(false);
    m_endConfirmed.store(true);
    if (m_endOnly.exchange(false)) {
        finishRun();
        return;
    }
    emit signal_StateFlash(FlagProgress, tr("Wait"));
    CommuNode *node = m_node.data();
    if (!node)
        return;
    // A start the drive did not take fails at once: its polls would find an idle drive.
    const bool started = startDetection();
    if (!started && m_node)
        emit signal_StateFlash(FlagError, tr("执行失败！"));

    QElapsedTimer clock;
    clock.start();
    // A failed start skips the polling but still reaches finishRun() below, so a half-started
    // detection is ended too.
    while (started && !isInterruptionRequested()) {
        node = m_node.data();
        if (!node)
            return; // the project closed: nobody is left to talk to
        QList<uint32_t> state;
        if (!node->ReadOneParmBlock(state, VirtualAddrCell(m_axis, RegArea_Op, kStateIndex), 2, 2, kThreadPrio, kThreadWaitMs)
            || state.size() != 2) {
            emit signal_StateFlash(FlagError, tr("执行失败！"));
            break;
        }
        // Tested only after an answered poll, so a read in progress is not cut short. The default
        // limit of 600000 ms is ten minutes.
        if (clock.elapsed() > m_limitMs) {
            emit signal_StateFlash(FlagError, tr("执行超时！"));
            break;
        }
        const quint32 code = state.at(0) & 0xFFFF;
        const quint16 identified = quint16(state.at(1));
        if (code == 4) {
            emit signal_StateFlash(FlagProgress, tr("END"));
            QList<uint32_t> values;
            // Exactly pointCount values must arrive; otherwise the earlier results and their run
            // counter stay as they were.
            const bool ok = pointCount > 0
                            && node->ReadOneParmBlock(values, VirtualAddrCell(m_axis, RegArea_Op, kResultIndex), 4,
                                                      quint16(pointCount), kThreadPrio, kResultWaitMs)
                            && values.size() == pointCount;
            if (ok) {
                results = values;
                ++resultRuns;
            }
            else
                emit signal_StateFlash(FlagError, tr("读取结果失败！"));
            break;
        }
        if (code == 0)
            emit signal_StateFlash(FlagProgress, tr("IDLE"));
        else if (code == 1)
            emit signal_StateFlash(FlagProgress, tr("Waiting..."));
        else if (code == 2)
            emit signal_StateFlash(FlagProgress, tr("Align"));
        else if (code == 3)
            emit signal_StateFlash(FlagProgress, tr("Detecting... 已识别点数: %1").arg(identified));
        pollPause(kPollMs);
    }
    if (!m_node)
        return;
    // A lost link: nothing is written, not even when the link is back by now.
    if (m_linkLost.load()) {
        emit signal_StateFlash(FlagProgress, tr("IDLE"));
        return;
    }
    finishRun();
}
