#pragma once

#include "devicelib/protocol/BaseDataFrame.h"

// Listed write (sub-function 4): every value takes four bytes after its address.
class DFWriteInv42 : public BaseDataFrame
{
    Q_OBJECT
public:
    DFWriteInv42(quint8 slave, quint8 dataLen, const QList<VirtualAddrCell> &addrList,
                 const QList<quint32> &valueList, int priority = 1, quint16 maxWaitTime = 10000);

    quint8 dataLen = 2;
    quint16 count = 0;
    QList<VirtualAddrCell> addrList;
    QList<quint32> valueList;

    CommuIF::S_CommuPkgTx encodeFrame() override;
    S_RegResult decodeFrame(const CommuIF::S_CommuPkgRx &rxPkg) override;
};
