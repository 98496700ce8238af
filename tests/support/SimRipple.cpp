/*
 * Plays a drive's ripple detection and compensation table store through its operation registers,
 * and prepares trace signals for a constant speed run. Register writes arm, start and end a run;
 * reads of the state then move it forward, so progress depends on the number of polls and not on
 * time. The poll that reaches the end also writes the result registers. One run state and one
 * store sequence serve all axes of the drive.
 */
#include "tests/support/SimRipple.h"

#include "devicelib/protocol/VirtualAddrCell.h"
#include "tests/support/SimDrive.h"
#include "tests/support/SimTraceBuffer.h"

#include <QtMath>

namespace {

constexpr int kOpMode = 0;
constexpr int kOpCommand = 1;
constexpr int kCountIndex = 100;
constexpr int kSettings = 101; // points, wait, speed, acceleration
constexpr quint32 kDetectMode = 0x1212;
constexpr int kStoreMode = 4;
constexpr int kStoreCommand = 5;
constexpr quint32 kStoreCode = 0x200D;
constexpr int kGainPn = 0xFA0;

} // namespace

SimRipple::SimRipple(SimDrive &drive)
{
    QList<SimRegisterDef> defs;
    QList<int> words{kOpMode, kOpCommand, kStoreMode, kStoreCommand, StateIndex, kCountIndex};
    for (int i = 0; i < 4; ++i)
        words << kSettings + i;
    for (int i = 0; i < TableWords; ++i)
        words << TableIndex + i;
    // These are skipped if already present, so a behaviour or database entry applied earlier
    // decides their width and limits.
    for (int index : words) {
        if (drive.hasRegister(RegArea_Op, index))
            continue; // another behaviour's register keeps its definition
        SimRegisterDef d;
        d.area = RegArea_Op;
        d.index = index;
        d.defaults = {0};
        defs << d;
    }
    // The compensation registers after the four the database lists.
    for (int i = 0; i < TableWords; ++i) {
        if (drive.hasRegister(RegArea_Pn, kGainPn + i))
            continue;
        SimRegisterDef d;
        d.area = RegArea_Pn;
        d.index = kGainPn + i;
        d.defaults = {0};
        defs << d;
    }
    // Defined without a check for existing registers, and 4 bytes wide because the results are
    // signed 32-bit values.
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

// The three registers hold tenths, and the smaller of PnF0A and PnE15 counts. With raw values 30,
// 50 and 60 this is (3 * 200 / 6 + 1) * 0.5 * 100 = 5050, divided by 2^24, about 0.000301 percent
// per raw unit. PnF09 is the divisor and must not be 0.
double SimRipple::torqueScale(SimDrive &drive, int axis)
{
    const double a = drive.value(axis, RegArea_Pn, 0xF0A) / 10.0;
    const double b = drive.value(axis, RegArea_Pn, 0xE15) / 10.0;
    const double c = drive.value(axis, RegArea_Pn, 0xF09) / 10.0;
    return ((a < b ? a : b) * 200 / c + 1) * 0.5 * 100 / double(1 << 24);
}

// Set the torque registers of the axis before calling this: their scale is read once here and kept
// by the torque generator. Speed, pole pairs and maximum speed must not be 0, as the calculation
// divides by them.
void SimRipple::constantSpeed(SimDrive &drive, SimTraceBuffer &trace, const Profile &p)
{
    drive.setValue(p.axis, RegArea_Pn, 0xF06, quint32(p.polePairs) << 9);
    drive.setValue(p.axis, RegArea_Pn, 0x304, quint32(p.rpm * 100));
    drive.setValue(p.axis, RegArea_Mon, 0x702, quint32(p.maxSpeed));
    const double electricalHz = p.polePairs * p.rpm / 60.0;
    // Samples per electrical period. 5 pole pairs at 60 rpm give 5 Hz, and a 500 us sample period
    // gives 2000 samples per second, so 400 samples at periodScale 1. At least 2 are kept.
    const int period = qMax(2, qRound(1e6 / p.samplePeriodUs / electricalHz * p.periodScale));
    trace.setGenerator(p.axis, 0xC4, SimTraceGenerator::ramp(32768, period, 32768));
    // 60 rpm of 6000 gives a level of about 167772 counts; the ripple is one percent of that,
    // about 1678, and at least 50.
    const double level = double(p.rpm) * 0x1000000 / p.maxSpeed;
    trace.setGenerator(p.axis, 0x82, SimTraceGenerator::sine(qMax(50.0, level * 0.01), period, level));
    const double scale = torqueScale(drive, p.axis);
    const QList<Harmonic> harmonics = p.harmonics;
    // Harmonics, period and scale are captured by value, as the generator runs after this call has
    // returned. The double modulo keeps the angle in 0..1 for negative samples too: -1 with a
    // period of 400 gives 399/400.
    trace.setGenerator(p.axis, 0x81, SimTraceGenerator::of([harmonics, period, scale](qint64 sample) {
        // The angle the ramp gives this sample, as a fraction of the period.
        const double angle = double(((sample % period) + period) % period) / period;
        double v = 0;
        for (const Harmonic &h : harmonics)
            v += h.amplitude * qCos(2 * M_PI * h.order * angle + qDegreesToRadians(h.phaseDeg));
        return v / scale;
    }));
}

void SimRipple::setPercentHarmonics(bool on)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_percent = on;
}

int SimRipple::stores() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_stores;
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

// The caller holds m_lock, which guards the harmonics and the percent setting.
void SimRipple::fillResults(SimDrive &drive, int axis, int points) const
{
    const double scale = m_percent ? torqueScale(drive, axis) : 1.0;
    for (int i = 0; i < points && i < MaxPoints; ++i) {
        double v = 0;
        for (const Harmonic &h : m_harmonics)
            v += h.amplitude * qCos(2 * M_PI * h.order * i / points + qDegreesToRadians(h.phaseDeg));
        v /= scale;
        // Negative results are stored as two's complement, so -5 becomes 0xFFFFFFFB.
        drive.setValue(axis, RegArea_Op, ResultIndex + i, quint32(qint32(qRound(v))));
    }
}

// Returns true only when it supplied the value itself; for other registers `value` is left
// untouched. Only state reads advance a run, so reading the count repeatedly gives the same
// answer.
bool SimRipple::readRegister(SimDrive &drive, int axis, int area, int index, quint32 &value)
{
    if (area != RegArea_Op || (index != StateIndex && index != kCountIndex))
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    // Read afresh each time, so a change of the setting during a run takes effect.
    const int points = int(drive.value(axis, RegArea_Op, kSettings));
    if (index == StateIndex) {
        ++m_polls;
        if (!m_running) {
            value = 0;
            return true;
        }
        const int p = ++m_runPolls;
        const bool ended = m_pollsUntilEnd >= 0 && p >= m_pollsUntilEnd;
        // With the end at 4 polls the states are 1, 2, 3, 4. The end is tested first, so with the
        // end at 1 the very first poll gives 4.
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
        // The count rises evenly over the polls in state 3. With 100 points and the end at 6, span
        // is 4 and polls 3, 4 and 5 give 25, 50 and 75. A run without an end uses a span of 1000
        // and stops at the number of points.
        value = quint32(qMin(points, (m_runPolls - 2) * points / span));
    }
    return true;
}

void SimRipple::registerWritten(SimDrive &drive, int axis, int area, int index, quint32 value)
{
    if (area != RegArea_Op)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    if (index == kStoreMode) {
        // Writing the code restarts the sequence at step 1 from wherever it was; another value
        // cancels it.
        m_storeStep = value == kStoreCode ? 1 : 0;
        return;
    }
    if (index == kStoreCommand) {
        const quint32 expected[] = {1, 2, 7};
        // Step 1 expects 1, step 2 expects 2 and step 3 expects 7. A wrong value returns to step
        // 0, and so does a further command after a finished store, so each store starts with the
        // code again.
        if (m_storeStep >= 1 && m_storeStep <= 3 && value == expected[m_storeStep - 1])
            ++m_storeStep;
        else
            m_storeStep = 0;
        if (m_storeStep == 4) {
            // The table is copied at the final command, so its operation registers must be filled
            // before 7 is written.
            for (int i = 0; i < TableWords; ++i)
                drive.setValue(axis, RegArea_Pn, kGainPn + i, drive.value(axis, RegArea_Op, TableIndex + i));
            ++m_stores;
        }
        return;
    }
    const quint32 mode = drive.value(axis, RegArea_Op, kOpMode);
    // Only mode 0 ends a run and disarms; writing another mode leaves both flags as they are.
    if (index == kOpMode && value == 0) {
        m_running = false;
        m_armed = false;
        return;
    }
    if (index != kOpCommand || mode != kDetectMode)
        return;
    // Command 2 counts only once armed. Arming outlasts the start, so another 2 under the same
    // mode starts over from the first poll.
    if (value == 4) {
        m_armed = true;
    } else if (value == 2 && m_armed) {
        m_running = true;
        m_runPolls = 0;
        ++m_starts;
    }
}
