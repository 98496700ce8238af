#pragma once

#include "devicelib/records/StaticTable.h"

#include <QMetaType>
#include <QString>

// Ids of the functions the tool offers. 4 to 8 are not used.
enum E_FuncName {
    FuncName_Trace = 0,
    FuncName_TraceReplay = 1,
    FuncName_Virtual = 2,
    FuncName_Commu = 3,
    FuncName_Watch = 9,
    FuncName_DeviceInfo = 10,
    FuncName_UserParam = 11,
    FuncName_DigitalIO = 12,
    FuncName_AnalogIO = 13,
    FuncName_MotorEncoder = 14,
    FuncName_Feedback = 15,
    FuncName_Voltage = 16,
    FuncName_Check = 17,
    FuncName_Home = 18,
    FuncName_TrialPannel = 19,
    FuncName_Trial = 20,
    FuncName_MultiAxisPJog = 21,
    FuncName_CJog = 22,
    FuncName_Jog = 23,
    FuncName_ProgJog = 24,
    FuncName_Analysis = 25,
    FuncName_Resolve = 26,
    FuncName_Tunning = 27,
    FuncName_GainAdjust = 28,
    FuncName_MFC = 29,
    FuncName_PosCor = 30,
    FuncName_Ripple = 31,
    FuncName_Error = 32,
    FuncName_Updata = 33,
    FuncName_UserGuide = 34,
    FuncName_MotorIdentify = 35,
    FuncName_AlrmClr = 36,
    FuncName_EncoderClr = 37,
    FuncName_CurAdj = 38,
};
Q_DECLARE_METATYPE(E_FuncName)

// Where a function's dock goes.
enum E_FuncDockArea { FuncDock_Left = 0, FuncDock_Right = 1, FuncDock_Top = 2, FuncDock_Bottom = 3, FuncDock_Center = 4 };

// One catalogue row; a default row (id without entry) has empty texts, zeros and false.
struct S_FuncInfo
{
    QString key;        // "func/..."; not unique (18/37 and 25/26 share one)
    QString name;       // action text and dock title
    QString icon;       // resource path, used when the icon provider has none for the key
    int dockArea = 0;   // E_FuncDockArea
    int category = 0;   // key of g_FuncCategoryMap
    bool openOnBuild = false;
};

// The catalogue by id and the groups of the function tree. Built on first use and read-only
// afterwards (readable from any thread); their texts stay in the source language whatever
// translator is installed.
extern const StaticTable<int, S_FuncInfo> g_FuncInfoMap;
extern const StaticTable<int, QString> g_FuncCategoryMap;

// Queued signals and action data carry these types.
void registerFuncCatalogueMetaTypes();
