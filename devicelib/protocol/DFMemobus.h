#pragma once

#include "devicelib/protocol/BaseDataFrame.h"

// Generic MEMOBUS frame: any function code with raw data bytes (boot-loader steps).
class DFMemobus : public BaseDataFrame
{
    Q_OBJECT
public:
    DFMemobus(quint8 slave, quint8 mainFunCode, quint16 subFunCode, const QList<quint8> &data,
              int priority = 1, quint16 maxWaitTime = 10000);
    ~DFMemobus() override;

    quint8 mainFunCode = 0;
    quint16 subFunCode = 0;
    QList<quint8> data;

    CommuIF::S_CommuPkgTx encodeFrame() override;
    S_RegResult decodeFrame(const CommuIF::S_CommuPkgRx &rxPkg) override;
};
