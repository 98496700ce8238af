#pragma once

#include <functional>

// Thread: GUI.
// What the gantry synchronisation page needs of the position compensation window: a waiting
// read of the gantry register cells before it shows that window, run where the page chooses. The compensation family's
// function implements it; the page finds it through FuncManager and a dynamic_cast, so neither
// family links the other.
class IGantryConfigSource
{
public:
    virtual ~IGantryConfigSource() = default;
    // Blocking listed read of the gantry cells (priority 1, 5000 ms); true when every answer was valid.
    virtual bool readConfigBlock() = 0;
    // The same read as work that touches no window: any thread, also after the window is gone.
    virtual std::function<bool()> configRead() const = 0;
};
