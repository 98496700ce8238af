#pragma once

// The registers a simulated drive was asked for, one list per request frame.

#include "devicelib/protocol/VirtualAddrCell.h"
#include "tests/support/SimDrive.h"

#include <QList>

#include <tuple>

using Access = std::tuple<int, int, int>; // axis, area, index

inline QList<QList<Access>> framesOf(const SimDrive &drive)
{
    QList<QList<Access>> out;
    for (const SimRequest &r : drive.frameLog()) {
        QList<Access> frame;
        for (quint32 addr : r.busAddrs) {
            quint8 axis = 0;
            uint area = 0;
            int index = 0;
            if (DecodeVirtualAddr(addr, axis, area, index))
                frame << Access{axis, int(area), index};
        }
        out << frame;
    }
    return out;
}
