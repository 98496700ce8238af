#include "functions/jog/JogFunctions.h"

#include "device/functions/FunctionRegistry.h"
#include "functions/jog/curadj/CurAdjFunc.h"
#include "functions/jog/identify/MotorIdentifyFunc.h"
#include "functions/jog/guide/UserGuideFunc.h"

namespace jog {

void registerFunctions(FunctionRegistry &registry)
{
    registry.addDeviceFunction(FuncName_CurAdj, [](int device, QObject *app) { return new CurAdjFunc(device, app); });
    registry.addDeviceFunction(FuncName_MotorIdentify,
                               [](int device, QObject *app) { return new MotorIdentifyFunc(device, app); });
    // A factory case only: the device's function list never offers it, so it gets no dock.
    registry.addDeviceFunction(FuncName_UserGuide, [](int device, QObject *app) { return new UserGuideFunc(device, app); });
}

} // namespace jog
