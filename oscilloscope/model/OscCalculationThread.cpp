#include "oscilloscope/model/OscCalculationThread.h"

#include "devicelib/database/S_FunctionTableDefs.h"
#include "oscilloscope/model/FftCalc.h"

#include <QDebug>

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

// Makes `buf` ready to take `count` points without copying what the plot may still share: a
// shared or short buffer is replaced by a fresh one, advised for huge pages before it is
// touched. Its size is kept at most `count`: the points past it are appended as they are read,
// so a fresh buffer's memory is written once, not first default-constructed point by point.
void prepare(QVector<QCPGraphData> &buf, int count)
{
    if (!buf.isDetached() || buf.capacity() < count) {
        buf = QVector<QCPGraphData>();
        buf.reserve(count);
        adviseHugePages(buf.constData(), size_t(buf.capacity()) * sizeof(QCPGraphData));
    }
    if (buf.size() > count)
        buf.resize(count);
}

// The span's points, still held by the ring, as a curve starting at xOffset: time relative to
// the first point, value scaled and offset.
void fill(QCPGraphDataContainer &out, const SampleRing *ring, const S_RingSpan &span, double xOffset, double factor,
          double yOffset, QVector<QCPGraphData> &buf)
{
    // Released, not cleared: clearing a container the plot shares would first copy its points.
    out = QCPGraphDataContainer();
    if (!ring || span.count <= 0)
        return;
    // Written as plain pairs: the point class's constructor is out of line, a call per point.
    static_assert(sizeof(QCPGraphData) == sizeof(S_RingPoint) && std::is_trivially_copyable<QCPGraphData>::value,
                  "a ring point and a curve point share one layout");
    prepare(buf, span.count);
    // Points up to the buffer's size overwrite those of an earlier run; the rest are appended.
    const int held = buf.size();
    auto *data = held > 0 ? reinterpret_cast<S_RingPoint *>(buf.data()) : nullptr;
    int written = 0;
    double t0 = 0;
    ring->read(span.first, span.count, [&](const S_RingPoint *points, int n) {
        if (written == 0)
            t0 = points[0].key;
        int i = 0;
        for (; i < n && written + i < held; ++i)
            data[written + i] = S_RingPoint{points[i].key - t0 + xOffset, factor * points[i].value + yOffset};
        for (; i < n; ++i) {
            const S_RingPoint p{points[i].key - t0 + xOffset, factor * points[i].value + yOffset};
            buf.append(*reinterpret_cast<const QCPGraphData *>(&p));
        }
        written += n;
    });
    // Points the owner dropped before they were read are left out.
    if (written < buf.size())
        buf.resize(written);
    out.set(buf, true);
}

// The cores this process may run on.
int usableCores()
{
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
#endif
    return std::max(1, int(std::thread::hardware_concurrency()));
}

// Runs the jobs, each once, on this thread and a helper per further usable core (at most
// seven) when there are enough points to pay for them: a full display's first run is mostly
// the page faults of its fresh point buffers, which each core takes on its own. Jobs touch
// only their own curve.
void runSideBySide(const std::vector<std::function<void()>> &jobs, qint64 points)
{
    constexpr qint64 kPointsPerHelper = 1000000;
    static const int cores = usableCores();
    const int helpers = int(std::min<qint64>({7, points / kPointsPerHelper, qint64(jobs.size()) - 1,
                                              qint64(cores - 1)}));
    std::atomic<size_t> next{0};
    auto work = [&jobs, &next] {
        for (size_t k = next++; k < jobs.size(); k = next++)
            jobs[k]();
    };
    std::vector<std::thread> threads;
    for (int h = 0; h < helpers; ++h)
        threads.emplace_back(work);
    work();
    for (std::thread &t : threads)
        t.join();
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

const SampleRing *S_OscCalcInput::ring(int span) const
{
    if (!receive || span < 0 || span >= BufferCount)
        return nullptr;
    return span < IoBase ? receive->valueRings.value(span) : receive->ioRings.value(span - IoBase);
}

OscCalculationThread::OscCalculationThread(QObject *parent) : QThread(parent)
{
}

OscCalculationThread::~OscCalculationThread()
{
    wait();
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

void OscCalculationThread::calculateDevice(int device)
{
    const S_OscDeviceSet &set = m_deviceSets[device];
    const S_OscCalcInput input = m_inputs.value(device);
    S_OscCalcResult &result = m_results[device];
    auto &buffers = m_scratch[device];
    const int parity = m_parity;

    std::vector<std::function<void()>> fills;
    qint64 points = 0;
    int j = 0;
    for (auto it = set.valueChannels.cbegin(); it != set.valueChannels.cend() && j < S_OscCalcResult::CurveCount;
         ++it, ++j) {
        const S_OscValueChannel &ch = it.value();
        result.fft[j].clear();
        const S_RingSpan span = input.spans[size_t(j)];
        const SampleRing *ring = input.ring(j);
        const double factor = oscChannelFactor(ch, set.traceSetting) * ch.scale;
        QVector<QCPGraphData> &buf = buffers[size_t(j)][size_t(parity)];
        QCPGraphDataContainer &time = result.time[j];
        const double xOffset = ch.xOffset, yOffset = ch.yOffset;
        fills.push_back([&time, ring, span, xOffset, factor, yOffset, &buf] {
            fill(time, ring, span, xOffset, factor, yOffset, buf);
        });
        points += ring ? span.count : 0;
    }
    const int valueCurves = j;
    int i = 0;
    for (auto it = set.ioChannels.cbegin(); it != set.ioChannels.cend() && i < S_OscCalcResult::CurveCount;
         ++it, ++i) {
        const S_OscIOChannel &ch = it.value();
        const S_RingSpan span = input.spans[size_t(S_OscCalcInput::IoBase + i)];
        const SampleRing *ring = input.ring(S_OscCalcInput::IoBase + i);
        QVector<QCPGraphData> &buf = buffers[size_t(S_OscCalcInput::IoBase + i)][size_t(parity)];
        QCPGraphDataContainer &io = result.io[i];
        const double xOffset = ch.xOffset, yOffset = ch.yOffset + 2.0 * i;
        fills.push_back([&io, ring, span, xOffset, yOffset, &buf] { fill(io, ring, span, xOffset, 1.0, yOffset, buf); });
        points += ring ? span.count : 0;
    }
    runSideBySide(fills, points);

    if (m_setting.freqOn == 0)
        return;
    for (j = 0; j < valueCurves; ++j) {
        const QCPGraphDataContainer &time = result.time[j];
        if (time.isEmpty())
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
        result.fft[j].set(bins, true);
    }
}
