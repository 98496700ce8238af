#pragma once

class FunctionRegistry;

// The monitoring-and-alarms family: the diagnostic windows (communication console, monitor
// table, drive information, virtual-address calculator). Every window of the family is
// registered here, in one place.
namespace MonitorFunctions {

void registerFunctions(FunctionRegistry &registry);

} // namespace MonitorFunctions
