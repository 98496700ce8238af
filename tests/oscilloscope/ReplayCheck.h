#pragma once

// What a replay shows against the recording it was opened from: every recorded point of every
// channel, as the recording's channel settings draw it (time from the first point, values
// scaled and offset, IO curves stacked two apart). GUI thread.

#include "oscilloscope/model/OscCalculationThread.h"
#include "oscilloscope/model/OscilloscopeModel.h"
#include "oscilloscope/model/SampleRing.h"
#include "plot/LGraph.h"

#include <QtTest>

namespace replaycheck {

// A curve as the plot holds it: (key, value) per point.
using Curve = QVector<QPair<double, double>>;

inline Curve curve(const QPointer<LGraph> &graph)
{
    Curve out;
    const QSharedPointer<QCPGraphDataContainer> data = graph ? graph->getDataContainer()
                                                             : QSharedPointer<QCPGraphDataContainer>();
    if (data)
        for (auto it = data->constBegin(); it != data->constEnd(); ++it)
            out << qMakePair(it->key, it->value);
    return out;
}

// Every curve the model's plot holds for device 0: value curves then IO curves, in key order.
inline QList<Curve> shownCurves(OscilloscopeModel &model)
{
    QList<Curve> out;
    const S_OscDeviceSet set = model.getDeviceSetMap().value(0);
    for (const S_OscValueChannel &c : set.valueChannels)
        out << curve(c.timeGraph);
    for (const S_OscIOChannel &c : set.ioChannels)
        out << curve(c.graph);
    return out;
}

// Compares device 0 of the replay with the rings and channels of the model that recorded it.
inline void compareWithRecording(OscilloscopeModel &recorded, OscilloscopeModel &replay)
{
    const S_OscDeviceSet live = recorded.getDeviceSetMap().value(0);
    const S_OscDeviceSet shown = replay.getDeviceSetMap().value(0);
    QCOMPARE(shown.valueChannels.keys(), live.valueChannels.keys());
    QCOMPARE(shown.ioChannels.keys(), live.ioChannels.keys());
    const S_OscReceive *rings = recorded.getDeviceReceive(0);
    QVERIFY(rings);
    int j = 0;
    for (auto it = shown.valueChannels.cbegin(); it != shown.valueChannels.cend(); ++it, ++j) {
        const S_OscValueChannel &c = it.value();
        QVERIFY(c.timeGraph);
        QCOMPARE(c.scale, live.valueChannels.value(it.key()).scale);
        QCOMPARE(c.yOffset, live.valueChannels.value(it.key()).yOffset);
        const Curve got = curve(c.timeGraph);
        const SampleRing *ring = rings->valueRings.at(j);
        QCOMPARE(got.size(), ring->count());
        const double factor = oscChannelFactor(c, shown.traceSetting) * c.scale;
        for (int i = 0; i < got.size(); ++i) {
            QCOMPARE(got.at(i).first, ring->at(i).key - ring->at(0).key);
            QCOMPARE(got.at(i).second, factor * ring->at(i).value + c.yOffset);
        }
    }
    int i = 0;
    for (auto it = shown.ioChannels.cbegin(); it != shown.ioChannels.cend(); ++it, ++i) {
        QVERIFY(it->graph);
        const Curve got = curve(it->graph);
        const SampleRing *ring = rings->ioRings.at(i);
        QCOMPARE(got.size(), ring->count());
        for (int p = 0; p < got.size(); ++p)
            QCOMPARE(got.at(p).second, ring->at(p).value + it->yOffset + 2.0 * i);
    }
}

} // namespace replaycheck
