// Oscilloscope files. Goals: a recording of one full drive (32 rings x 500k points, 256 MB)
// saved and loaded under 3 s each; a project saved and loaded under 50 ms.
#include "oscilloscope/files/OscFiles.h"
#include "oscilloscope/model/SampleRing.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Builds one drive, index 0, with 16 value and 16 IO channels and `points` samples in each of
// their 32 rings. With 0 points the channels and rings are still there, just empty.
S_OscProject fullDrive(int points)
{
    S_OscProject p;
    S_OscDeviceSet set;
    for (quint32 k = 0; k < 16; ++k) {
        S_OscValueChannel c;
        c.Names.names.insert(QStringLiteral("chinese"), QStringLiteral("通道%1").arg(k));
        set.valueChannels.insert(k, c);
        S_OscIOChannel io;
        set.ioChannels.insert(0x10000 + k, io);
    }
    p.deviceSets.insert(0, set);
    // One slot more than the samples pushed, as a ring holds one less than its capacity: 500000
    // points need 500001.
    QSharedPointer<S_OscReceive> r(new S_OscReceive(points + 1));
    for (int i = 0; i < points; ++i) {
        for (int k = 0; k < 16; ++k) {
            // Sample 10 of ring 3 is stored as time 1.0, value 13; the IO rings alternate 0 and 1.
            r->valueRings[k]->push(i * 0.1, k + i);
            r->ioRings[k]->push(i * 0.1, i & 1);
        }
    }
    p.receives.insert(0, r);
    return p;
}

void BM_RecordingSave(benchmark::State &state)
{
    // Built ahead of the loop, so filling the rings stays out of the measured time.
    const S_OscProject p = fullDrive(int(state.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.zkosc"));
    for (auto _ : state)
        benchmark::DoNotOptimize(writeOscProjectFile(path, p, true));
    state.counters["MB"] = double(QFileInfo(path).size()) / 1e6;
}

void BM_RecordingLoad(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.zkosc"));
    writeOscProjectFile(path, fullDrive(int(state.range(0))), true);
    for (auto _ : state) {
        // A new project for each pass, so a load never starts from filled rings; freeing the
        // previous one counts in the time.
        S_OscProject back;
        if (!readOscProjectFile(path, back, true)) {
            state.SkipWithError("load failed");
            // SkipWithError doesn't leave the loop by itself.
            break;
        }
        benchmark::DoNotOptimize(back.receives.size());
    }
}

// One iteration is a save plus a load, so the reported time is their sum.
void BM_ProjectSaveLoad(benchmark::State &state)
{
    const S_OscProject p = fullDrive(0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.zkoscpro"));
    for (auto _ : state) {
        writeOscProjectFile(path, p, false);
        S_OscProject back;
        benchmark::DoNotOptimize(readOscProjectFile(path, back, false));
    }
}

} // namespace

BENCHMARK(BM_RecordingSave)->Arg(500000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RecordingLoad)->Arg(500000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ProjectSaveLoad)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
