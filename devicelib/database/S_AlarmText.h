#pragma once

#include "devicelib/database/S_FunctionTableDefs.h"

#include <QList>
#include <QString>
#include <QStringList>

// The display texts of one alarm definition, shared by the alarm windows and the axis status
// bar so that an alarm reads the same everywhere. A plain value; any thread.
struct S_AlarmText
{
    QString codeText;    // "A.%1": the code in upper-case hex without leading zeros
    QString nameText;    // the name in the display language
    QString markText;    // the cause list: records split by ';', fields by '|'
    QString confirmText; // how to confirm the cause
    QString handleText;  // how to deal with it
    QString kindText;    // "警告" for a warning, else "报警"
    QString eepromText;  // "NoEEPROM" when not kept in EEPROM, else "EEPROM"
    QString resetText;   // "不可复位" when it cannot be reset, else "可复位"
    QString stopText;    // the stop method; fromAlarmDef leaves it as it is
    QString titleText;   // "<codeText>-<nameText>"

    // Fills every text but stopText from the definition.
    void fromAlarmDef(const S_AlarmDef &def);
    // The cause records of markText, empty parts kept.
    QList<QStringList> parseMark() const;
};
