#pragma once

#include <mutex>

// FFTW's planner (plan creation and destruction) is not reentrant, while executing a plan is:
// every plan of this family is made and freed under this lock. The sweep plans on a pool
// thread, the ripple spectrum on the GUI thread. Thread: any.
std::mutex &fftwPlannerLock();
