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

bool ReduceRippleThread::writeWord(int index, quint32 value)
{
    CommuNode *node = m_node.data();
    if (!node)
        return false;
    node->WriteOneParmBlock(VirtualAddrCell(m_axis, RegArea_Op, index), {value}, 2, kThreadPrio, kThreadWaitMs);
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
    if (!confirmed)
        qWarning() << "ReduceRippleThread::endSequence" << "axis" << m_axis << "end not confirmed by the drive";
    if (pauseAfterLast)
        pause(kStepMs);
    return confirmed;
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
    if (linkLost)
        m_linkLost.store(true);
    requestInterruption();
}

void ReduceRippleThread::startEnd()
{
    if (isRunning())
        return;
    m_endOnly.store(true);
    start(QThread::InheritPriority);
}

void ReduceRippleThread::pollPause(int ms) const
{
    constexpr int kSliceMs = 20;
    for (int left = ms; left > 0 && !isInterruptionRequested(); left -= kSliceMs)
        m_sleep(qMin(left, kSliceMs));
}

bool ReduceRippleThread::stopDetect()
{
    requestInterruption();
    if (isRunning())
        wait();
    return endSequence(false);
}

void ReduceRippleThread::run()
{
    m_linkLost.store(false);
    if (m_endOnly.exchange(false)) {
        endSequence(true);
        emit signal_StateFlash(FlagProgress, tr("IDLE"));
        return;
    }
    emit signal_StateFlash(FlagProgress, tr("Wait"));
    CommuNode *node = m_node.data();
    if (!node)
        return;
    // Write results are not checked: a refused write shows up as a failed or stuck poll.
    node->WriteOneParmBlock(VirtualAddrCell(m_axis, RegArea_Op, kSettingsIndex),
                            {quint32(quint16(pointCount)), quint32(quint16(waitTime)), quint32(quint16(moveSpeed)),
                             quint32(quint16(accTime))},
                            2, kThreadPrio, kThreadWaitMs);
    pause(kStepMs);
    writeWord(kModeIndex, kThreadDetectMode);
    pause(kStepMs);
    writeWord(kCommandIndex, 4);
    pause(kStepMs);
    writeWord(kCommandIndex, 2);

    QElapsedTimer clock;
    clock.start();
    while (!isInterruptionRequested()) {
        node = m_node.data();
        if (!node)
            return; // the project closed: nobody is left to talk to
        QList<uint32_t> state;
        if (!node->ReadOneParmBlock(state, VirtualAddrCell(m_axis, RegArea_Op, kStateIndex), 2, 2, kThreadPrio, kThreadWaitMs)
            || state.size() != 2) {
            emit signal_StateFlash(FlagError, tr("执行失败！"));
            break;
        }
        if (clock.elapsed() > m_limitMs) {
            emit signal_StateFlash(FlagError, tr("执行超时！"));
            break;
        }
        const quint32 code = state.at(0) & 0xFFFF;
        const quint16 identified = quint16(state.at(1));
        if (code == 4) {
            emit signal_StateFlash(FlagProgress, tr("END"));
            QList<uint32_t> values;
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
    endSequence(true);
    emit signal_StateFlash(FlagProgress, tr("IDLE"));
}
