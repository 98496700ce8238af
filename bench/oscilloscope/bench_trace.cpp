// Trace ingest: decoding drive words into sample batches and pushing them into the receive
// rings, per second of signal. Goal: 16 slots at 16 kS/s (16-bit, IO in every word, so 16
// value and 16 IO channels) under 2 % of one core.
#include "devicelib/records/S_TraceOriData.h"
#include "devicelib/records/S_TraceSetting.h"
#include "devicelib/records/TraceFormat.h"
#include "oscilloscope/model/SampleRing.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

// One second of signal at 62.5 us x 1, read in 50 ms periods as the continuous task reads it.
// With `freshRings` the rings are rebuilt every 30 s of signal, so every push lands on a page
// touched for the first time, as in the first half minute of a trace.
void ingest(benchmark::State &state, int dataLength, int uploadFormat, bool freshRings = false)
{
    const int slotCount = 16;
    S_TraceSetting s;
    s.TrcChNum = qint16(slotCount);
    s.DataLength = dataLength;
    s.UploadFormat = uploadFormat;
    s.SampTime = 625;
    s.SampMultiple = 1;
    const int samplesPerSecond = 16000;
    const int periods = 20;
    const int wordsPerPeriod = samplesPerSecond / periods * dataLength;

    std::mt19937 random(7);
    QList<QList<quint32>> words;
    for (int slot = 0; slot < slotCount; ++slot) {
        QList<quint32> w;
        for (int i = 0; i < wordsPerPeriod; ++i)
            w.append(random() & 0xFFFF);
        words.append(w);
    }
    auto receive = std::make_unique<S_OscReceive>(500000);
    if (!freshRings) {
        // Steady state: every ring has wrapped once, so no push touches a new page.
        for (SampleRing *ring : receive->valueRings + receive->ioRings) {
            for (int i = 0; i < ring->capacity(); ++i)
                ring->push(i, 0);
        }
    }
    const int valueChannels = uploadFormat == 1 ? slotCount - 1 : slotCount;
    double timeBase = 0;
    S_TraceOriData batch;
    int seconds = 0;
    for (auto _ : state) {
        if (freshRings && ++seconds % 30 == 0) {
            state.PauseTiming();
            receive = std::make_unique<S_OscReceive>(500000);
            state.ResumeTiming();
        }
        for (int p = 0; p < periods; ++p) {
            batch.clear();
            TraceFormat::decodeSpan(s, words, &timeBase, &batch);
            const S_TraceOriData received = batch; // what the queued signal hands over
            for (int i = 0; i < valueChannels; ++i) {
                SampleRing *ring = receive->valueRings.at(i);
                const QVector<double> &v = received.values[i];
                for (int k = 0; k < v.size(); ++k)
                    ring->push(received.time.at(k), v.at(k));
            }
            for (int i = 0; i < slotCount; ++i) {
                SampleRing *ring = receive->ioRings.at(i);
                const QVector<quint8> &b = received.ioBits[i];
                for (int k = 0; k < b.size(); ++k)
                    ring->push(received.time.at(k), b.at(k));
            }
        }
        benchmark::ClobberMemory();
    }
    // One iteration is one second of signal: its time is the share of one core.
    state.counters["core_share_%"] =
        benchmark::Counter(0.01 * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * samplesPerSecond * (valueChannels + slotCount));
}

void BM_Ingest16x16k_16bit_IOInWords(benchmark::State &state) { ingest(state, 1, 0); }
void BM_Ingest16x16k_16bit_IOSlot(benchmark::State &state) { ingest(state, 1, 1); }
void BM_Ingest16x16k_32bit_IOInWords(benchmark::State &state) { ingest(state, 2, 0); }
void BM_Ingest16x16k_16bit_FreshRings(benchmark::State &state) { ingest(state, 1, 0, true); }

} // namespace

BENCHMARK(BM_Ingest16x16k_16bit_IOInWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ingest16x16k_16bit_IOSlot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ingest16x16k_32bit_IOInWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ingest16x16k_16bit_FreshRings)->Unit(benchmark::kMillisecond)->MinTime(5);

BENCHMARK_MAIN();
