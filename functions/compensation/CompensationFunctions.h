#pragma once

class FunctionRegistry;

// The compensation family: "位置补偿" (position compensation table with the gantry settings).
namespace CompensationFunctions {

void registerFunctions(FunctionRegistry &registry);

} // namespace CompensationFunctions
