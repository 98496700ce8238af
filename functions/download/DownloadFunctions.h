#pragma once

class FunctionRegistry;

namespace download {

// Adds the download family's functions (the motor parameter editor, id 14, and the firmware
// update window, id 33) to the registry.
void registerFunctions(FunctionRegistry &registry);

} // namespace download
