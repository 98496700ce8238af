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
    // Answers count up as they come in from the drives (0: not a drive's answer). A register's
    // cell never takes an answer older than the one it holds: answers applied in different
    // threads can be applied out of order.
    quint64 answerSeq = 0;

    // Answered without error.
    bool ok() const { return valid && errorCode == 0; }
};
Q_DECLARE_METATYPE(S_RegResult)
