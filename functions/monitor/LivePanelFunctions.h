#pragma once

class FunctionRegistry;

// The live panels of the monitoring family: the encoder feedback "反馈", the bus voltage
// window "功率" and the gain switching "增益调整".
namespace LivePanelFunctions {

void registerFunctions(FunctionRegistry &registry);

} // namespace LivePanelFunctions
