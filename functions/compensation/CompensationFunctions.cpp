#include "functions/compensation/CompensationFunctions.h"

#include "device/functions/FunctionRegistry.h"
#include "functions/compensation/poscor/PosCorrectionFunc.h"

namespace CompensationFunctions {

void registerFunctions(FunctionRegistry &registry)
{
    registry.addDeviceFunction(FuncName_PosCor,
                               [](int deviceIndex, QObject *app) { return new PosCorrectionFunc(deviceIndex, app); });
}

} // namespace CompensationFunctions
