/*
 * Keeps samples in fixed circular buffers and copies them out oldest first. The constructor
 * allocates the storage once; after that only head, tail and count move. The header's inline
 * pushes call dropOldest() with the lock already held, so it takes none itself: std::mutex is not
 * recursive. copyNewest() and copyFrom() take no lock either and are for the writing thread.
 */
#include "oscilloscope/model/SampleRing.h"

#include <cstring>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
} // namespace

// The pages of an untouched buffer are never committed. A large one is aligned to and advised
// for huge pages, so filling it takes few page faults.
S_RingPoint *allocateRingPoints(int capacity)
{
    const size_t bytes = size_t(capacity) * sizeof(S_RingPoint);
    if (bytes < kHugePage)
        return static_cast<S_RingPoint *>(std::malloc(bytes));
    // aligned_alloc wants a size that is a multiple of the alignment. 200000 points of 16 bytes
    // are 3200000 bytes, rounded up to two pages, 4194304 bytes.
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void *p = std::aligned_alloc(kHugePage, rounded);
#ifdef __linux__
    if (p)
        madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return static_cast<S_RingPoint *>(p);
}

SampleRing::SampleRing(int capacity) : m_capacity(std::max(0, capacity))
{
    if (m_capacity > 0) {
        m_points = allocateRingPoints(m_capacity);
        if (!m_points)
            throw std::bad_alloc();
    }
}

SampleRing::~SampleRing()
{
    std::free(m_points);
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
    std::lock_guard<std::mutex> locked(m_lock);
    m_count = 0;
    m_head = 0;
    // The next store increments the tail first, so -1 puts it in slot 0, where the head now is.
    // m_stored is left alone: serial numbers run on across a reset.
    m_tail = -1;
    ++m_resets;
}

void SampleRing::held(qint64 &oldest, int &count, quint64 &resets) const
{
    std::lock_guard<std::mutex> locked(m_lock);
    oldest = m_stored - m_count;
    count = m_count;
    resets = m_resets;
}

quint64 SampleRing::resets() const
{
    std::lock_guard<std::mutex> locked(m_lock);
    return m_resets;
}

void adviseHugePages(const void *p, size_t bytes)
{
#ifdef __linux__
    // The start rounds up and the end down, so neighbouring memory is not advised. With p at 3 MB
    // and 4 MB of bytes, the range is 4 MB to 6 MB.
    const auto begin = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) / kHugePage * kHugePage;
    const auto end = (reinterpret_cast<uintptr_t>(p) + bytes) / kHugePage * kHugePage;
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

int SampleRing::copyNewest(int n, S_RingPoint *out) const
{
    const int k = std::max(0, std::min(n, m_count));
    copyFrom(m_count - k, k, out);
    return k;
}

void SampleRing::copyFrom(int first, int n, S_RingPoint *out) const
{
    if (n <= 0 || m_capacity < 1)
        return;
    // At most two blocks: up to the end of the storage, then from its start.
    const int start = int((qint64(m_head) + first) % m_capacity);
    // With capacity 8, m_head 6, first 1 and n 4, start is 7: one point comes from slot 7, the
    // other three from slots 0 to 2.
    const int head = std::min(n, m_capacity - start);
    std::memcpy(out, m_points + start, size_t(head) * sizeof(S_RingPoint));
    if (n > head)
        std::memcpy(out + head, m_points, size_t(n - head) * sizeof(S_RingPoint));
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
    // Each ring locks for itself, so another thread can briefly see some rings emptied and others
    // not.
    for (SampleRing *r : qAsConst(valueRings))
        r->reset();
    for (SampleRing *r : qAsConst(ioRings))
        r->reset();
}
