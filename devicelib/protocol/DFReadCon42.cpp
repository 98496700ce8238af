#include "devicelib/protocol/DFReadCon42.h"
#include "devicelib/protocol/MemobusProtocol.h"

DFReadCon42::DFReadCon42(quint8 slave_, quint8 axis_, int area_, int index_, quint8 dataLen_, quint16 dataNum_,
                         int priority_, quint16 maxWaitTime_)
    : BaseDataFrame(DFReadCon42Type, slave_, priority_, maxWaitTime_),
      axis(axis_), area(area_), index(index_), dataLen(dataLen_), dataNum(dataNum_)
{
}

CommuIF::S_CommuPkgTx DFReadCon42::encodeFrame()
{
    QByteArray b = header42(1, dataLen, dataNum, 4);
    appendBE(b, EncodeVirtualAddr(axis, area, uint(index)), 4);
    return makePacket(b, Memobus42AnswerLength(0x42, 1, dataNum, dataLen));
}

S_RegResult DFReadCon42::decodeFrame(const CommuIF::S_CommuPkgRx &rxPkg)
{
    S_RegResult rs = checkAnswer(rxPkg);
    checkLength42(rs, rxPkg.bytes, 1, dataNum, dataLen);
    rs.addrList.append(VirtualAddrCell(axis, area, index));
    return finish(rs);
}
