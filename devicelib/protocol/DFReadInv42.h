#pragma once

#include "devicelib/protocol/BaseDataFrame.h"

// Listed read (sub-function 3): one value per address of the list.
class DFReadInv42 : public BaseDataFrame
{
    Q_OBJECT
public:
    DFReadInv42(quint8 slave, quint8 dataLen, const QList<VirtualAddrCell> &addrList,
                int priority = 1, quint16 maxWaitTime = 10000);

    quint8 dataLen = 2;
    quint16 count = 0;
    QList<VirtualAddrCell> addrList;

    CommuIF::S_CommuPkgTx encodeFrame() override;
    S_RegResult decodeFrame(const CommuIF::S_CommuPkgRx &rxPkg) override;
};
