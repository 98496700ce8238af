/*
 * Adds up tick milliseconds until the period is reached and answers due on the following call,
 * whose own milliseconds are dropped.
 */
#include "device/functions/TimeDivider.h"

bool TimeDivider::isDue(int ms)
{
    if (m_period == 0)
        return true;
    if (m_elapsed < m_period) {
        m_elapsed += quint32(ms);
        return false;
    }
    m_elapsed = 0;
    return true;
}

void TimeDivider::setPeriod(int ms)
{
    if (quint32(ms) == m_period)
        return;
    m_period = quint32(ms);
    m_elapsed = 0;
}
