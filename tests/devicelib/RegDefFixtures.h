/*
 * Builds register definitions in memory; a test starts from makeRegDef and hangs named bit fields
 * on the result with addBitOption.
 */
#pragma once

#include "devicelib/database/S_RegDef.h"

// Builds register definitions for tests without going through a database file.
inline S_RegDef makeRegDef(int area, quint32 index, int dataLength, int format, bool withSign = false,
                           int count = 1, qint64 def = 0, bool axisCommon = false)
{
    S_RegDef d;
    d.area = area;
    d.RegNumber = index;
    // The length goes into bits 28 to 31, the format from bit 7 up, the sign flag into bit 5 and
    // the axis flag into bit 3; length 2, format 1 and signed give 0x200000A0.
    d.descriptor = (quint32(dataLength) << 28) | (quint32(format) << 7) | (withSign ? 1u << 5 : 0u)
                   | (axisCommon ? 1u << 3 : 0u);
    d.NumOfArray = quint16(count);
    d.Default = def;
    d.ID = QStringLiteral("R%1").arg(index, 0, 16);
    return d;
}

inline S_LangText chineseText(const QString &text)
{
    S_LangText t;
    t.names.insert(QStringLiteral("chinese"), text);
    return t;
}

// A field [start, start + length) whose values 0 and 1 have names.
inline void addBitOption(S_RegDef &d, quint32 start, quint32 length, bool withNames = true)
{
    S_BitOption o;
    o.Start = start;
    o.Length = length;
    if (withNames) {
        o.ValueList.insert(0, chineseText(QStringLiteral("关")));
        o.ValueList.insert(1, chineseText(QStringLiteral("开")));
        o.ValueList.insert(0xA, chineseText(QStringLiteral("十")));
    }
    // The key takes the length before the start, the reverse of this function's parameters.
    d.BitOptionList.insert(S_BitOptionKey(length, start), o);
}
