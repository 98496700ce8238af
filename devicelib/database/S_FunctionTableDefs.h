#pragma once

#include "devicelib/database/S_LangText.h"

#include <QString>
#include <QtGlobal>

// Scale codes of a trace value channel (`BaseValue`). Drive databases carry them as the texts
// "MAXTRQC" (0xE701) and "OSVELCC" (0xE702); whatever the texts suggest, 0xE701 scales a level
// or a curve by the axis's maximum speed and 0xE702 by its maximum torque.
namespace TraceScale {
constexpr int SpeedCode = 0xE701;  // database text "MAXTRQC"
constexpr int TorqueCode = 0xE702; // database text "OSVELCC"
} // namespace TraceScale

// One trace value channel of a drive.
struct S_TraceValueDef
{
    quint16 SelNo = 0;
    quint8 VxSftL = 0;
    quint8 VxSftR = 0;
    bool AvrgSel = false;
    int BaseValue = 0;          // TraceScale::SpeedCode, TraceScale::TorqueCode or 0
    QString Unit;
    int Group = 0;
    int UserLevel_AP = 0;
    int UserLevel_PN = 0;
    int UserLevel_M3 = 0;
    int UserLevel_ECAT = 0;
    int userLevel = 0;
    S_LangText Names;

    int userLevelOf(int busType) const;
};

// One trace bit channel of a drive.
struct S_TraceBitDef
{
    quint8 SelNo = 0;
    int UserLevel_AP = 0;
    int UserLevel_PN = 0;
    int UserLevel_M3 = 0;
    int UserLevel_ECAT = 0;
    int userLevel = 0;
    S_LangText Names;

    int userLevelOf(int busType) const;
};

enum E_AlarmFlag : quint8 {
    AlarmFlag_Warning = 0x01,
    AlarmFlag_NoEeprom = 0x02,
    AlarmFlag_NotResettable = 0x08,
    AlarmFlag_EncoderInvalid = 0x10,
    AlarmFlag_PosDataInvalid = 0x20,
};

// One alarm or warning of a drive.
struct S_AlarmDef
{
    quint16 SelNo = 0;
    quint8 alarmFlags = 0;
    quint8 stopOverload = 0;
    QString IDName;
    QString ENUMName;
    S_LangText Names;
    S_LangText extraText1;
    S_LangText extraText2;
};
