/*
 * Simulates a drive that plays an excitation table and records how plants answer it. Register
 * writes lead to start, which reads the set-up from the drive and computes the complete recording
 * into m_ring at once. From then on handleRequest serves trace reads out of m_ring, and
 * readRegister derives the run state from the time passed since the start. The plant functions are
 * static and share no state, so expected curves can be computed with the same filter that made the
 * recording. start and stateNow expect m_lock to be held already.
 */
#include "tests/support/SimTableRun.h"

#include "devicelib/protocol/VirtualAddrCell.h"
#include "tests/support/SimDrive.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr quint8 kMemAddressError = 0x02;
constexpr quint8 kRefused = 0x04;

struct Biquad
{
    double b0, b1, b2, a1, a2;
};

// Puts s = k(1 - z^-1)/(1 + z^-1) into w0^2/(s^2 + 2*damping*w0*s + w0^2) and divides by a0, so
// users take the current output's coefficient as 1. The product w0 * periodSec / 2 has to stay
// between 0 and pi/2.
Biquad coefficients(const SimTableRun::Plant &p, double periodSec)
{
    const double w0 = 2 * kPi * p.resonanceHz;
    const double k = w0 / std::tan(w0 * periodSec / 2);
    const double a0 = k * k + 2 * p.damping * w0 * k + w0 * w0;
    Biquad q;
    q.b0 = w0 * w0 / a0;
    q.b1 = 2 * q.b0;
    q.b2 = q.b0;
    q.a1 = (2 * w0 * w0 - 2 * k * k) / a0;
    q.a2 = (k * k - 2 * p.damping * w0 * k + w0 * w0) / a0;
    return q;
}

// Halves round away from zero, 2.5 to 3 and -2.5 to -3. Clamping comes before the cast because
// 40000 does not fit a qint16 and must end as 32767.
qint16 saturate(double v)
{
    const double r = std::round(v);
    return qint16(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
}

} // namespace

std::complex<double> SimTableRun::response(const Plant &plant, double hz, double periodSec)
{
    const Biquad q = coefficients(plant, periodSec);
    const std::complex<double> z1 = std::polar(1.0, -2 * kPi * hz * periodSec); // z^-1
    const std::complex<double> num = q.b0 + q.b1 * z1 + q.b2 * z1 * z1;
    const std::complex<double> den = 1.0 + q.a1 * z1 + q.a2 * z1 * z1;
    // A delay of d samples is the factor z^-d, which turns the phase and leaves the magnitude
    // alone.
    return num / den * std::pow(z1, double(plant.delaySamples));
}

QVector<double> SimTableRun::exactAnswer(const Plant &plant, const QVector<qint16> &input, double periodSec)
{
    const int n = input.size();
    QVector<double> out(n, 0.0);
    if (n == 0)
        return out;
    const Biquad q = coefficients(plant, periodSec);
    // Steady state: the table played three times over, the last pass kept (the transient of
    // any plant used here has long died out by then).
    const int passes = plant.steadyState ? 3 : 1;
    QVector<double> y(n);
    // The filter memory lives outside the pass loop, so each further pass goes on from where the
    // last one ended, as a repeated table would.
    double u1 = 0, u2 = 0, y1 = 0, y2 = 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (int i = 0; i < n; ++i) {
            const double u = input.at(i);
            const double v = q.b0 * u + q.b1 * u1 + q.b2 * u2 - q.a1 * y1 - q.a2 * y2;
            u2 = u1;
            u1 = u;
            y2 = y1;
            y1 = v;
            y[i] = v;
        }
    }
    // The delay is applied to the finished output. With n = 8 and a delay of 3, output 0 is y[5]
    // in steady state and stays 0 from rest. The double modulo serves delays longer than the
    // table: -10 % 8 is -2 in C++, and adding 8 gives 6.
    for (int i = 0; i < n; ++i) {
        const int from = i - plant.delaySamples;
        if (from >= 0)
            out[i] = y.at(from);
        else if (plant.steadyState)
            out[i] = y.at(((from % n) + n) % n);
    }
    return out;
}

QVector<qint16> SimTableRun::simulate(const Plant &plant, const QVector<qint16> &input, double periodSec)
{
    const QVector<double> y = exactAnswer(plant, input, periodSec);
    QVector<qint16> out(y.size(), 0);
    for (int i = 0; i < y.size(); ++i)
        out[i] = saturate(y.at(i));
    return out;
}

void SimTableRun::setExcitationCode(int code)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_excitationCode = code;
}

void SimTableRun::setPlant(int code, const Plant &plant)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_plants.insert(code, plant);
}

void SimTableRun::setDefaultPlant(const Plant &plant)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_default = plant;
    m_hasDefault = true;
}

void SimTableRun::setBasePeriodUs(double us)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_periodUs = us;
}

void SimTableRun::setTimeScale(double scale)
{
    std::lock_guard<std::mutex> g(m_lock);
    // start divides by the scale, so zero and negative values become 1.
    m_scale = scale > 0 ? scale : 1.0;
}

void SimTableRun::forceState(int state)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_forced = state;
}

void SimTableRun::setStuck(bool stuck)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_stuck = stuck;
}

void SimTableRun::failTraceIndex(int index)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_failIndex = index;
}

void SimTableRun::failStartWrite(bool fail)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_failStart = fail;
}

SimTableRun::Status SimTableRun::status() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_status;
}

QVector<qint16> SimTableRun::recorded(int slot) const
{
    std::lock_guard<std::mutex> g(m_lock);
    const int n = m_status.samples;
    if (slot < 0 || slot >= m_status.slotCount || n <= 0)
        return {};
    return m_ring.mid(slot * n, n);
}

// Needs m_lock held by the caller. The order of the tests matters: an idle axis reads 0 even with
// a forced state, and a forced state wins over a stuck one.
int SimTableRun::stateNow() const
{
    if (!m_running)
        return 0;
    if (m_forced >= 0)
        return m_forced;
    if (m_stuck)
        return 1;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - m_start).count();
    return ms >= m_durationMs ? 2 : 1;
}

void SimTableRun::start(SimDrive &drive, int axis)
{
    // Odd register contents are clamped, not refused; a multiple of 0 counts as 1.
    const int n = qBound(0, int(drive.value(axis, RegArea_Op, 0x10A)), TableWords);
    const int g = qMax(1, int(drive.value(axis, RegArea_Op, 0x103)));
    const int slotCount = qBound(0, int(drive.value(axis, RegArea_Op, 0x100)), 16);
    QVector<qint16> table(n);
    for (int k = 0; k < n; ++k)
        table[k] = qint16(quint16(drive.value(axis, RegArea_Op, TableStart + k)));
    const double periodSec = m_periodUs * g * 1e-6;
    m_ring = QVector<qint16>(slotCount * n, 0);
    for (int s = 0; s < slotCount; ++s) {
        // The codes come from axis 0 whichever axis plays. If neither the excitation, a plant of
        // its own nor the default plant fits, words stays empty and the slot keeps its zeros.
        const int code = int(drive.value(0, RegArea_Op, 0x130 + s));
        QVector<qint16> words;
        if (code == m_excitationCode)
            words = table;
        else if (m_plants.contains(code))
            words = simulate(m_plants.value(code), table, periodSec);
        else if (m_hasDefault)
            words = simulate(m_default, table, periodSec);
        for (int j = 0; j < words.size(); ++j)
            m_ring[s * n + j] = words.at(j);
    }
    m_status.started = true;
    m_status.axis = axis;
    m_status.samples = n;
    m_status.multiple = g;
    m_status.slotCount = slotCount;
    m_status.table = table;
    ++m_status.runs;
    m_serving = true;
    m_running = true;
    m_start = Clock::now();
    // 1600 samples at a multiple of 2 and 62.5 us last 200 ms, or 20 ms at a scale of 10.
    // periodSec is not scaled, so the recorded data do not change.
    m_durationMs = n * g * m_periodUs / 1000.0 / m_scale;
}

bool SimTableRun::handleRequest(SimDrive &drive, const SimRequest &req, QByteArray &answer)
{
    Q_UNUSED(drive)
    if (req.function != 0x42 || req.busAddrs.size() != 1 || req.bytes.size() < 8)
        return false;
    quint8 axis = 0;
    uint area = 0;
    int index = 0;
    if (!DecodeVirtualAddr(req.busAddrs.first(), axis, area, index))
        return false;
    std::lock_guard<std::mutex> g(m_lock);
    // The start command refused.
    if ((req.subFunction == 2 || req.subFunction == 4) && area == RegArea_Op && index == 1 && m_failStart
        && !req.values.isEmpty() && req.values.first() == 2) {
        answer = req.bytes.left(6);
        answer[1] = char(req.function | 0x80);
        answer[5] = char(kRefused);
        return true;
    }
    if (req.subFunction != 1 || area != RegArea_Trace || !m_serving || index < 0 || index >= m_ring.size())
        return false;
    // An exception is prepared first: function 0x42 becomes 0xC2 and byte 5 takes the code. A read
    // that begins inside the recording but runs past its end gets it too.
    answer = req.bytes.left(6);
    answer[1] = char(req.function | 0x80);
    if (req.dataLen != 2 || index + req.count > m_ring.size()
        || (m_failIndex >= index && m_failIndex < index + req.count)) {
        answer[5] = char(kMemAddressError);
        return true;
    }
    answer = req.bytes.left(8);
    for (int i = 0; i < req.count; ++i) {
        const quint16 w = quint16(m_ring.at(index + i));
        answer.append(char(w >> 8));
        answer.append(char(w & 0xFF));
    }
    return true;
}

bool SimTableRun::readRegister(SimDrive &drive, int axis, int area, int index, quint32 &value)
{
    Q_UNUSED(drive)
    if (area != RegArea_Op || index != StateRegister)
        return false;
    std::lock_guard<std::mutex> g(m_lock);
    value = quint32(axis == m_status.axis ? stateNow() : 0);
    return true;
}

void SimTableRun::registerWritten(SimDrive &drive, int axis, int area, int index, quint32 value)
{
    if (area != RegArea_Op || (index != 0 && index != 1 && index != 7))
        return;
    std::lock_guard<std::mutex> g(m_lock);
    if (index == 7) {
        // A trace recording starts: the buffer is the trace's again.
        if (value == 1)
            m_serving = false;
        return;
    }
    // A mode write disarms whichever axis it is for, so command 4 has to follow it. There is a
    // single m_modeAxis: choosing the mode on a second axis takes it from the first.
    if (index == 0) {
        m_armed = false;
        if (value == TableRunMode) {
            m_modeAxis = axis;
        } else {
            if (axis == m_modeAxis)
                m_modeAxis = -1;
            if (axis == m_status.axis)
                m_running = false;
        }
        return;
    }
    if (axis != m_modeAxis)
        return;
    // Arming outlasts the run: another command 2 starts a further run until the mode is written
    // again.
    if (value == 4)
        m_armed = true;
    else if (value == 2 && m_armed)
        start(drive, axis);
}
