#pragma once

// A drive database for the diagnostic windows: the sample database with the registers the
// drive information window reads and the sample lacks (motor and encoder texts per axis,
// encoder resolution, drive and motor power, rated speed and torque), and helpers that put
// texts and values into a simulated drive.

#include "devicelib/protocol/VirtualAddrCell.h"
#include "tests/functions/monitor/SampleDatabaseCopy.h"
#include "tests/support/SimDrive.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace diag {

// Copies the sample database into `folder`, adding the registers to its TW entry; with
// monitorRegisters, monitor registers from index 0x900 on are added until the entry has that many.
inline bool writeDatabase(const QString &folder, int monitorRegisters = 0)
{
    struct Extra
    {
        const char *table;
        const char *number;
        const char *format;
        int length;
        int count;
        bool common;
    };
    static const Extra extras[] = {
        {"InfoRegDef", "D", "PRMDEF_BASEHEX", 2, 1, false},  {"InfoRegDef", "811", "PRMDEF_BASEDEC", 2, 8, false},
        {"InfoRegDef", "81C", "PRMDEF_BASEDEC", 2, 8, false}, {"InfoRegDef", "825", "PRMDEF_BASEDEC", 2, 8, false},
        {"PnRegDef", "E12", "PRMDEF_BASEDEC", 2, 1, true},    {"PnRegDef", "F02", "PRMDEF_BASEDEC", 2, 1, false},
        {"PnRegDef", "F05", "PRMDEF_BASEHEX", 2, 1, false},   {"PnRegDef", "F07", "PRMDEF_BASEDEC", 2, 1, false},
        {"PnRegDef", "F09", "PRMDEF_BASEDEC", 4, 1, false},
    };
    return sampledb::copyWithEdits(folder, [monitorRegisters](const QString &tableName, QJsonArray &list) {
        const QJsonObject shape = list.first().toObject();
        for (const Extra &e : extras) {
            if (tableName != QLatin1String(e.table))
                continue;
            // A register the sample has already is replaced.
            for (int i = list.size() - 1; i >= 0; --i)
                if (list.at(i).toObject().value("BaseAttribute").toObject().value("RegNumber").toString() ==
                    QLatin1String(e.number))
                    list.removeAt(i);
            QJsonObject reg = shape;
            QJsonObject base = shape.value("BaseAttribute").toObject();
            const QString id = QStringLiteral("%1%2").arg(e.table[0] == 'P' ? "Pn" : "Info").arg(e.number);
            base["RegNumber"] = e.number;
            base["ID"] = id;
            base["DisplayFormate"] = e.format;
            base["DataLength"] = QString::number(e.length);
            base["NumOfArray"] = QString::number(e.count);
            base["AxisCommon"] = e.common ? "true" : "false";
            base["ReadOnly"] = "true";
            base["WithSign"] = "false";
            base["LowerLimit"] = "0";
            base["UpperLimit"] = e.length == 4 ? "4294967295" : "65535";
            base["Default"] = "0";
            reg["BaseAttribute"] = base;
            QJsonArray names;
            for (const char *lang : {"chinese", "english"})
                names.append(QJsonObject{{"Language", lang}, {"Name", id}, {"Mark", id}});
            reg["Names"] = names;
            list.append(reg);
        }
        if (tableName == QLatin1String("UnRegDef")) {
            for (int i = 0; list.size() < monitorRegisters; ++i) {
                QJsonObject reg = shape;
                QJsonObject base = shape.value("BaseAttribute").toObject();
                const QString number = QString::number(0x900 + i, 16).toUpper();
                base["RegNumber"] = number;
                base["ID"] = QStringLiteral("Un") + number;
                reg["BaseAttribute"] = base;
                QJsonArray names;
                for (const char *lang : {"chinese", "english"})
                    names.append(QJsonObject{{"Language", lang}, {"Name", base["ID"]}, {"Mark", base["ID"]}});
                reg["Names"] = names;
                list.append(reg);
            }
        }
    });
}

// A text packed two bytes a word, high byte first, NUL-padded to `words` words.
inline void setText(SimDrive &drive, int axis, int area, int index, const QByteArray &text, int words = 8)
{
    for (int i = 0; i < words; ++i) {
        const quint8 hi = 2 * i < text.size() ? quint8(text.at(2 * i)) : 0;
        const quint8 lo = 2 * i + 1 < text.size() ? quint8(text.at(2 * i + 1)) : 0;
        drive.setValue(axis, area, index + i, quint32(hi) << 8 | lo);
    }
}

} // namespace diag
