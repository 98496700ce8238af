#pragma once

#include <QMetaType>
#include <QVector>

// One batch of decoded trace samples of one drive. Every filled vector has the length of
// `time`; sample k of a batch belongs to time[k]. Vectors of slots without a channel stay
// empty. Passed by value between threads.
struct S_TraceOriData
{
    QVector<double> time;        // ms
    QVector<double> values[16];  // per value slot: the signed raw values
    QVector<quint8> ioBits[16];  // per IO slot: 0 or 1
    // Samples the drive recorded before this batch's newest that the display never gets: the
    // reader fell behind and the drive wrote over them (zeros stand in for them in this batch),
    // or earlier batches were dropped on their way to a display that could not keep pace.
    qint64 lost = 0;

    // Empties every vector and keeps its capacity; a vector still shared with an emitted copy
    // is left to that copy and replaced by a fresh one of the same capacity.
    void clear()
    {
        lost = 0;
        empty(time);
        for (int i = 0; i < 16; ++i) {
            empty(values[i]);
            empty(ioBits[i]);
        }
    }

private:
    template <class T>
    static void empty(QVector<T> &v)
    {
        if (v.isDetached()) {
            v.resize(0);
            return;
        }
        const int capacity = v.capacity();
        v = QVector<T>();
        v.reserve(capacity);
    }
};
Q_DECLARE_METATYPE(S_TraceOriData)
