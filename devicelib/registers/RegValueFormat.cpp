/*
 * Turns raw register words into signed numbers and display text as the register's definition
 * directs. FunLoadInt and FunStoreInt convert in opposite directions for widths of 2 to 64 bits,
 * and FormatRegValue uses the first for signed decimals. Bit fields take another path: start and
 * length select an entry of BitOptionList, whose ValueList may name the field's value.
 */
#include "devicelib/registers/RegValueFormat.h"

#include "devicelib/protocol/MemobusProtocol.h"

#include <QDebug>

static quint64 widthMask(uint bits)
{
    // Shifting a 64-bit number by 64 is undefined, so the full width is handled apart; 4 bits give
    // 16 - 1 = 15.
    return bits >= 64 ? ~quint64(0) : (quint64(1) << bits) - 1;
}

qint64 FunLoadInt(quint64 raw, uint bits, bool *ok)
{
    if (ok)
        *ok = true;
    if (bits < 2 || bits > 64) {
        if (ok)
            *ok = false;
        qDebug() << "FunLoadInt" << "Error1";
        return 0;
    }
    const quint64 mask = widthMask(bits);
    // Excess high bits clear ok, yet the low bits are still converted and returned.
    if (raw > mask) {
        if (ok)
            *ok = false;
        raw &= mask;
    }
    // At 16 bits, 0xFFFE has its top bit set: the magnitude is 2 and the result -2.
    if (raw & (quint64(1) << (bits - 1))) {
        // Kept in unsigned arithmetic so the most negative value does not overflow.
        const quint64 magnitude = (quint64(0) - raw) & mask;
        return qint64(quint64(0) - magnitude);
    }
    return qint64(raw & (widthMask(bits - 1)));
}

quint64 FunStoreInt(qint64 value, uint bits, bool *ok)
{
    if (ok)
        *ok = true;
    if (bits < 2 || bits > 64) {
        if (ok)
            *ok = false;
        qDebug() << "FunStoreInt" << "Error1";
        return 0;
    }
    // Every qint64 fits in 64 bits, and the signed shift below would overflow there, so only
    // narrower widths are checked.
    if (bits < 64) {
        const qint64 lo = -(qint64(1) << (bits - 1));
        const qint64 hi = (qint64(1) << (bits - 1)) - 1;
        if (value < lo || value > hi) {
            if (ok)
                *ok = false;
            qDebug() << "FunStoreInt" << "Error2";
            return 0;
        }
    }
    if (value < 0)
        return ((quint64(value) - 1) & widthMask(bits)) + 1;
    return quint64(value);
}

S_RegValue FormatRegValue(const S_RegDef &def, quint32 raw)
{
    S_RegValue v;
    v.raw = raw;
    const int length = def.DataLength();
    if (def.DisplayFormate() == DisplayDEC) {
        double number = 0.0;
        if (length == 2)
            number = def.WithSign() ? double(FunLoadInt(raw & 0xFFFFu, 16)) : double(raw & 0xFFFFu);
        else if (length == 4)
            number = def.WithSign() ? double(FunLoadInt(raw, 32)) : double(raw);
        v.value = number;
        // Ten significant digits show even 4294967295, the largest 32-bit value, without an
        // exponent.
        v.text = QString::number(number, 'g', 10);
        return v;
    }
    // Two digits per byte, zero padded: 0x1A in a 2-byte register reads 001A. Other lengths leave
    // the text empty.
    const int digits = length == 1 ? 2 : length == 2 ? 4 : length == 4 ? 8 : 0;
    if (digits > 0)
        v.text = QStringLiteral("%1").arg(raw, digits, 16, QLatin1Char('0')).toUpper();
    v.value = double(raw);
    return v;
}

QString BitOptionValueText(const S_RegDef &def, quint32 start, quint32 length, quint32 fieldValue)
{
    const quint16 v16 = quint16(fieldValue);
    // The key takes length before start, the reverse of the parameters here.
    auto it = def.BitOptionList.constFind(S_BitOptionKey(length, start));
    if (it == def.BitOptionList.constEnd() || it->ValueList.isEmpty())
        return QString::number(v16);
    auto named = it->ValueList.constFind(v16);
    if (named == it->ValueList.constEnd())
        return QString::number(v16);
    // Named values appear in hex, unnamed ones in decimal: 10 becomes "AH :" plus its name, or
    // plain "10".
    return QStringLiteral("%1H :%2").arg(QString::number(v16, 16).toUpper(), named->getName());
}

QMap<S_BitOptionKey, QString> FormatRegBitOptions(const S_RegDef &def, quint32 value)
{
    QMap<S_BitOptionKey, QString> texts;
    for (auto it = def.BitOptionList.cbegin(); it != def.BitOptionList.cend(); ++it) {
        int field = 0;
        FunGetBitField(value, quint8(it.key().start), quint8(it.key().length), &field);
        QString text;
        if (it->ValueList.isEmpty()) {
            text = QString::number(uint(field));
        } else {
            auto named = it->ValueList.constFind(quint16(field));
            text = named == it->ValueList.constEnd()
                       ? QString::number(uint(field))
                       : QStringLiteral("%1H :%2").arg(QString::number(uint(field), 16).toUpper(), named->getName());
        }
        texts.insert(it.key(), text);
    }
    return texts;
}
