#pragma once

class FunctionRegistry;

namespace jog {

// Adds the jog and commissioning family's functions to the registry.
void registerFunctions(FunctionRegistry &registry);

} // namespace jog
