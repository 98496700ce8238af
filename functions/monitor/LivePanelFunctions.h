#pragma once

class FunctionRegistry;

// The live panels of the monitoring family: the encoder feedback "反馈" and the bus voltage
// window "功率".
namespace LivePanelFunctions {

void registerFunctions(FunctionRegistry &registry);

} // namespace LivePanelFunctions
