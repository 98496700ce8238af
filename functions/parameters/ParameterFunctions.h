#pragma once

class FunctionRegistry;

// The parameter family: the parameter table "参数编辑" (which makes its own compare).
namespace ParameterFunctions {

void registerFunctions(FunctionRegistry &registry);

} // namespace ParameterFunctions
