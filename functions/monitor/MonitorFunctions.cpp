#include "functions/monitor/MonitorFunctions.h"

#include "device/functions/FunctionRegistry.h"
#include "functions/monitor/alarm/AlarmResetFunc.h"
#include "functions/monitor/alarm/ErrorFuncFunc.h"
#include "functions/monitor/address/VirAddrToolFunc.h"
#include "functions/monitor/console/CommuFunc.h"
#include "functions/monitor/LivePanelFunctions.h"
#include "functions/monitor/info/DeviceInfoFunc.h"
#include "functions/monitor/table/MonitorTableFunc.h"

namespace MonitorFunctions {

void registerFunctions(FunctionRegistry &registry)
{
    registry.addProjectFunction(FuncName_Virtual, [](QObject *app) { return new VirAddrToolFunc(app); });
    // The device's function list offers the console only at the system user level.
    registry.addDeviceFunction(FuncName_Commu, [](int device, QObject *app) { return new CommuFunc(device, app); });
    registry.addDeviceFunction(FuncName_Watch, [](int device, QObject *app) { return new MonitorTableFunc(device, app); });
    registry.addDeviceFunction(FuncName_DeviceInfo, [](int device, QObject *app) { return new DeviceInfoFunc(device, app); });

    // Alarms. The multi-turn clear shares its catalogue key with the origin search; ids decide.
    registry.addDeviceFunction(FuncName_AlrmClr, [](int device, QObject *app) { return new AlarmResetFunc(device, app); });
    registry.addDeviceFunction(FuncName_EncoderClr,
                               [](int device, QObject *app) { return new EncoderAlarmResetFunc(device, app); });
    registry.addDeviceFunction(FuncName_Error, [](int device, QObject *app) { return new ErrorFuncFunc(device, app); });

    // Live panels.
    LivePanelFunctions::registerFunctions(registry);
}

} // namespace MonitorFunctions
