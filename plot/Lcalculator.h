#pragma once

#include "plot/S_AdaptRange.h"

#include <QSharedPointer>
#include <QThread>
#include <QVector>
#include <qcustomplot.h>

#include <mutex>

class LOscilloscopePrivate;

// Auto-scale scan (runs on its own thread). The GUI thread hands it a snapshot of what to
// measure (setJobs) before start, so the worker never walks the widget's object maps nor reads
// a container that a host may refill meanwhile.
class Lcalculator : public QThread
{
    Q_OBJECT
public:
    struct GraphJob
    {
        int valueAxisIndex = 0;
        bool visible = true;
        // A copy taken in the GUI thread. Copying shares the samples (implicit sharing), so it
        // costs nothing; a host that writes the graph's container while the scan runs writes
        // into a fresh buffer of its own.
        QCPGraphDataContainer data;
    };
    struct CoordinateJob
    {
        int axisTypeKey = 0;
        int coordinateKey = 0;
        int valueAxisCount = 0;
        bool ioCoordinate = false;
        QVector<GraphJob> graphs;
        QVector<S_AdaptRange> result;
    };

    Lcalculator(LOscilloscopePrivate *window, QObject *parent = nullptr);

    // Only while the thread is not running.
    void setJobs(const QVector<CoordinateJob> &jobs, double keyFillRatio, double valueFillRatio, quint64 generation);
    QVector<CoordinateJob> takeResults();
    // Returns once no scan runs. Beside QThread::wait it takes the scan's own lock, so the
    // caller's later writes are ordered after every read of the scan (also for ThreadSanitizer,
    // which cannot see Qt's futex-based locking).
    void waitIdle();
    quint64 generation() const { return m_generation; }

    static void measure(CoordinateJob &job, double keyFillRatio, double valueFillRatio);

protected:
    void run() override;

private:
    LOscilloscopePrivate *m_window;
    std::mutex m_mutex;  // held by the scan for its whole run
    QVector<CoordinateJob> m_jobs;
    double m_keyFillRatio = 0.95;
    double m_valueFillRatio = 0.85;
    quint64 m_generation = 0;
};
