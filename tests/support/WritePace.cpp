/*
 * Turns growth in a progress count, fixed at construction as bytes or scaled milliseconds, into
 * whole feed steps.
 */
#include "tests/support/WritePace.h"

#include <QFile>

#include <algorithm>

// A step of at least 1 keeps the division in due() defined.
WritePace::WritePace(qint64 step) : m_step(std::max<qint64>(1, step)), m_byBytes(bytesWritten() >= 0)
{
    m_clock.start();
    m_fed = progress();
}

qint64 WritePace::progress() const
{
    return m_byBytes ? bytesWritten() : m_clock.elapsed() * m_step;
}

int WritePace::due()
{
    // A failed later read gives -1, which the clamp turns into no steps.
    const qint64 steps = std::max<qint64>(0, (progress() - m_fed) / m_step);
    // Carries the remainder over: with step 100, 250 new bytes give 2 steps and leave 50.
    m_fed += steps * m_step;
    return int(steps);
}

qint64 WritePace::bytesWritten()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:")) {
            bool ok = false;
            const qint64 n = line.mid(6).trimmed().toLongLong(&ok);
            return ok ? n : -1;
        }
    }
    return -1;
}
