#pragma once

#include "devicelib/database/S_LangText.h"
#include "devicelib/records/S_ServoBaseInfo.h"
#include "devicelib/records/S_TraceSetting.h"

#include <QColor>
#include <QMap>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

class LCoordinate;
class LGraph;
class QCPGraphData;
template <class DataType>
class QCPDataContainer;
using QCPGraphDataContainer = QCPDataContainer<QCPGraphData>;

// One chosen value channel of a drive: its axis, the drive database's trace-value entry of its
// register, how it is drawn, and where the plot scheme placed it. Plain value record.
struct S_OscValueChannel
{
    quint8 axis = 0;
    // The trace-value entry, copied whole when the channel is chosen.
    quint16 SelNo = 0;
    quint8 VxSftL = 0;
    quint8 VxSftR = 0;
    qint32 AvrgSel = 0;
    qint32 BaseValue = 0;  // TraceScale::SpeedCode (0xE701), TraceScale::TorqueCode (0xE702) or 0
    QString Unit;
    qint32 Group = 0;
    qint32 UserLevel_AP = 0;
    qint32 UserLevel_PN = 0;
    qint32 UserLevel_M3 = 0;
    qint32 UserLevel_ECAT = 0;
    qint32 userLevel = 0;  // the further level
    S_LangText Names;

    QColor color;
    double reserved = 1.0; // stored, no behaviour
    double xOffset = 0.0;
    double yOffset = 0.0;
    double scale = 1.0;
    qint16 maxSpeed = 0;   // of the channel's axis, from the drive identity
    qint16 maxTorque = 0;
    qint32 valueRange = 3000; // not stored in files

    // Placement by the scheme builder; -1 means not placed.
    qint32 timeAxisTypeKey = 0;
    qint32 timeCoordKey = -1;
    qint32 timeGraphKey = -1;
    qint32 freqAxisTypeKey = 1;
    qint32 freqCoordKey = -1;
    qint32 freqGraphKey = -1;

    // Valid only while the plot scheme lives.
    QPointer<LGraph> timeGraph;
    QPointer<LGraph> freqGraph;
    QSharedPointer<QCPGraphDataContainer> timeData;
    QSharedPointer<QCPGraphDataContainer> freqData;
    QPointer<LCoordinate> timeCoordinate;

    // Back to unplaced, without graphs: a copy taken into another project is placed anew.
    void clearPlotLinks()
    {
        const S_OscValueChannel fresh;
        timeAxisTypeKey = fresh.timeAxisTypeKey;
        timeCoordKey = fresh.timeCoordKey;
        timeGraphKey = fresh.timeGraphKey;
        freqAxisTypeKey = fresh.freqAxisTypeKey;
        freqCoordKey = fresh.freqCoordKey;
        freqGraphKey = fresh.freqGraphKey;
        timeGraph.clear();
        freqGraph.clear();
        timeData.reset();
        freqData.reset();
        timeCoordinate.clear();
    }

    // "Axis<axis>-0x<SelNo in upper-case hex>|<name>", for reports and CSV headers.
    QString caption() const
    {
        return QStringLiteral("Axis%1-0x%2|%3").arg(axis).arg(QString::number(SelNo, 16).toUpper(), Names.getName());
    }
};

// One chosen IO (bit) channel of a drive.
struct S_OscIOChannel
{
    quint8 axis = 0;
    // The trace-bit entry, copied whole when the channel is chosen.
    quint8 SelNo = 0;
    qint32 UserLevel_AP = 0;
    qint32 UserLevel_PN = 0;
    qint32 UserLevel_M3 = 0;
    qint32 UserLevel_ECAT = 0;
    qint32 userLevel = 0;
    S_LangText Names;

    QColor color;
    qint32 reserved = 3000; // stored, no behaviour
    double xOffset = 0.0;
    double yOffset = 0.0;

    qint32 axisTypeKey = 0;
    qint32 coordKey = -1;
    qint32 graphKey = -1;

    QPointer<LGraph> graph;
    QSharedPointer<QCPGraphDataContainer> data;

    void clearPlotLinks()
    {
        axisTypeKey = 0;
        coordKey = -1;
        graphKey = -1;
        graph.clear();
        data.reset();
    }
};

// Everything the oscilloscope knows about one drive: identity, trace setting and the chosen
// channels by channel key (ascending key = slot order).
struct S_OscDeviceSet
{
    S_ServoBaseInfo info;
    S_TraceSetting traceSetting;
    QMap<quint32, S_OscValueChannel> valueChannels;
    QMap<quint32, S_OscIOChannel> ioChannels;
};
