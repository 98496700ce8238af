#pragma once

// Writes a copy of the sample drive database (SimDriveDatabase::sampleFolder) into a folder, letting the
// caller change the register tables of the TW entry on the way, for windows whose tests need
// registers the sample lacks or shapes it does not have.

#include "tests/support/SimDriveDatabase.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

namespace sampledb {

// `edit` gets each table of the TW entry by name ("PnRegDef", "UnRegDef" ...) with its list of
// register definitions to change in place; `editEntry`, when given, then gets the whole TW entry.
// False when a file cannot be read or written.
inline bool copyWithEdits(const QString &folder, const std::function<void(const QString &table, QJsonArray &list)> &edit,
                          const std::function<void(QJsonObject &entry)> &editEntry = {})
{
    const QString sample = SimDriveDatabase::sampleFolder();
    const QString sub = QStringLiteral("Param/ZK-Series");
    if (!QDir(folder).mkpath(sub))
        return false;
    for (const QString &name : QDir(sample + "/" + sub).entryList({"*.json"}, QDir::Files)) {
        QFile in(sample + "/" + sub + "/" + name);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        QJsonObject root = QJsonDocument::fromJson(in.readAll()).object();
        if (name.startsWith(QLatin1String("ZKTW"))) {
            QJsonArray tables = root.value("TableList").toArray();
            for (int t = 0; t < tables.size(); ++t) {
                QJsonObject table = tables.at(t).toObject();
                QJsonArray list = table.value("ParamList").toArray();
                edit(table.value("Name").toString(), list);
                table["ParamList"] = list;
                tables[t] = table;
            }
            root["TableList"] = tables;
            if (editEntry)
                editEntry(root);
        }
        QFile out(folder + "/" + sub + "/" + name);
        if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(root).toJson()) < 0)
            return false;
    }
    return true;
}

} // namespace sampledb
