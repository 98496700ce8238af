#pragma once

class FunctionRegistry;

namespace TuningPages {
class Registry;
}

namespace tuning {

// Adds the tuning function (the hub) to the registry.
void registerFunctions(FunctionRegistry &registry);
// The windows of the hub's pages; a page not listed here stays a placeholder.
void registerPages(TuningPages::Registry &pages);

} // namespace tuning
