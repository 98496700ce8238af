#include "plot/Lcalculator.h"

#include <algorithm>
#include <cmath>

namespace {

// QCPDataContainer::valueRange over all keys, in a tighter loop (this scan is what a
// full-view request costs). NaN and ±inf are skipped: one infinite sample would give a range
// QCustomPlot refuses, and the axis would stop following its data.
QCPRange scanValues(const QCPGraphDataContainer &data, bool &found)
{
    double lower = 0, upper = 0;
    found = false;
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        const double v = it->value;
        if (!std::isfinite(v))
            continue;
        if (!found) {
            lower = upper = v;
            found = true;
        } else {
            lower = v < lower ? v : lower;
            upper = v > upper ? v : upper;
        }
    }
    return QCPRange(lower, upper);
}

} // namespace

Lcalculator::Lcalculator(LOscilloscopePrivate *window, QObject *parent)
    : QThread(parent), m_window(window)
{
}

void Lcalculator::setJobs(const QVector<CoordinateJob> &jobs, double keyFillRatio, double valueFillRatio,
                          quint64 generation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs = jobs;
    m_keyFillRatio = keyFillRatio;
    m_valueFillRatio = valueFillRatio;
    m_generation = generation;
}

QVector<Lcalculator::CoordinateJob> Lcalculator::takeResults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QVector<CoordinateJob> jobs;
    jobs.swap(m_jobs);
    for (CoordinateJob &job : jobs)
        job.graphs.clear();  // the copies of the containers go here, in the GUI thread
    return jobs;
}

void Lcalculator::waitIdle()
{
    wait();
    std::lock_guard<std::mutex> lock(m_mutex);
}

void Lcalculator::run()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The copies of the containers stay until the GUI thread takes the results: releasing them
    // here would let a host write into the samples just read without any ordering between the
    // two threads.
    for (CoordinateJob &job : m_jobs)
        measure(job, m_keyFillRatio, m_valueFillRatio);
}

void Lcalculator::measure(CoordinateJob &job, double keyFillRatio, double valueFillRatio)
{
    QVector<QVector<double>> keyBounds(job.valueAxisCount);
    QVector<QVector<double>> valueBounds(job.valueAxisCount);
    for (GraphJob &graph : job.graphs) {
        const int i = graph.valueAxisIndex;
        if (i < 0 || i >= job.valueAxisCount)
            continue;
        bool found = false;
        QCPRange keyRange = graph.data.keyRange(found, QCP::sdBoth);
        if (!found)
            keyRange = QCPRange(0, 0);
        QCPRange valueRange = scanValues(graph.data, found);
        if (!found)
            valueRange = QCPRange(-0.1, 0.1);
        keyBounds[i] << keyRange.lower << keyRange.upper;
        if (graph.visible)
            valueBounds[i] << valueRange.lower << valueRange.upper;
    }

    job.result.clear();
    for (int i = 0; i < job.valueAxisCount; ++i) {
        S_AdaptRange range;
        if (!keyBounds[i].isEmpty()) {
            const auto keys = std::minmax_element(keyBounds[i].cbegin(), keyBounds[i].cend());
            const double kmin = *keys.first, kmax = *keys.second;
            range.keyLower = (kmin + kmax) / 2 - (kmax - kmin) / 2 / keyFillRatio;
            range.keyUpper = (kmin + kmax) / 2 + (kmax - kmin) / 2 / keyFillRatio;
            // Without a visible graph the value range stays 0 .. 0, which QCustomPlot refuses,
            // so that value axis keeps its range.
            if (!valueBounds[i].isEmpty()) {
                const auto values = std::minmax_element(valueBounds[i].cbegin(), valueBounds[i].cend());
                const double vmin = *values.first, vmax = *values.second;
                double lower = (vmin + vmax) / 2 - (vmax - vmin) / 2 / valueFillRatio;
                double upper = (vmin + vmax) / 2 + (vmax - vmin) / 2 / valueFillRatio;
                if (!job.ioCoordinate) {
                    if (lower >= 0)
                        lower = -upper;
                    else if (upper <= 0)
                        upper = -lower;
                    else if (lower + upper > 0)
                        lower = -upper;
                    else
                        upper = -lower;
                }
                range.valueLower = lower;
                range.valueUpper = upper;
            }
        }
        job.result.append(range);
    }
}
