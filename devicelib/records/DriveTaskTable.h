/*
 * Numbers the drive tasks and declares a read-only table that describes a task by its id. A lookup
 * in g_DriveTaskMap builds the rows on first use and returns a copy of the row, so callers hold no
 * reference into the table.
 */
#pragma once

#include "devicelib/records/StaticTable.h"

#include <QString>

// Drive task ids; 36 is unused, 37 means idle.
enum E_TaskName {
    // The values are written out because they serve as table keys: a new entry must not shift the
    // existing ones.
    Task_Monitor = 0,
    Task_Rigidity = 1,
    Task_Jog = 2,
    Task_OriginSearch = 3,
    Task_ProgramJog = 4,
    Task_UserParamInit = 5,
    Task_AlarmClear = 6,
    Task_MultiTurnClear = 7,
    Task_AnalogOffsetAuto = 8,
    Task_SpeedCmdZeroAdjust = 9,
    Task_TorqueCmdZeroAdjust = 10,
    Task_AnalogMonitorZeroAdjust = 11,
    Task_AnalogMonitorGainAdjust = 12,
    Task_CurrentZeroAuto = 13,
    Task_CurrentZeroManual = 14,
    Task_MultiTurnLimitSet = 15,
    Task_OptionCardClear = 16,
    Task_VibrationLevelInit = 17,
    Task_PoleDetection = 18,
    Task_CurrentJog = 19,
    Task_ForcedOutput = 20,
    Task_AdvTuningNoHost = 21,
    Task_AdvTuningHost = 22,
    Task_OneParamTuning = 23,
    Task_NotchA = 24,
    Task_MFC = 25,
    Task_FFT = 26,
    Task_VMonitor = 27,
    Task_AlarmReset = 28,
    Task_MultiTurnLatch = 29,
    Task_CmdPulseCounterClear = 30,
    Task_FbkPulseCounterClear = 31,
    Task_FullClosedFbkPulseCounterClear = 32,
    Task_ContinuousTrace = 33,
    Task_TableRun = 34,
    Task_TriggerTrace = 35,
    Task_Idle = 37,
};

struct S_DriveTaskInfo
{
    // A missing id yields 0 here, not the -1 of idle, so ask contains() when the two must be told
    // apart.
    int cmdCode = 0;             // operation-mode code; -1 for idle and monitoring
    int type = 0;                // channel type 0, 1 or 2
    bool traceCompatible = false;
    bool secondFlag = false;
    QString name;
};

// Task id -> row; a missing id yields the default record.
extern const StaticTable<int, S_DriveTaskInfo> g_DriveTaskMap;
