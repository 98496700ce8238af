/*
 * Edits the copied database in two passes handed to copyWithEdits(). The first sees each register
 * table, removes the dropped registers and then reshapes the history registers that remain; the
 * second sees the whole entry once its tables are back in place and swaps in the alarm table. A
 * history register that the table lacks is not created.
 */
#pragma once

// A drive database for the alarm window: the sample database whose TW entry holds the alarm
// history registers as arrays of ten and an alarm table with every flag, two languages, cause
// lists with good, two-field and empty records and a name holding "%1"; with or without an
// entry for code 0.

#include "tests/functions/monitor/SampleDatabaseCopy.h"

#include <QJsonArray>
#include <QJsonObject>

namespace alarmdb {

// One code feeds three fields: "020" gives SelNo 020, IDName A.020 and ENUMName ALM_020. Without
// an English name the alarm has a Chinese entry only; with one, the English mark is the Chinese
// mark behind "E:", so a test can tell which language was read.
inline QJsonObject alarm(const char *code, const char *kind, const char *eeprom, const char *reset,
                         const QString &name, const QString &mark, const QString &english = QString())
{
    QJsonArray names{QJsonObject{{"Language", "chinese"}, {"Name", name}, {"Mark", mark}}};
    if (!english.isEmpty())
        names.append(QJsonObject{{"Language", "english"}, {"Name", english}, {"Mark", "E:" + mark}});
    return QJsonObject{{"SelNo", code},       {"IDName", QString("A.") + code}, {"ENUMName", QString("ALM_") + code},
                       {"WRNALM", kind},      {"EEPROM", eeprom},               {"RESET", reset},
                       {"EncoderInvalid", "FALSE"}, {"PosDataInvalid", "FALSE"}, {"StopMode", "0x1"},
                       {"OverLoad", ""},      {"ErrorExt", ""},                 {"Names", names}};
}

inline QJsonArray alarms(bool withCodeZero)
{
    QJsonArray a;
    if (withCodeZero)
        a.append(alarm("000", "ALM", "EEPROM", "RESET", QStringLiteral("无报警"), QString()));
    // Records are separated by ';' and their fields by '|', so this mark holds a full record and
    // one lacking its third field. The closing ';' of alarm 900 leaves an empty record at the end.
    a.append(alarm("020", "ALM", "NOEEPROM", "NORESET", QStringLiteral("参数异常"),
                   QStringLiteral("原因一|确认一|措施一;原因二|确认二")));
    a.append(alarm("0A1", "WRN", "EEPROM", "RESET", QStringLiteral("负载%1过高"), QString()));
    a.append(alarm("7A0", "ALM", "EEPROM", "NOTRESET", QStringLiteral("过热"), QStringLiteral("a|b|c;d|e|f"),
                   QStringLiteral("Overheat")));
    a.append(alarm("900", "WRN", "NOEEPROM", "RESET", QStringLiteral("位置偏差过大"), QStringLiteral("x|y|z;")));
    return a;
}

// `drop` names registers ("Un50A", "Pn641") the entry leaves out.
inline bool writeDatabase(const QString &folder, bool withCodeZero, const QStringList &drop = {})
{
    const auto tables = [&](const QString &table, QJsonArray &list) {
        const bool monitor = table == QLatin1String("UnRegDef");
        if (!monitor && table != QLatin1String("PnRegDef"))
            return;
        const QString prefix = monitor ? "Un" : "Pn";
        // Runs backwards so that a removal does not shift entries still to be visited.
        for (int i = list.size() - 1; i >= 0; --i) {
            const QString number =
                list.at(i).toObject().value("BaseAttribute").toObject().value("RegNumber").toString().toUpper();
            // The number is in upper case here, so `drop` must spell its hex digits that way:
            // "Un50A" matches, "Un50a" does not.
            if (drop.contains(prefix + number))
                list.removeAt(i);
        }
        if (!monitor)
            return;
        for (int i = 0; i < list.size(); ++i) {
            QJsonObject reg = list.at(i).toObject();
            QJsonObject base = reg.value("BaseAttribute").toObject();
            const QString number = base.value("RegNumber").toString().toUpper();
            if (!QStringList{"500", "52A", "835", "83F", "849", "853", "867"}.contains(number))
                continue;
            base["NumOfArray"] = "10";
            base["DataLength"] = number == QLatin1String("500") ? "2" : "4";
            // The limit follows the length: two bytes reach 65535, four reach 4294967295.
            base["UpperLimit"] = number == QLatin1String("500") ? "65535" : "4294967295";
            // Qt's JSON objects are values, so the edited copies must be stored back at both
            // levels or the change is lost.
            reg["BaseAttribute"] = base;
            list[i] = reg;
        }
    };
    return sampledb::copyWithEdits(folder, tables, [&](QJsonObject &entry) {
        QJsonObject functions = entry.value("FunctionTabls").toObject();
        functions["Warn&ErrorTable"] = alarms(withCodeZero);
        entry["FunctionTabls"] = functions;
    });
}

} // namespace alarmdb
