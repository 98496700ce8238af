#pragma once

class FunctionRegistry;

namespace download {

// Adds the download family's functions (the firmware update window, id 33) to the registry.
void registerFunctions(FunctionRegistry &registry);

} // namespace download
