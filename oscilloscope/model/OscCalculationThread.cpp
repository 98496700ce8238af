#include "oscilloscope/model/OscCalculationThread.h"

#include "devicelib/database/S_FunctionTableDefs.h"
#include "oscilloscope/model/FftCalc.h"

#include <QDebug>

#include <algorithm>
#include <cstdlib>

namespace {

// Full buffers for one device; on a failed allocation every buffer stays at capacity 0.
bool allocateInput(S_OscCalcInput &input, int capacity)
{
    S_OscCalcInput fresh;
    for (S_PointBuffer &b : fresh.buffers) {
        S_RingPoint *p = allocateRingPoints(capacity);
        if (!p)
            return false;
        b.storage.reset(p, [](S_RingPoint *q) { std::free(q); });
        b.points = p;
        b.capacity = capacity;
    }
    input = fresh;
    return true;
}

// Refills `buf` with `count` points without copying what the plot may still share: a shared
// or short buffer is replaced by a fresh one, advised for huge pages before it is touched.
QCPGraphData *prepare(QVector<QCPGraphData> &buf, int count)
{
    if (!buf.isDetached() || buf.capacity() < count) {
        buf = QVector<QCPGraphData>();
        buf.reserve(count);
        adviseHugePages(buf.constData(), size_t(buf.capacity()) * sizeof(QCPGraphData));
    }
    buf.resize(count);
    return buf.data();
}

void fill(QCPGraphDataContainer &out, const S_PointBuffer &in, double xOffset, double factor, double yOffset,
          QVector<QCPGraphData> &buf)
{
    out.clear();
    if (in.count <= 0)
        return;
    QCPGraphData *data = prepare(buf, in.count);
    const double t0 = in.points[0].key;
    for (int i = 0; i < in.count; ++i)
        data[i] = QCPGraphData(in.points[i].key - t0 + xOffset, factor * in.points[i].value + yOffset);
    out.set(buf, true);
}

} // namespace

double oscFullScaleDivisor(const S_TraceSetting &setting)
{
    if (setting.UploadFormat != 0 && setting.UploadFormat != 1)
        return 0xFFFF;
    if (setting.DataLength == 1)
        return setting.UploadFormat == 0 ? 0x4000 : 0x8000;
    if (setting.DataLength == 2)
        return 0x1000000;
    return 0xFFFF;
}

double oscChannelFactor(const S_OscValueChannel &channel, const S_TraceSetting &setting)
{
    if (channel.BaseValue == TraceScale::SpeedCode)
        return quint16(channel.maxSpeed) / oscFullScaleDivisor(setting);
    if (channel.BaseValue == TraceScale::TorqueCode)
        return quint16(channel.maxTorque) / oscFullScaleDivisor(setting);
    return 1.0;
}

OscCalculationThread::OscCalculationThread(QObject *parent) : QThread(parent)
{
    ensureInput(0);
}

OscCalculationThread::~OscCalculationThread()
{
    wait();
}

bool OscCalculationThread::ensureInput(int device)
{
    S_OscCalcInput &input = m_inputs[device];
    if (input.buffers[0].capacity > 0)
        return true;
    if (allocateInput(input, InputCapacity))
        return true;
    qWarning() << "OscCalculationThread::ensureInput" << device << "out of memory";
    return false;
}

void OscCalculationThread::setOscSetting(const S_OscSetting &setting, const QMap<int, S_OscDeviceSet> &deviceSets)
{
    if (!m_mutex.tryLock(m_lockTimeoutMs))
        return;
    m_setting = setting;
    m_deviceSets = deviceSets;
    m_mutex.unlock();
}

bool OscCalculationThread::startCalc()
{
    if (!m_mutex.tryLock(m_lockTimeoutMs))
        return false;
    // A run that has released its lock but not yet ended would make start() a no-op.
    const bool running = isRunning();
    m_mutex.unlock();
    // Started with the lock free: a run that found it still held (the GUI thread descheduled
    // between start and unlock) would have ended without calculating.
    if (running)
        return false;
    start(QThread::NormalPriority);
    return true;
}

void OscCalculationThread::run()
{
    // The GUI holds the lock only for a hand-over, never across a wait on this thread.
    QMutexLocker locked(&m_mutex);
    for (auto it = m_deviceSets.begin(); it != m_deviceSets.end(); ++it)
        calculateDevice(it.key());
    m_parity ^= 1;
}

QVector<QCPGraphData> &OscCalculationThread::scratch(int device, int curve)
{
    return m_scratch[device][size_t(curve)][size_t(m_parity)];
}

void OscCalculationThread::calculateDevice(int device)
{
    const S_OscDeviceSet &set = m_deviceSets[device];
    const S_OscCalcInput &input = m_inputs[device];
    S_OscCalcResult &result = m_results[device];

    int j = 0;
    for (auto it = set.valueChannels.cbegin(); it != set.valueChannels.cend() && j < S_OscCalcResult::CurveCount;
         ++it, ++j) {
        const S_OscValueChannel &ch = it.value();
        QCPGraphDataContainer &time = result.time[j];
        QCPGraphDataContainer &fft = result.fft[j];
        fft.clear();
        const S_PointBuffer &in = input.buffers[j];
        const double factor = oscChannelFactor(ch, set.traceSetting) * ch.scale;
        fill(time, in, ch.xOffset, factor, ch.yOffset, scratch(device, j));
        if (m_setting.freqOn == 0 || time.isEmpty())
            continue;
        // Newest point first; a short curve repeats its oldest point at the end.
        const int window = std::max(0, m_setting.fftWindow);
        const int size = time.size();
        QVector<double> keys(window);
        QVector<double> values(window);
        for (int m = 0; m < window; ++m) {
            const QCPGraphData &p = *(time.constBegin() + std::max(size - 1 - m, 0));
            keys[m] = p.key;
            values[m] = p.value;
        }
        S_FFTResult &spectrum = m_spectrum;
        if (!calcFFT(m_setting.isLog, 0, window, keys, values, spectrum)) {
            qDebug() << "OscCalculationThread::run" << "Error1!";
            continue;
        }
        QVector<QCPGraphData> bins(spectrum.frequency.size());
        for (int k = 0; k < bins.size(); ++k)
            bins[k] = QCPGraphData(spectrum.frequency[k], spectrum.amplitude[k]);
        fft.set(bins, true);
    }

    int i = 0;
    for (auto it = set.ioChannels.cbegin(); it != set.ioChannels.cend() && i < S_OscCalcResult::CurveCount;
         ++it, ++i) {
        const S_OscIOChannel &ch = it.value();
        fill(result.io[i], input.buffers[S_OscCalcInput::IoBase + i], ch.xOffset, 1.0, ch.yOffset + 2.0 * i,
             scratch(device, S_OscCalcInput::IoBase + i));
    }
}
