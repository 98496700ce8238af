#include "devicelib/records/DriveTaskTable.h"

#include <QCoreApplication>

namespace {

S_DriveTaskInfo row(int code, int type, bool trace, bool second, const char *name)
{
    S_DriveTaskInfo r;
    r.cmdCode = code;
    r.type = type;
    r.traceCompatible = trace;
    r.secondFlag = second;
    r.name = QString::fromUtf8(name);
    return r;
}

#define TASK_NAME(t) QT_TRANSLATE_NOOP("DriveTask", t)

const QMap<int, S_DriveTaskInfo> &driveTaskTable()
{
    static const QMap<int, S_DriveTaskInfo> table{
        {Task_Idle, row(-1, 0, true, false, TASK_NAME("空闲"))},
        {Task_Monitor, row(-1, 0, true, false, TASK_NAME("监视"))},
        {Task_Rigidity, row(0x1001, 0, true, false, TASK_NAME("Task_Rigidity"))},
        {Task_Jog, row(0x1002, 1, true, false, TASK_NAME("点动"))},
        {Task_OriginSearch, row(0x1003, 1, true, false, TASK_NAME("找零"))},
        {Task_ProgramJog, row(0x1004, 1, true, false, TASK_NAME("程序点动"))},
        {Task_UserParamInit, row(0x1005, 0, false, true, TASK_NAME("用户参数初始化"))},
        {Task_AlarmClear, row(0x1006, 0, true, false, TASK_NAME("报警信息清除"))},
        {Task_MultiTurnClear, row(0x1008, 0, false, true, TASK_NAME("多圈数据清除"))},
        {Task_AnalogOffsetAuto, row(0x1009, 0, true, false, TASK_NAME("模拟量期望偏置自动调整"))},
        {Task_SpeedCmdZeroAdjust, row(0x100A, 0, true, false, TASK_NAME("速度指令手动零调"))},
        {Task_TorqueCmdZeroAdjust, row(0x100B, 0, true, false, TASK_NAME("转矩指令手动零调"))},
        {Task_AnalogMonitorZeroAdjust, row(0x100C, 0, true, false, TASK_NAME("模拟量监视器手动零调"))},
        {Task_AnalogMonitorGainAdjust, row(0x100D, 0, true, false, TASK_NAME("模拟量监视器手动增益调试"))},
        {Task_CurrentZeroAuto, row(0x100E, 0, true, false, TASK_NAME("电流检测自动零调"))},
        {Task_CurrentZeroManual, row(0x100F, 2, true, false, TASK_NAME("电流检测手动零调"))},
        {Task_MultiTurnLimitSet, row(0x1013, 0, false, false, TASK_NAME("多旋转圈数上限值设定"))},
        {Task_OptionCardClear, row(0x1014, 0, true, false, TASK_NAME("选购卡检测结果清除"))},
        {Task_VibrationLevelInit, row(0x101B, 2, true, false, TASK_NAME("振动检测电平初始化"))},
        {Task_PoleDetection, row(0x1080, 1, true, false, TASK_NAME("磁极检测"))},
        {Task_CurrentJog, row(0x1082, 1, true, false, TASK_NAME("电流点动"))},
        {Task_ForcedOutput, row(0x200E, 0, true, true, TASK_NAME("输出信号强制设定"))},
        {Task_AdvTuningNoHost, row(0x1201, 0, true, false, TASK_NAME("无上位指令高级调谐"))},
        {Task_AdvTuningHost, row(0x1202, 2, true, false, TASK_NAME("有上位指令高级调谐"))},
        {Task_OneParamTuning, row(0x1203, 2, true, false, TASK_NAME("单参数调谐"))},
        {Task_NotchA, row(0x1204, 2, true, false, TASK_NAME("A型陷波器设置"))},
        {Task_MFC, row(0x1205, 2, true, false, TASK_NAME("MFC设置"))},
        {Task_FFT, row(0x1206, 0, false, false, TASK_NAME("FFT"))},
        {Task_VMonitor, row(0x1207, 2, true, false, TASK_NAME("V_Monitor"))},
        {Task_AlarmReset, row(0x2001, 0, true, false, TASK_NAME("Task_AlarmReset"))},
        {Task_MultiTurnLatch, row(0x2002, 0, true, false, TASK_NAME("Task_Multi_turnLatch"))},
        {Task_CmdPulseCounterClear, row(0x2003, 0, true, false, TASK_NAME("Task_CommandPulseCounterClear"))},
        {Task_FbkPulseCounterClear, row(0x2004, 0, true, false, TASK_NAME("Task_FeedbackPulseCounterPurge"))},
        {Task_FullClosedFbkPulseCounterClear,
         row(0x2005, 0, true, false, TASK_NAME("Task_FullClosed_loopFeedbackPulseCounterPurge"))},
        {Task_ContinuousTrace, row(0x2000, 0, true, true, TASK_NAME("连续轨迹跟踪"))},
        {Task_TableRun, row(0x2007, 0, false, true, TASK_NAME("表执行"))},
        {Task_TriggerTrace, row(0x200A, 0, true, true, TASK_NAME("触发轨迹跟踪"))},
    };
    return table;
}

} // namespace

const StaticTable<int, S_DriveTaskInfo> g_DriveTaskMap(&driveTaskTable);
