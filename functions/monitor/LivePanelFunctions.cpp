/*
 * Registers four device windows with the registry, each under its own function id. Every entry is
 * a captureless factory that makes a new object from the device index and the application object
 * it is called with, so a window's constructor runs when its factory is called.
 */
#include "functions/monitor/LivePanelFunctions.h"

#include "device/functions/FunctionRegistry.h"
#include "functions/monitor/dio/IOSettingFunc.h"
#include "functions/monitor/feedback/FeedbackFunc.h"
#include "functions/monitor/gain/GainFunc.h"
#include "functions/monitor/voltage/VoltageFunc.h"

namespace LivePanelFunctions {

void registerFunctions(FunctionRegistry &registry)
{
    registry.addDeviceFunction(FuncName_Feedback,
                               [](int deviceIndex, QObject *app) { return new FeedbackFunc(deviceIndex, app); });
    registry.addDeviceFunction(FuncName_GainAdjust,
                               [](int deviceIndex, QObject *app) { return new GainFunc(deviceIndex, app); });
    registry.addDeviceFunction(FuncName_Voltage,
                               [](int deviceIndex, QObject *app) { return new VoltageFunc(deviceIndex, app); });
    registry.addDeviceFunction(FuncName_DigitalIO,
                               [](int deviceIndex, QObject *app) { return new IOSettingFunc(deviceIndex, app); });
}

} // namespace LivePanelFunctions
