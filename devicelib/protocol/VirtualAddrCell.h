#pragma once

#include "devicelib/records/StaticTable.h"

#include <QList>
#include <QMetaType>
#include <QString>

enum E_RegArea {
    RegArea_Pn = 0,
    RegArea_PnEEPROM = 1,
    RegArea_Op = 2,
    RegArea_Info = 3,
    RegArea_Mon = 4,
    RegArea_Trace = 5,
};

// Address of one register of one axis; `addr` is the bus address the frames carry.
struct VirtualAddrCell
{
    quint8 axis = 0;
    int area = 0;
    int index = 0;
    quint32 addr = 0;
    quint16 dataLen = 0;

    VirtualAddrCell() = default;
    VirtualAddrCell(quint8 axis_, int area_, int index_, quint16 dataLen_ = 0);

    QString toString() const;
    bool operator==(const VirtualAddrCell &o) const
    {
        return axis == o.axis && area == o.area && index == o.index && addr == o.addr && dataLen == o.dataLen;
    }
};
Q_DECLARE_METATYPE(VirtualAddrCell)
Q_DECLARE_METATYPE(QList<VirtualAddrCell>)

quint32 EncodeVirtualAddr(quint8 axis, int area, uint index);
bool DecodeVirtualAddr(quint32 addr, quint8 &axis, uint &area, int &index);

// Area number -> display name ("Pn参数", ...).
extern const StaticTable<int, QString> g_RegAreaNames;
