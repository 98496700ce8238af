/*
 * Ties two catalogue ids to factory lambdas; each captures nothing and builds a new object for the
 * device index and application object it is handed, so registering creates no window.
 */
#include "functions/download/DownloadFunctions.h"

#include "device/functions/FunctionRegistry.h"
#include "functions/download/UpdataFunc.h"
#include "functions/download/motor/MotorParamEditorFunc.h"

namespace download {

void registerFunctions(FunctionRegistry &registry)
{
    registry.addDeviceFunction(FuncName_MotorEncoder,
                               [](int device, QObject *app) { return new MotorParamEditorFunc(device, app); });
    registry.addDeviceFunction(FuncName_Updata,
                               [](int device, QObject *app) { return new UpdataFunc(device, app); });
}

} // namespace download
