#include "app/api/AppTimer.h"

#include <QThread>

namespace ZKTW {

AppTimer::AppTimer(int intervalMs) : QTimer(nullptr), m_interval(intervalMs), m_thread(new QThread(nullptr))
{
    setInterval(m_interval);
    moveToThread(m_thread);
    m_thread->setObjectName(QStringLiteral("AppTimer Thread"));
    m_thread->start(QThread::HighestPriority);
    connect(this, &QTimer::timeout, this, &AppTimer::slot_timeout);
}

AppTimer::~AppTimer()
{
    m_thread->wait();
    delete m_thread;
}

void AppTimer::slot_startTimer(bool isStart)
{
    if (isStart) {
        start(m_interval);
    } else {
        stop();
        m_thread->quit();
    }
}

void AppTimer::slot_timeout()
{
    emit signal_timeout(m_interval);
}

} // namespace ZKTW
