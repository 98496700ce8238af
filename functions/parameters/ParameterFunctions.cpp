/*
 * Adds the parameter table to the registry as a factory, so each table is created only when the
 * registry calls it.
 */
#include "functions/parameters/ParameterFunctions.h"

#include "device/functions/FunctionRegistry.h"
#include "functions/parameters/table/ParamTableFunc.h"

namespace ParameterFunctions {

void registerFunctions(FunctionRegistry &registry)
{
    registry.addDeviceFunction(FuncName_UserParam,
                               [](int deviceIndex, QObject *app) { return new ParamTableFunc(deviceIndex, app); });
}

} // namespace ParameterFunctions
