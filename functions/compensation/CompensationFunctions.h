#pragma once

class FunctionRegistry;

// The compensation family: position compensation with the gantry settings.
namespace CompensationFunctions {

void registerFunctions(FunctionRegistry &registry);

} // namespace CompensationFunctions
