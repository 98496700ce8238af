#include "functions/jog/JogFunctions.h"

#include "device/functions/FunctionRegistry.h"
#include "functions/jog/curadj/CurAdjFunc.h"

namespace jog {

void registerFunctions(FunctionRegistry &registry)
{
    registry.addDeviceFunction(FuncName_CurAdj, [](int device, QObject *app) { return new CurAdjFunc(device, app); });
}

} // namespace jog
