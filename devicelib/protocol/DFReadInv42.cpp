#include "devicelib/protocol/DFReadInv42.h"
#include "devicelib/protocol/MemobusProtocol.h"

DFReadInv42::DFReadInv42(quint8 slave_, quint8 dataLen_, const QList<VirtualAddrCell> &addrList_,
                         int priority_, quint16 maxWaitTime_)
    : BaseDataFrame(DFReadInv42Type, slave_, priority_, maxWaitTime_),
      dataLen(dataLen_), count(quint16(addrList_.size())), addrList(addrList_)
{
}

CommuIF::S_CommuPkgTx DFReadInv42::encodeFrame()
{
    QByteArray b = header42(3, dataLen, count, 4 * addrList.size());
    for (const VirtualAddrCell &c : qAsConst(addrList))
        appendBE(b, EncodeVirtualAddr(c.axis, c.area, uint(c.index)), 4);
    return makePacket(b, Memobus42AnswerLength(0x42, 3, count, dataLen));
}

S_RegResult DFReadInv42::decodeFrame(const CommuIF::S_CommuPkgRx &rxPkg)
{
    S_RegResult rs = checkAnswer(rxPkg);
    checkLength42(rs, rxPkg.bytes, 3, count, dataLen);
    rs.addrList = addrList;
    return finish(rs);
}
