#pragma once

#include "devicelib/protocol/BaseDataFrame.h"

// Consecutive read (sub-function 1): dataNum values from one start address.
class DFReadCon42 : public BaseDataFrame
{
    Q_OBJECT
public:
    DFReadCon42(quint8 slave, quint8 axis, int area, int index, quint8 dataLen, quint16 dataNum,
                int priority = 1, quint16 maxWaitTime = 10000);

    quint8 axis = 0;
    int area = 0;
    int index = 0;
    quint8 dataLen = 2;
    quint16 dataNum = 0;

    CommuIF::S_CommuPkgTx encodeFrame() override;
    S_RegResult decodeFrame(const CommuIF::S_CommuPkgRx &rxPkg) override;
};
