#include "functions/monitor/MonitorFunctions.h"

#include "device/functions/FunctionRegistry.h"
#include "functions/monitor/address/VirAddrToolFunc.h"

namespace MonitorFunctions {

void registerFunctions(FunctionRegistry &registry)
{
    registry.addProjectFunction(FuncName_Virtual, [](QObject *app) { return new VirAddrToolFunc(app); });
}

} // namespace MonitorFunctions
