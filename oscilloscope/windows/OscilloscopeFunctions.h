#pragma once

class FunctionRegistry;

// The oscilloscope's project-level functions: "软件示波器" on the real-time model.
namespace OscilloscopeFunctions {

void registerFunctions(FunctionRegistry &registry);

} // namespace OscilloscopeFunctions
