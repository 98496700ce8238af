#pragma once

#include "devicelib/database/S_FunctionTableDefs.h"
#include "devicelib/database/S_RegDef.h"

#include <QMap>
#include <QString>
#include <QStringList>

// Key of a drive database entry; also the header of each entry.
struct S_DatabaseKey
{
    QString name;
    int family = 0;             // 0 "ZKP4", 1 "ZKTW"
    int busType = 0;            // 0 AP, 1 PN, 2 M3, 3 ECAT
    quint32 modelId = 0;
    QString Version;
    bool valid = false;
    QString familyCode;
    QString busName;
    QString modelIdText;

    // Applies the file-name rule: family part "ZKP4"/"ZKTW" and an eight-hex-digit model id.
    void parseName(const QString &baseName);

    // Entries compare by family, bus variant and the low 26 bits of the model id.
    bool operator<(const S_DatabaseKey &o) const;
    bool operator==(const S_DatabaseKey &o) const { return !(*this < o) && !(o < *this); }
};

// One drive database entry: header and nine tables. The tables are implicitly shared maps,
// so copies of an entry cost nothing until one of them is written.
struct S_DatabaseEntry
{
    S_DatabaseKey header;
    QMap<int, S_GroupDef> GroupDefine;
    QMap<quint32, S_RegDef> PnRegDef;
    QMap<quint32, S_RegDef> OpeRegDef;
    QMap<quint32, S_RegDef> TraceDef;
    QMap<quint32, S_RegDef> UnRegDef;
    QMap<quint32, S_RegDef> InfoRegDef;
    QMap<quint32, S_TraceValueDef> TraceValueTable;
    QMap<quint32, S_TraceBitDef> TraceBitTable;
    QMap<quint32, S_AlarmDef> WarnErrorTable;

    S_DatabaseEntry() = default;

    // Makes the access level of a bus variant the active one of every register and trace channel.
    void applyAccessLevel(int busType);
};

QStringList RegExpFindAll(const QString &pattern, const QString &text);
QStringList FindHexIds(const QString &text, const QString &prefix, unsigned minDigits, unsigned maxDigits);
