#include "tests/support/SimRipple.h"

#include "devicelib/protocol/VirtualAddrCell.h"
#include "tests/support/SimDrive.h"

#include <QtMath>

namespace {

constexpr int kOpMode = 0;
constexpr int kOpCommand = 1;
constexpr int kCountIndex = 100;
constexpr int kSettings = 101; // points, wait, speed, acceleration
constexpr quint32 kDetectMode = 0x1212;

} // namespace

SimRipple::SimRipple(SimDrive &drive)
{
    QList<SimRegisterDef> defs;
    QList<int> words{kOpMode, kOpCommand, StateIndex, kCountIndex};
    for (int i = 0; i < 4; ++i)
        words << kSettings + i;
    for (int index : words) {
        SimRegisterDef d;
        d.area = RegArea_Op;
        d.index = index;
        d.defaults = {0};
        defs << d;
    }
    for (int i = 0; i < MaxPoints; ++i) {
        SimRegisterDef d;
        d.area = RegArea_Op;
        d.index = ResultIndex + i;
        d.dataLen = 4;
        d.defaults = {0};
        defs << d;
    }
    drive.defineRegisters(defs);
}

void SimRipple::setPollsUntilEnd(int polls)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_pollsUntilEnd = polls;
}

void SimRipple::setHarmonics(const QList<Harmonic> &harmonics)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_harmonics = harmonics;
}

int SimRipple::polls() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_polls;
}

int SimRipple::starts() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_starts;
}

void SimRipple::fillResults(SimDrive &drive, int axis, int points) const
{
    for (int i = 0; i < points && i < MaxPoints; ++i) {
        double v = 0;
        for (const Harmonic &h : m_harmonics)
            v += h.amplitude * qCos(2 * M_PI * h.order * i / points + qDegreesToRadians(h.phaseDeg));
        drive.setValue(axis, RegArea_Op, ResultIndex + i, quint32(qint32(qRound(v))));
    }
}

bool SimRipple::readRegister(SimDrive &drive, int axis, int area, int index, quint32 &value)
{
    if (area != RegArea_Op || (index != StateIndex && index != kCountIndex))
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    const int points = int(drive.value(axis, RegArea_Op, kSettings));
    if (index == StateIndex) {
        ++m_polls;
        if (!m_running) {
            value = 0;
            return true;
        }
        const int p = ++m_runPolls;
        const bool ended = m_pollsUntilEnd >= 0 && p >= m_pollsUntilEnd;
        value = ended ? 4 : p == 1 ? 1 : p == 2 ? 2 : 3;
        if (ended)
            fillResults(drive, axis, points);
        return true;
    }
    // The count follows the state just polled.
    if (!m_running || m_runPolls < 3) {
        value = 0;
    } else if (m_pollsUntilEnd >= 0 && m_runPolls >= m_pollsUntilEnd) {
        value = quint32(points);
    } else {
        const int span = m_pollsUntilEnd < 0 ? 1000 : qMax(1, m_pollsUntilEnd - 2);
        value = quint32(qMin(points, (m_runPolls - 2) * points / span));
    }
    return true;
}

void SimRipple::registerWritten(SimDrive &drive, int axis, int area, int index, quint32 value)
{
    if (area != RegArea_Op)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    const quint32 mode = drive.value(axis, RegArea_Op, kOpMode);
    if (index == kOpMode && value == 0) {
        m_running = false;
        m_armed = false;
        return;
    }
    if (index != kOpCommand || mode != kDetectMode)
        return;
    if (value == 4) {
        m_armed = true;
    } else if (value == 2 && m_armed) {
        m_running = true;
        m_runPolls = 0;
        ++m_starts;
    }
}
