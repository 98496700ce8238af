#include "functions/download/DownloadFunctions.h"

#include "device/functions/FunctionRegistry.h"
#include "functions/download/motor/MotorParamEditorFunc.h"

namespace download {

void registerFunctions(FunctionRegistry &registry)
{
    registry.addDeviceFunction(FuncName_MotorEncoder,
                               [](int device, QObject *app) { return new MotorParamEditorFunc(device, app); });
}

} // namespace download
