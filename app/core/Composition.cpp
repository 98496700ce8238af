#include "app/core/Composition.h"

#include "app/core/ZKApplication.h"
#include "device/functions/FunctionRegistry.h"

namespace Composition {

void registerFunctionFamilies(FunctionRegistry &registry)
{
    // Each family adds its classes here, e.g. registerParameterFunctions(registry).
    Q_UNUSED(registry)
}

void installDevicePlugin(ZKTW::ZKApplication *app, DeviceApplication::Options options)
{
    if (!app)
        return;
    if (!options.registerFunctions)
        options.registerFunctions = &registerFunctionFamilies;
    app->setDeviceManagerFactory([options](ZKapi::IApplication *application) -> ZKTW::IDeviceManager * {
        return new DeviceApplication(application, options);
    });
}

} // namespace Composition
