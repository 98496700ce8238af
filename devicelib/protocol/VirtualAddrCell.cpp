#include "devicelib/protocol/VirtualAddrCell.h"

#include <QCoreApplication>

VirtualAddrCell::VirtualAddrCell(quint8 axis_, int area_, int index_, quint16 dataLen_)
    : axis(axis_), area(area_), index(index_), addr(EncodeVirtualAddr(axis_, area_, uint(index_))), dataLen(dataLen_)
{
}

quint32 EncodeVirtualAddr(quint8 axis, int area, uint index)
{
    const quint32 axisBits = quint32(axis & 0xF) << 20;
    switch (area) {
    case RegArea_Pn:
        return (0x80002000u + 2u * (index & 0xFFFu)) | axisBits;
    case RegArea_PnEEPROM:
        return (0x80000000u + 2u * (index & 0xFFFu)) | axisBits;
    case RegArea_Op:
        if (index <= 0x3FFFu)
            return (0x80004000u + 2u * (index & 0x1FFFu)) | axisBits;
        if (index <= 0x2B000u)
            return 0x80020000u | (2u * index) | axisBits;
        return axisBits;
    case RegArea_Info:
        return (0x80018000u + 2u * (index & 0xFFFu)) | axisBits;
    case RegArea_Mon:
        return (0x8001C000u + 2u * (index & 0xFFFu)) | axisBits;
    case RegArea_Trace:
        if (index <= 0x10000u)
            return (0x80030000u | axisBits) + 2u * (index & 0xFFFFu);
        return 0;
    default:
        return axisBits;
    }
}

bool DecodeVirtualAddr(quint32 addr, quint8 &axis, uint &area, int &index)
{
    axis = quint8((addr >> 20) & 0xF);
    const quint32 window = addr & 0xFF0FF000u;
    switch (window) {
    case 0x80000000u:
    case 0x80001000u:
        area = RegArea_PnEEPROM;
        index = int((addr >> 1) & 0xFFF);
        return true;
    case 0x80002000u:
    case 0x80003000u:
        area = RegArea_Pn;
        index = int((addr >> 1) & 0xFFF);
        return true;
    case 0x80004000u:
    case 0x80005000u:
    case 0x80006000u:
        area = RegArea_Op;
        index = int((addr >> 1) & 0x1FFF);
        return true;
    case 0x80018000u:
    case 0x80019000u:
        area = RegArea_Info;
        index = int((addr >> 1) & 0xFFF);
        return true;
    case 0x8001C000u:
    case 0x8001D000u:
        area = RegArea_Mon;
        index = int((addr >> 1) & 0xFFF);
        return true;
    default:
        break;
    }
    if (window >= 0x80030000u && window <= 0x80050000u) {
        area = RegArea_Trace;
        index = int(((addr & ~0x00F00000u) - 0x80030000u) / 2);
        return true;
    }
    if (window >= 0x80020000u && window <= 0x8002F000u) {
        area = RegArea_Op;
        index = int((addr >> 1) & 0x7FFFF);
        return true;
    }
    return false;
}

QString VirtualAddrCell::toString() const
{
    static const char *const prefixes[] = {"Pn", "Pn", "Op", "Info", "Mon", "Trace"};
    const QString prefix = (area >= 0 && area <= 5) ? QString::fromLatin1(prefixes[area]) : QString();
    return QStringLiteral("%1 %2%3")
        .arg(QStringLiteral("Axis_") + QChar(ushort('A' + axis)), prefix,
             QString::number(uint(index), 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

static const QMap<int, QString> &regAreaNamesTable()
{
    static const QMap<int, QString> table{
        {RegArea_Pn, QString::fromUtf8(QT_TRANSLATE_NOOP("RegArea", "Pn参数"))},
        {RegArea_PnEEPROM, QString::fromUtf8(QT_TRANSLATE_NOOP("RegArea", "Pn参数_EEPROM"))},
        {RegArea_Op, QString::fromUtf8(QT_TRANSLATE_NOOP("RegArea", "操作参数"))},
        {RegArea_Info, QString::fromUtf8(QT_TRANSLATE_NOOP("RegArea", "信息参数"))},
        {RegArea_Mon, QString::fromUtf8(QT_TRANSLATE_NOOP("RegArea", "监视参数"))},
        {RegArea_Trace, QString::fromUtf8(QT_TRANSLATE_NOOP("RegArea", "轨迹数据"))},
    };
    return table;
}

const StaticTable<int, QString> g_RegAreaNames(&regAreaNamesTable);
