#include "devicelib/protocol/DFWriteInv42.h"
#include "devicelib/protocol/MemobusProtocol.h"

DFWriteInv42::DFWriteInv42(quint8 slave_, quint8 dataLen_, const QList<VirtualAddrCell> &addrList_,
                           const QList<quint32> &valueList_, int priority_, quint16 maxWaitTime_)
    : BaseDataFrame(DFWriteInv42Type, slave_, priority_, maxWaitTime_),
      dataLen(dataLen_), count(quint16(addrList_.size())), addrList(addrList_), valueList(valueList_)
{
}

CommuIF::S_CommuPkgTx DFWriteInv42::encodeFrame()
{
    const int width = qMin<int>(dataLen, 4);
    QByteArray b = header42(4, dataLen, count, 8 * addrList.size());
    for (int i = 0; i < addrList.size(); ++i) {
        VirtualAddrCell &c = addrList[i];
        c.addr = EncodeVirtualAddr(c.axis, c.area, uint(c.index));
        appendBE(b, c.addr, 4);
        // A missing value is sent as 0 rather than read past the list.
        appendBE(b, i < valueList.size() ? valueList.at(i) : 0u, width);
        for (int z = width; z < 4; ++z)
            b.append('\0');
    }
    return makePacket(b, Memobus42AnswerLength(0x42, 4, count, dataLen));
}

S_RegResult DFWriteInv42::decodeFrame(const CommuIF::S_CommuPkgRx &rxPkg)
{
    S_RegResult rs = checkAnswer(rxPkg);
    checkLength42(rs, rxPkg.bytes, 4, count, dataLen);
    rs.valueList = valueList;
    rs.addrList = addrList;
    return finish(rs);
}
