#pragma once

#include "devicelib/registers/S_BitOptionKey.h"
#include "devicelib/database/S_LangText.h"

#include <QMap>
#include <QString>

// One named bit field of a register with the texts of its values.
struct S_BitOption
{
    quint32 Start = 0;
    quint32 Length = 0;
    S_LangText Names;
    QMap<quint16, S_LangText> ValueList;
};

enum E_DisplayFormat { DisplayNBL = 0, DisplayHEX = 1, DisplayDEC = 2, DisplayBIT = 3 };

// One register definition of the drive database; fields are named after their JSON keys.
struct S_RegDef
{
    int area = 0;
    quint32 RegNumber = 0;
    quint32 descriptor = 0;
    quint16 NumOfArray = 1;
    qint64 LowerLimit = 0;
    qint64 UpperLimit = 0;
    qint64 Default = 0;
    QString ID;
    S_LangText Names;
    int Group = 0;
    QString Unit;
    int AccessLevel_AP = 0;
    int AccessLevel_PN = 0;
    int AccessLevel_M3 = 0;
    int AccessLevel_ECAT = 0;
    int accessLevel = 0;
    QMap<S_BitOptionKey, S_BitOption> BitOptionList;

    // Fields of the attribute word.
    bool AxisCommon() const { return descriptor & (1u << 3); }
    bool NeedReboot() const { return descriptor & (1u << 4); }
    bool WithSign() const { return descriptor & (1u << 5); }
    bool ReadOnly() const { return descriptor & (1u << 6); }
    int DisplayFormate() const { return int((descriptor >> 7) & 0x3); }
    int Decimals() const { return int((descriptor >> 9) & 0x7); }
    int E2Deivce() const { return int((descriptor >> 25) & 0x7); }
    int DataLength() const { return int((descriptor >> 28) & 0xF); }

    // Access level stored for a bus variant (0 AP, 1 PN, 2 M3, 3 ECAT); 0 for others.
    int accessLevelOf(int busType) const;
};

// A parameter group.
struct S_GroupDef
{
    int ID = 0;
    S_LangText Names;
};
