/*
 * Drives a periodic tick from a thread of its own and rests while nobody receives it. Starting
 * only records a wish; syncRunning() weighs it against the presence of receivers and is queued
 * again whenever the tick signal gains or loses a connection.
 */
#include "app/api/AppTimer.h"

#include <QMetaMethod>
#include <QThread>

namespace ZKTW {

AppTimer::AppTimer(int intervalMs) : QTimer(nullptr), m_interval(intervalMs), m_thread(new QThread(nullptr))
{
    setInterval(m_interval);
    moveToThread(m_thread);
    m_thread->setObjectName(QStringLiteral("AppTimer Thread"));
    m_thread->start(QThread::HighestPriority);
    // Made after moveToThread(), with this object as sender and receiver, so the slot runs in the
    // timer thread.
    connect(this, &QTimer::timeout, this, &AppTimer::slot_timeout);
}

AppTimer::~AppTimer()
{
    // Blocks until the thread's event loop ends; slot_startTimer(false) brings that about with
    // quit().
    m_thread->wait();
    delete m_thread;
}

void AppTimer::slot_startTimer(bool isStart)
{
    m_started = isStart;
    if (isStart) {
        syncRunning();
    } else {
        stop();
        m_thread->quit();
    }
}

void AppTimer::slot_timeout()
{
    // A receiver that was deleted leaves no disconnect notice: the tick notices instead.
    if (!hasReceivers()) {
        stop();
        return;
    }
    emit signal_timeout(m_interval);
}

bool AppTimer::hasReceivers() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&AppTimer::signal_timeout));
}

void AppTimer::syncRunning()
{
    // Both conditions count: a connection made before the start does not run the timer.
    const bool run = m_started && hasReceivers();
    if (run && !isActive())
        start(m_interval);
    else if (!run && isActive())
        stop();
}

void AppTimer::connectNotify(const QMetaMethod &signal)
{
    // Called in the connecting thread; the timer is only touched in its own.
    if (signal == QMetaMethod::fromSignal(&AppTimer::signal_timeout))
        QMetaObject::invokeMethod(this, "syncRunning", Qt::QueuedConnection);
}

void AppTimer::disconnectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&AppTimer::signal_timeout))
        QMetaObject::invokeMethod(this, "syncRunning", Qt::QueuedConnection);
}

} // namespace ZKTW
