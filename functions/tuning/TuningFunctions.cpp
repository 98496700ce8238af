#include "functions/tuning/TuningFunctions.h"

#include "device/functions/FunctionRegistry.h"
#include "functions/tuning/hub/AATFunc.h"
#include "functions/tuning/pages/RigidityWin.h"
#include "functions/tuning/pages/VibMFCWin.h"
#include "functions/tuning/pages/VibMonWin.h"
#include "functions/tuning/pages/vib/AVibSupWin.h"
#include "functions/tuning/pages/vib/EasyFFTFunc.h"

#include <memory>

namespace tuning {

void registerPages(TuningPages::Registry &pages)
{
    pages.add(4, [](uint8_t axis, ZKTW::IFunction *owner, TaskRegistry::Generation) { return new RigidityWin(axis, owner); });
    pages.add(5, [](uint8_t axis, ZKTW::IFunction *owner, TaskRegistry::Generation) { return new VibMonWin(axis, owner); });
    pages.add(7, [](uint8_t axis, ZKTW::IFunction *owner, TaskRegistry::Generation) { return new VibMFCWin(axis, owner); });
    pages.add(6, [](uint8_t axis, ZKTW::IFunction *owner, TaskRegistry::Generation) { return new AVibSupWin(axis, owner); });
    pages.add(8, [](uint8_t axis, ZKTW::IFunction *owner, TaskRegistry::Generation) { return new EasyFFTFunc(axis, owner); });
}

void registerFunctions(FunctionRegistry &registry)
{
    auto pages = std::make_shared<TuningPages::Registry>();
    registerPages(*pages);
    registry.addDeviceFunction(FuncName_Tunning,
                               [pages](int device, QObject *app) { return new AATFunc(device, app, *pages); });
}

} // namespace tuning
