#pragma once

#include <QTimer>

class QThread;

namespace ZKTW {

// The application's 10 ms tick. Lives in its own "AppTimer Thread"; every
// receiver in another thread gets one queued call per tick. A started tick with nobody
// connected to it pauses, so an idle application is not woken 100 times a second for nothing,
// and goes on when a receiver connects.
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

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private slots:
    // Runs the timer while it was started and someone receives the tick. Timer thread.
    void syncRunning();

private:
    bool hasReceivers() const;

    int m_interval;
    QThread *m_thread;
    bool m_started = false; // timer thread only
};

} // namespace ZKTW
