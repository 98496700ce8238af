// Waits of the drive operation tasks against the simulated drive, on the drive's clock: the
// program jog's settling time between its mode and enable writes, and how often a held jog
// repeats its direction write. The tests check the order and the count per run step.
#include "bench/BenchSupport.h"
#include "tasks/operation/JogTasks.h"
#include "tasks/operation/ProgJogTask.h"
#include "tests/tasks/OperationRig.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

void BM_ProgramJogSettle(benchmark::State &state)
{
    for (auto _ : state) {
        OperationRig r(2);
        if (!r.startOnline()) {
            state.SkipWithError("not online");
            break;
        }
        auto *prog = r.task<ProgJogTask>(Task_ProgramJog);
        r.motion->setProgramRunMs(1500);
        prog->writeConfig(0, 10000, 500, 100, 100, 1, 3);
        const int from = r.mark();
        if (!r.manager->startTask(0, Task_ProgramJog).isEmpty()) {
            state.SkipWithError("not started");
            break;
        }
        const QList<SimAccess> mode = r.accesses(from, RegArea_Op, 0, true);
        const QList<SimAccess> enable = r.accesses(from, RegArea_Op, 1, true);
        if (mode.isEmpty() || enable.isEmpty()) {
            state.SkipWithError("no start writes");
            break;
        }
        state.SetIterationTime(double(enable.first().atMs - mode.first().atMs) / 1000.0);
        r.manager->stopTask(0, Task_ProgramJog);
    }
}
BENCHMARK(BM_ProgramJogSettle)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The median time between the repeated direction writes of a held speed jog.
void BM_HeldJogRepeat(benchmark::State &state)
{
    for (auto _ : state) {
        OperationRig r(2);
        auto *jog = r.startOnline() ? r.task<JogTask>(Task_Jog) : nullptr;
        if (!jog || !r.manager->startTask(0, Task_Jog).isEmpty() ||
            !QTest::qWaitFor([&] { return jog->getState(0) == 2; }, 10000)) {
            state.SkipWithError("jog not ready");
            break;
        }
        const int from = r.mark();
        jog->slot_jogSwitch_Direction(0, true, true);
        QList<qint64> at;
        const bool repeated = QTest::qWaitFor([&] {
            at.clear();
            for (const SimAccess &a : r.accesses(from, RegArea_Op, 1, true))
                if (a.axis == 0 && a.value == 2)
                    at.append(a.atMs);
            return at.size() >= 11;
        }, 30000);
        jog->slot_jogSwitch_Direction(0, true, false);
        r.manager->stopTask(0, Task_Jog);
        std::vector<qint64> gaps;
        for (int i = 1; i < at.size(); ++i)
            gaps.push_back(at.at(i) - at.at(i - 1));
        if (!repeated || gaps.empty()) {
            state.SkipWithError("fewer than 10 repeats");
            break;
        }
        std::sort(gaps.begin(), gaps.end());
        state.SetIterationTime(double(gaps[gaps.size() / 2]) / 1000.0);
    }
}
BENCHMARK(BM_HeldJogRepeat)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return benchMain<QApplication>(argc, argv);
}
