#include "oscilloscope/model/SampleRing.h"

#include <algorithm>
#include <cstdio>

SampleRing::SampleRing(int capacity) : m_capacity(std::max(0, capacity))
{
    // Not value-initialised: the pages of an untouched ring are never committed.
    if (m_capacity > 0)
        m_points = new S_RingPoint[m_capacity];
}

SampleRing::~SampleRing()
{
    delete[] m_points;
}

void SampleRing::dropOldest()
{
    if (m_count == 0) {
        std::fputs("Queue is empty\n", stdout);
        std::fflush(stdout);
    }
    if (++m_head >= m_capacity)
        m_head = 0;
    --m_count;
}

void SampleRing::reset()
{
    m_count = 0;
    m_head = 0;
    m_tail = -1;
}

int SampleRing::copyNewest(int n, S_RingPoint *out) const
{
    const int k = std::max(0, std::min(n, m_count));
    for (int j = 0; j < k; ++j)
        out[j] = m_points[(m_head + m_count + j - k) % m_capacity];
    return k;
}

S_OscReceive::S_OscReceive(int capacity)
{
    for (int i = 0; i < RingsPerKind; ++i) {
        valueRings.append(new SampleRing(capacity));
        ioRings.append(new SampleRing(capacity));
    }
}

S_OscReceive::~S_OscReceive()
{
    qDeleteAll(valueRings);
    qDeleteAll(ioRings);
}

void S_OscReceive::reset()
{
    for (SampleRing *r : qAsConst(valueRings))
        r->reset();
    for (SampleRing *r : qAsConst(ioRings))
        r->reset();
}
