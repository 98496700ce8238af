#pragma once

#include <QList>

#include <algorithm>
#include <mutex>

// One received sample: time in ms on the device's trace time base, and the raw value (0.0 or
// 1.0 for an IO channel). Laid out as QCPGraphData (key, value).
struct S_RingPoint
{
    double key;
    double value;
};

// Uninitialised storage for `capacity` points (untouched pages cost no memory); free with
// std::free. Null when the memory cannot be had.
S_RingPoint *allocateRingPoints(int capacity);
// Asks for huge pages over the whole 2 MB pages inside [p, p + bytes), before first touch.
void adviseHugePages(const void *p, size_t bytes);

// The receive ring of one channel: a circular queue of `capacity` points allocated once,
// left uninitialised so that untouched capacity costs no memory. A full ring drops its oldest
// point, so it holds at most capacity - 1 points. Not copyable.
// Every point stored gets the next serial number (0 for the ring's first), which a reader on
// another thread uses to name points that stay put while the owner keeps pushing.
// Thread: its owner (the model's rings: the GUI thread) writes it and reads it without waiting;
// another thread reads it only through read(). Every write takes the ring's lock, which read()
// holds for one block of points at a time.
class SampleRing
{
public:
    // Most points read() hands over under one hold of the lock.
    static constexpr int ReadBlock = 16384;

    explicit SampleRing(int capacity);
    ~SampleRing();
    SampleRing(const SampleRing &) = delete;
    SampleRing &operator=(const SampleRing &) = delete;

    void push(double time, double value)
    {
        std::lock_guard<std::mutex> locked(m_lock);
        pushLocked(time, value);
    }
    // Pushes n points under one hold of the lock.
    template <class V>
    void push(const double *times, const V *values, int n)
    {
        std::lock_guard<std::mutex> locked(m_lock);
        for (int k = 0; k < n; ++k)
            pushLocked(times[k], double(values[k]));
    }
    // Stores a point after the newest while the ring has room, else drops it (file loading
    // keeps a stored ring's oldest points).
    void append(double time, double value)
    {
        std::lock_guard<std::mutex> locked(m_lock);
        appendLocked(time, value);
    }
    void append(const S_RingPoint *points, int n)
    {
        std::lock_guard<std::mutex> locked(m_lock);
        for (int k = 0; k < n; ++k)
            appendLocked(points[k].key, points[k].value);
    }
    // Empties the ring and keeps its buffer; counted, so that a reader holding serial numbers
    // can tell a reset from points dropped as the ring filled.
    void reset();

    int capacity() const { return m_capacity; }
    int count() const { return m_count; }
    int head() const { return m_head; }
    int tail() const { return m_tail; }
    // Serial number of the oldest point held (of the next one when empty).
    qint64 oldestSerial() const { return m_stored - m_count; }
    // The i-th oldest point, 0 <= i < count.
    const S_RingPoint &at(int i) const { return m_points[(m_head + i) % m_capacity]; }
    // Copies the newest min(n, count) points, oldest first, to `out`; returns how many.
    int copyNewest(int n, S_RingPoint *out) const;
    // Copies points first .. first + n - 1 (0 the oldest; the range must lie within count).
    void copyFrom(int first, int n, S_RingPoint *out) const;

    // From any thread: hands the points with serial numbers first .. first + n - 1 that the
    // ring still holds to f(const S_RingPoint *block, int size), oldest first, in blocks of at
    // most ReadBlock points, each under the ring's lock; so a writer waits for one block at
    // most. Points dropped or reset before their block came are skipped. Returns how many
    // were handed over.
    template <class F>
    int read(qint64 first, int n, F &&f) const;
    // From any thread: the serial number of the oldest point held, how many are held and how
    // often the ring was reset, taken together under the lock.
    void held(qint64 &oldest, int &count, quint64 &resets) const;
    // From any thread: how often the ring was reset.
    quint64 resets() const;

private:
    void pushLocked(double time, double value)
    {
        if (m_capacity < 1)
            return;
        if (m_count + 1 >= m_capacity)
            dropOldest();
        if (m_count != m_capacity) {
            if (++m_tail >= m_capacity)
                m_tail = 0;
            m_points[m_tail] = S_RingPoint{time, value};
            ++m_count;
            ++m_stored;
        }
    }
    void appendLocked(double time, double value)
    {
        if (m_count >= m_capacity)
            return;
        if (++m_tail >= m_capacity)
            m_tail = 0;
        m_points[m_tail] = S_RingPoint{time, value};
        ++m_count;
        ++m_stored;
    }
    void dropOldest();

    // A standard mutex: ThreadSanitizer sees its hand-overs, also when contended (a contended
    // QMutex waits and wakes inside the uninstrumented Qt library, so every point would pass
    // for a race).
    mutable std::mutex m_lock;
    S_RingPoint *m_points = nullptr;
    int m_capacity = 0;
    int m_count = 0;
    int m_head = 0;
    int m_tail = -1;
    qint64 m_stored = 0; // points stored since construction
    quint64 m_resets = 0;
};

template <class F>
int SampleRing::read(qint64 first, int n, F &&f) const
{
    int handed = 0;
    const qint64 end = first + std::max(n, 0);
    for (qint64 next = first; next < end;) {
        std::lock_guard<std::mutex> locked(m_lock);
        const qint64 oldest = m_stored - m_count;
        next = std::max(next, oldest);
        const qint64 stop = std::min(end, m_stored);
        if (next >= stop)
            break;
        const int start = int((m_head + (next - oldest)) % m_capacity);
        const int k = int(std::min<qint64>({stop - next, qint64(ReadBlock), qint64(m_capacity - start)}));
        f(static_cast<const S_RingPoint *>(m_points + start), k);
        handed += k;
        next += k;
    }
    return handed;
}

// The receive rings of one device: one per possible trace slot of each kind, whether or not a
// channel is chosen. Owns its rings.
struct S_OscReceive
{
    static constexpr int RingsPerKind = 16;

    S_OscReceive() = default;
    // 16 value rings and 16 IO rings of `capacity` points each.
    explicit S_OscReceive(int capacity);
    ~S_OscReceive();
    S_OscReceive(const S_OscReceive &) = delete;
    S_OscReceive &operator=(const S_OscReceive &) = delete;

    // Every ring emptied, buffers kept.
    void reset();

    QList<SampleRing *> valueRings;
    QList<SampleRing *> ioRings;
};
