/*
 * Turns an alarm definition into display texts, with flag bits choosing between fixed wordings,
 * and splits the cause list into records and fields on request.
 */
#include "devicelib/database/S_AlarmText.h"

#include <QObject>

void S_AlarmText::fromAlarmDef(const S_AlarmDef &def)
{
    // Base 16 without padding: 0x71B reads "A.71B".
    codeText = QStringLiteral("A.%1").arg(def.SelNo, 0, 16).toUpper();
    nameText = def.Names.getName();
    markText = def.Names.getMark();
    confirmText = def.extraText1.getName();
    handleText = def.extraText2.getName();
    kindText = (def.alarmFlags & AlarmFlag_Warning) ? QObject::tr("警告") : QObject::tr("报警");
    eepromText = (def.alarmFlags & AlarmFlag_NoEeprom) ? QObject::tr("NoEEPROM") : QObject::tr("EEPROM");
    resetText = (def.alarmFlags & AlarmFlag_NotResettable) ? QObject::tr("不可复位") : QObject::tr("可复位");
    // One fill: a '%' inside the code or the name is not expanded again.
    titleText = QStringLiteral("%1-%2").arg(codeText, nameText);
}

QList<QStringList> S_AlarmText::parseMark() const
{
    QList<QStringList> records;
    // Empty parts keep fields at their positions: "a|b;" gives two records, the second with one
    // empty field. An empty text likewise gives one record with one empty field.
    for (const QString &record : markText.split(QLatin1Char(';'), Qt::KeepEmptyParts))
        records << record.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    return records;
}
