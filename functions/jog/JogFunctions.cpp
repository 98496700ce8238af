/*
 * Fills the registry with two things: factories that build a function object for a given device,
 * keyed by function name, and descriptions of how to end the modes that CurAdjAxisFunc and
 * MotorIdentifyAxisFunc set on a drive. No function object is created here; a lambda builds one
 * when it is called with a device number and the application object.
 */
#include "functions/jog/JogFunctions.h"

#include "device/functions/FunctionRegistry.h"
#include "functions/jog/curadj/CurAdjAxisFunc.h"
#include "functions/jog/curadj/CurAdjFunc.h"
#include "functions/jog/identify/MotorIdentifyAxisFunc.h"
#include "functions/jog/identify/MotorIdentifyFunc.h"
#include "functions/jog/home/ZSearchFunc.h"
#include "functions/jog/pole/MagneticPoleDetecFunc.h"
#include "functions/jog/gantry/MutiAxisSynFunc.h"
#include "functions/jog/trial/JogPanelFuncs.h"
#include "functions/jog/trial/TrailRunFunc.h"
#include "functions/jog/trial/TrailRunPannelFunc.h"
#include "functions/jog/guide/UserGuideFunc.h"

namespace jog {

void registerFunctions(FunctionRegistry &registry)
{
    // The lambda captures nothing, so it stays valid after this call returns.
    registry.addDeviceFunction(FuncName_CurAdj, [](int device, QObject *app) { return new CurAdjFunc(device, app); });
    registry.addDeviceFunction(FuncName_MotorIdentify,
                               [](int device, QObject *app) { return new MotorIdentifyFunc(device, app); });
    registry.addDeviceFunction(FuncName_Home, [](int device, QObject *app) { return new ZSearchFunc(device, app); });
    registry.addDeviceFunction(FuncName_Check,
                               [](int device, QObject *app) { return new MagneticPoleDetecFunc(device, app); });
    registry.addDeviceFunction(FuncName_MultiAxisPJog,
                               [](int device, QObject *app) { return new MutiAxisSynFunc(device, app); });
    // Only the trial run is docked; the panels and the console are built on request.
    registry.addDeviceFunction(FuncName_Trial, [](int device, QObject *app) { return new TrailRunFunc(device, app); });
    registry.addDeviceFunction(FuncName_TrialPannel,
                               [](int device, QObject *app) { return new TrailRunPannelFunc(device, app); });
    registry.addDeviceFunction(FuncName_CJog, [](int device, QObject *app) { return new CJogFunc(device, app); });
    registry.addDeviceFunction(FuncName_Jog, [](int device, QObject *app) { return new JogFunc(device, app); });
    registry.addDeviceFunction(FuncName_ProgJog, [](int device, QObject *app) { return new ProgramJogFunc(device, app); });
    // A factory case only: the device's function list never offers it, so it gets no dock.
    registry.addDeviceFunction(FuncName_UserGuide, [](int device, QObject *app) { return new UserGuideFunc(device, app); });

    // The modes these windows set on a drive by themselves.
    registry.addHeldMode(MotorIdentifyAxisFunc::heldModeEnd());
    // Two entries come back, one for the automatic and one for the manual mode register. Both
    // carry the same four steps: a write of 0 to the execute, automatic mode, manual command and
    // manual mode registers, in that order.
    for (const HeldModeEnd &end : CurAdjAxisFunc::heldModeEnds())
        registry.addHeldMode(end);
}

} // namespace jog
