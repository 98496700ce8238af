#pragma once

#include "devicelib/database/S_RegDef.h"

#include <QMap>
#include <QString>

// One formatted element of a register value.
struct S_RegValue
{
    quint32 raw = 0;
    QString text;
    double value = 0.0;
};

// Signed n-bit conversions between raw words and numbers (two's complement).
qint64 FunLoadInt(quint64 raw, uint bits, bool *ok = nullptr);
quint64 FunStoreInt(qint64 value, uint bits, bool *ok = nullptr);

// Text and number of one raw word as the definition shows it (decimals not applied).
S_RegValue FormatRegValue(const S_RegDef &def, quint32 raw);
// Text of every bit field of a value ("%1H :%2" where the field's value has a name).
QMap<S_BitOptionKey, QString> FormatRegBitOptions(const S_RegDef &def, quint32 value);
// "%1H :%2" text of a field value, or the value in decimal when it has no name.
QString BitOptionValueText(const S_RegDef &def, quint32 start, quint32 length, quint32 fieldValue);
