#pragma once

class FunctionRegistry;

// The live panels of the monitoring family: the bus voltage window "功率".
namespace LivePanelFunctions {

void registerFunctions(FunctionRegistry &registry);

} // namespace LivePanelFunctions
