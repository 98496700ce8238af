// Preloaded by scripts/starved-tests: QTest::qWait first leaves the waiting thread asleep now and
// then, as a loaded machine does to a test thread. A test that still passes waits on the events
// it needs rather than on the machine keeping pace.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

namespace QTest {
void qWait(int ms);
}

void QTest::qWait(int ms)
{
    using Wait = void (*)(int);
    static const Wait real = reinterpret_cast<Wait>(dlsym(RTLD_NEXT, "_ZN5QTest5qWaitEi"));
    static const int percent = std::getenv("ZK_STARVE_PERCENT") ? std::atoi(std::getenv("ZK_STARVE_PERCENT")) : 8;
    static const int sleepMs = std::getenv("ZK_STARVE_MS") ? std::atoi(std::getenv("ZK_STARVE_MS")) : 900;
    thread_local std::mt19937 random{std::random_device{}()};
    if (int(random() % 100) < percent)
        usleep(useconds_t(sleepMs) * 1000);
    real(ms);
}
