#pragma once

#include "devicelib/protocol/VirtualAddrCell.h"

#include <QList>
#include <QMetaType>
#include <QString>

// Outcome of one data frame; `valid` is false only in a default record.
struct S_RegResult
{
    bool valid = false;
    int frameType = 0;
    int priority = 0;
    int errorCode = 0;
    QString time;
    quint16 queueWaitMs = 0;
    quint16 answerMs = 0;
    QList<VirtualAddrCell> addrList;
    QList<quint32> valueList;
    QList<quint8> rawBytes;

    // Answered without error.
    bool ok() const { return valid && errorCode == 0; }
};
Q_DECLARE_METATYPE(S_RegResult)
