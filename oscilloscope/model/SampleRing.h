#pragma once

#include <QList>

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
// Thread: whoever owns it (the oscilloscope model's rings live in the GUI thread).
class SampleRing
{
public:
    explicit SampleRing(int capacity);
    ~SampleRing();
    SampleRing(const SampleRing &) = delete;
    SampleRing &operator=(const SampleRing &) = delete;

    void push(double time, double value)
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
        }
    }
    // Stores a point after the newest while the ring has room, else drops it (file loading
    // keeps a stored ring's oldest points).
    void append(double time, double value)
    {
        if (m_count >= m_capacity)
            return;
        if (++m_tail >= m_capacity)
            m_tail = 0;
        m_points[m_tail] = S_RingPoint{time, value};
        ++m_count;
    }
    // Empties the ring and keeps its buffer.
    void reset();

    int capacity() const { return m_capacity; }
    int count() const { return m_count; }
    int head() const { return m_head; }
    int tail() const { return m_tail; }
    // The i-th oldest point, 0 <= i < count.
    const S_RingPoint &at(int i) const { return m_points[(m_head + i) % m_capacity]; }
    // Copies the newest min(n, count) points, oldest first, to `out`; returns how many.
    int copyNewest(int n, S_RingPoint *out) const;
    // Copies points first .. first + n - 1 (0 the oldest; the range must lie within count).
    void copyFrom(int first, int n, S_RingPoint *out) const;

private:
    void dropOldest();

    S_RingPoint *m_points = nullptr;
    int m_capacity = 0;
    int m_count = 0;
    int m_head = 0;
    int m_tail = -1;
};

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
