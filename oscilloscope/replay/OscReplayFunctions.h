#pragma once

class FunctionRegistry;

// The replay window "波形回放" (project-level function 1) on its own replay oscilloscope model.
void registerReplayFunction(FunctionRegistry &registry);
