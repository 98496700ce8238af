#include "functions/compensation/FftwPlanner.h"

std::mutex &fftwPlannerLock()
{
    static std::mutex lock;
    return lock;
}
