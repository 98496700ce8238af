#pragma once

#include <QTimer>

class QThread;

namespace ZKTW {

// The application's 10 ms tick. Lives in its own "AppTimer Thread"; every
// receiver in another thread gets one queued call per tick.
class AppTimer : public QTimer
{
    Q_OBJECT
public:
    explicit AppTimer(int intervalMs = 10);
    // Waits for the thread to finish: stop the timer (queued) first.
    ~AppTimer() override;

    QThread *timerThread() const { return m_thread; }

signals:
    void signal_timeout(int ms);

public slots:
    void slot_startTimer(bool isStart);
    void slot_timeout();

private:
    int m_interval;
    QThread *m_thread;
};

} // namespace ZKTW
