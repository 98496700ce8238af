#include "devicelib/protocol/DFWriteCon42.h"
#include "devicelib/protocol/MemobusProtocol.h"

DFWriteCon42::DFWriteCon42(quint8 slave_, quint8 axis_, int area_, int index_, quint8 dataLen_, quint16 count_,
                           const QList<quint32> &valueList_, int priority_, quint16 maxWaitTime_)
    : BaseDataFrame(DFWriteCon42Type, slave_, priority_, maxWaitTime_),
      axis(axis_), area(area_), index(index_), dataLen(dataLen_), count(count_), valueList(valueList_)
{
}

CommuIF::S_CommuPkgTx DFWriteCon42::encodeFrame()
{
    QByteArray b = header42(2, dataLen, count, 4 + valueList.size() * dataLen);
    appendBE(b, EncodeVirtualAddr(axis, area, uint(index)), 4);
    for (quint32 v : qAsConst(valueList))
        appendBE(b, v, dataLen);
    return makePacket(b, Memobus42AnswerLength(0x42, 2, count, dataLen));
}

S_RegResult DFWriteCon42::decodeFrame(const CommuIF::S_CommuPkgRx &rxPkg)
{
    S_RegResult rs = checkAnswer(rxPkg);
    checkLength42(rs, rxPkg.bytes, 2, count, dataLen);
    rs.valueList = valueList;
    rs.addrList.append(VirtualAddrCell(axis, area, index));
    return finish(rs);
}
