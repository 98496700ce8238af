/*
 * Ties the compensation family to the program's registries. Device functions and the sweep task
 * are filed as small factory lambdas, so none of them is built until its lambda is called with a
 * device index and application object, or with a task context; the two held modes are computed and
 * handed over at once.
 */
#include "functions/compensation/CompensationFunctions.h"

#include "device/functions/FunctionRegistry.h"
#include "functions/compensation/poscor/PosCorrectionFunc.h"
#include "functions/compensation/ripple/ReduceRippleFunc.h"
#include "functions/compensation/ripple/ReduceRippleThread.h"
#include "functions/compensation/ripple/RippleSettingTable.h"
#include "functions/compensation/sweep/SystemAnalysisFunc.h"
#include "functions/compensation/sweep/TABCMDTask.h"
#include "devicelib/records/DriveTaskTable.h"
#include "tasks/core/TaskRegistry.h"

namespace CompensationFunctions {

// The lambdas capture nothing, so they stay valid after this call returns, and each call makes a
// new object.
void registerFunctions(FunctionRegistry &registry)
{
    // Id 25 would build the same class; only id 29 is offered.
    registry.addDeviceFunction(FuncName_MFC,
                               [](int deviceIndex, QObject *app) { return new SystemAnalysisFunc(deviceIndex, app); });
    registry.addDeviceFunction(FuncName_PosCor,
                               [](int deviceIndex, QObject *app) { return new PosCorrectionFunc(deviceIndex, app); });
    registry.addDeviceFunction(FuncName_Ripple,
                               [](int deviceIndex, QObject *app) { return new ReduceRippleFunc(deviceIndex, app); });
    // The modes the ripple window sets on a drive by itself.
    registry.addHeldMode(ReduceRippleThread::heldModeEnd());
    registry.addHeldMode(RippleSettingTable::heldModeEnd());
}

void registerTasks(TaskRegistry &registry)
{
    registry.add(Task_TableRun, [](const TaskContext &c) { return new TABCMDTask(c); });
}

} // namespace CompensationFunctions
