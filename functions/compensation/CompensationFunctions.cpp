#include "functions/compensation/CompensationFunctions.h"

#include "device/functions/FunctionRegistry.h"

namespace CompensationFunctions {

void registerFunctions(FunctionRegistry &registry)
{
    Q_UNUSED(registry)
}

} // namespace CompensationFunctions
