/*
 * Carries a request whose function codes and data the caller chooses freely. The base class adds
 * the CRC and checks the answer; a good answer is handed on as raw bytes, not unpacked into
 * values.
 */
#include "devicelib/protocol/DFMemobus.h"

#include <QDebug>

DFMemobus::DFMemobus(quint8 slave_, quint8 mainFunCode_, quint16 subFunCode_, const QList<quint8> &data_,
                     int priority_, quint16 maxWaitTime_)
    : BaseDataFrame(DFMemobusType, slave_, priority_, maxWaitTime_),
      mainFunCode(mainFunCode_), subFunCode(subFunCode_), data(data_)
{
}

DFMemobus::~DFMemobus()
{
    qDebug() << "DFMemobus::~DFMemobus" << QString::number(quintptr(this), 16);
}

CommuIF::S_CommuPkgTx DFMemobus::encodeFrame()
{
    QByteArray b;
    b.reserve(4 + data.size() + 2);
    b.append(char(slave));
    b.append(char(mainFunCode));
    appendBE(b, subFunCode, 2);
    for (quint8 v : qAsConst(data))
        b.append(char(v));
    // No answer length is passed, so the packet carries 0, the mark of a generic frame.
    return makePacket(b);
}

S_RegResult DFMemobus::decodeFrame(const CommuIF::S_CommuPkgRx &rxPkg)
{
    S_RegResult rs = checkAnswer(rxPkg);
    // The copy is the whole answer, slave address and CRC included.
    if (rs.errorCode == 0) {
        rs.rawBytes.reserve(rxPkg.bytes.size());
        for (char c : rxPkg.bytes)
            rs.rawBytes.append(quint8(c));
    }
    return finish(rs);
}
