#pragma once

#include "devicelib/protocol/BaseDataFrame.h"

// Consecutive write (sub-function 2): values from one start address.
class DFWriteCon42 : public BaseDataFrame
{
    Q_OBJECT
public:
    DFWriteCon42(quint8 slave, quint8 axis, int area, int index, quint8 dataLen, quint16 count,
                 const QList<quint32> &valueList, int priority = 1, quint16 maxWaitTime = 10000);

    quint8 axis = 0;
    int area = 0;
    int index = 0;
    quint8 dataLen = 2;
    quint16 count = 0;
    QList<quint32> valueList;

    CommuIF::S_CommuPkgTx encodeFrame() override;
    S_RegResult decodeFrame(const CommuIF::S_CommuPkgRx &rxPkg) override;
};
