/*
 * Ties each hub page number to its task, home-page button, text, icon and group, and finds the
 * page of a task. The hub walks this table to build its buttons, windows and task connections, so
 * a new row also needs a place in the hub's button rows.
 */
#include "functions/tuning/hub/TuningPages.h"

#include "app/api/AppTimer.h"
#include "app/api/IApplication.h"
#include "device/functions/IFunction.h"
#include "devicelib/records/DriveTaskTable.h"

namespace TuningPages {

const QList<Entry> &table()
{
    // The texts are only marked for translation here, under the context TunningWin; the hub's tr()
    // looks them up when it builds the buttons.
    static const QList<Entry> pages = {
        {1, Task_AdvTuningNoHost, "toolButton_FnAAT", QT_TRANSLATE_NOOP("TunningWin", "无控制器自动调谐"),
         ":/images/controllerless.png", "groupBox_AutoTunning"},
        {2, Task_AdvTuningHost, "toolButton_FnRefInputAAT", QT_TRANSLATE_NOOP("TunningWin", "有控制器自动调谐"),
         ":/images/controller.png", "groupBox_AutoTunning"},
        {3, Task_OneParamTuning, "toolButton_CustomTun", QT_TRANSLATE_NOOP("TunningWin", "单参数调谐"),
         ":/images/single.png", "groupBox_ManualTunning"},
        {4, Task_Rigidity, "toolButton_rigidity", QT_TRANSLATE_NOOP("TunningWin", "刚性表设置"), ":/images/rigid.png",
         "groupBox_ManualTunning"},
        {5, Task_VMonitor, "toolButton_VibSup", QT_TRANSLATE_NOOP("TunningWin", "自动振动检测"),
         ":/images/autoCheck.png", "groupBox_CustomTunning"},
        {6, Task_NotchA, "toolButton_AVibSup", QT_TRANSLATE_NOOP("TunningWin", "自动A型抑振"), ":/images/autoA.png",
         "groupBox_CustomTunning"},
        {7, Task_MFC, "toolButton_MFC", QT_TRANSLATE_NOOP("TunningWin", "自动MFC振动检测"), ":/images/autoMFC.png",
         "groupBox_CustomTunning"},
        {8, Task_FFT, "toolButton_EasyFFT", QT_TRANSLATE_NOOP("TunningWin", "EasyFFT"), ":/images/EasyFFT.png",
         "groupBox_CustomTunning"},
    };
    return pages;
}

void takeOffTick(ZKTW::IFunction *function)
{
    if (function)
        function->leaveTick();
}

int pageOfTask(int taskId)
{
    for (const Entry &e : table())
        if (e.taskId == taskId)
            return e.page;
    // Page numbers start at 1, which leaves 0 free for "no page". Task_FFT gives 8, for example,
    // while an id absent from the table ends here.
    return 0;
}

} // namespace TuningPages
