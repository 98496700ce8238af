// CRC throughput and encode+decode cost of each frame kind.
#include "devicelib/protocol/DFReadCon42.h"
#include "devicelib/protocol/DFReadInv42.h"
#include "devicelib/protocol/DFWriteInv42.h"
#include "devicelib/protocol/MemobusProtocol.h"

#include <QLoggingCategory>

#include <benchmark/benchmark.h>

namespace {

// Builds the drive's reply in memory, so decoding is measured without a link. The sixth byte
// combines 0x10 with half the value length plus one: 2-byte values give 0x12, 4-byte values 0x13.
QByteArray answerFor(int count, int dataLen, quint8 sub)
{
    QByteArray b = QByteArray::fromHex("0142FF00");
    b.append(char(sub));
    b.append(char(0x10 | (dataLen / 2 + 1)));
    // High byte first: a count of 1000 goes out as 03 E8.
    b.append(char(count >> 8));
    b.append(char(count));
    // Only sub codes 1 and 3 carry data; the write answer (sub 4) goes straight from the count to
    // the CRC.
    if (sub == 1 || sub == 3)
        b.append(QByteArray(count * dataLen, '\x5A'));
    // Must come last, since the CRC is taken over the bytes already in the buffer.
    MemobusAppendCRC16MB(b);
    return b;
}

void BM_Crc(benchmark::State &state)
{
    const QByteArray data(int(state.range(0)), '\x33');
    for (auto _ : state)
        benchmark::DoNotOptimize(MemobusCRC16(data.constData(), data.size()));
    // Turns the iteration count into bytes per second, so the three lengths can be compared.
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}
BENCHMARK(BM_Crc)->Arg(14)->Arg(954)->Arg(8192);

void BM_ReadCon1(benchmark::State &state)
{
    CommuIF::S_CommuPkgRx rx;
    // Built once outside the loop, so the timing covers only constructing, encoding and decoding
    // the frame.
    rx.bytes = answerFor(1, 2, 1);
    for (auto _ : state) {
        DFReadCon42 f(1, 0, 4, 1, 2, 1);
        benchmark::DoNotOptimize(f.encodeFrame());
        benchmark::DoNotOptimize(f.decodeFrame(rx));
    }
}
BENCHMARK(BM_ReadCon1);

void BM_ReadInv11x4(benchmark::State &state)
{
    QList<VirtualAddrCell> addrs;
    for (int i = 0; i < 11; ++i)
        addrs.append(VirtualAddrCell(0, 4, i));
    CommuIF::S_CommuPkgRx rx;
    // 11 values of 4 bytes: 44 data bytes after the 8-byte head.
    rx.bytes = answerFor(11, 4, 3);
    for (auto _ : state) {
        DFReadInv42 f(1, 4, addrs);
        benchmark::DoNotOptimize(f.encodeFrame());
        benchmark::DoNotOptimize(f.decodeFrame(rx));
    }
}
BENCHMARK(BM_ReadInv11x4);

void BM_WriteInv118x4(benchmark::State &state)
{
    QList<VirtualAddrCell> addrs;
    QList<quint32> values;
    for (int i = 0; i < 118; ++i) {
        addrs.append(VirtualAddrCell(0, 0, i));
        values.append(quint32(i * 7));
    }
    CommuIF::S_CommuPkgRx rx;
    rx.bytes = answerFor(118, 4, 4);
    for (auto _ : state) {
        DFWriteInv42 f(1, 4, addrs, values);
        benchmark::DoNotOptimize(f.encodeFrame());
        benchmark::DoNotOptimize(f.decodeFrame(rx));
    }
}
BENCHMARK(BM_WriteInv118x4);

void BM_TraceRead1000(benchmark::State &state)
{
    CommuIF::S_CommuPkgRx rx;
    // 1000 words make 2000 data bytes, all covered by the CRC.
    rx.bytes = answerFor(1000, 2, 1);
    for (auto _ : state) {
        DFReadCon42 f(1, 0, 5, 0, 2, 1000);
        benchmark::DoNotOptimize(f.encodeFrame());
        benchmark::DoNotOptimize(f.decodeFrame(rx));
    }
}
BENCHMARK(BM_TraceRead1000);

} // namespace

int main(int argc, char **argv)
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
