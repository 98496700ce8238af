// The simulated boot loader's own cost per FlashWrite frame, and what hostile download files
// and step XML cost before they are refused: time per input and peak memory growth.
#include "devicelib/download/BootLoaderCommands.h"
#include "devicelib/download/DownloadFileReader.h"
#include "devicelib/download/StepConfig.h"
#include "platform/serializer/XmlGuard.h"
#include "tests/support/DownloadFixtures.h"
#include "tests/support/SimBootLoader.h"
#include "tests/support/SimDrive.h"
#include "tests/support/SimDriveBus.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <sys/stat.h>

namespace {

using fixtures::bootFrame;
using fixtures::toByteArray;

// 373 FlashWrite frames of 2816 bytes fill the 1 MiB core 2 range; then it is erased again.
void BM_SimBootLoaderFlashWrite(benchmark::State &state)
{
    auto bus = std::make_shared<SimDriveBus>();
    auto drive = std::make_shared<SimDrive>(QStringLiteral("SN-BENCH"), 1);
    drive->defineIdentity(SimIdentity());
    drive->setBootMode(true);
    bus->plug(drive);
    SimBootLoader::install(drive, bus);
    const QByteArray erase = bootFrame(BootSub_FlashErase, toByteArray(bootEraseData(0x100000, 64, 0x98100000)));
    QList<QByteArray> frames;
    const QByteArray block(2816, '\x5A');
    for (quint32 offset = 0; offset + 2816 <= 0x100000; offset += 2816)
        frames.append(bootFrame(BootSub_FlashWrite, toByteArray(bootBlockHeader(2816, 0x98100000 + offset)) + block));
    drive->receive(erase);
    int next = 0;
    for (auto _ : state) {
        if (next == frames.size()) {
            state.PauseTiming();
            drive->receive(erase);
            drive->clearFrameLog();
            next = 0;
            state.ResumeTiming();
        }
        const SimDrive::Answer a = drive->receive(frames.at(next++));
        if (a.bytes.size() != 8 || quint8(a.bytes.at(1)) != 0x50) {
            state.SkipWithError("write refused");
            break;
        }
    }
    // Share of the frame's own time on a full-speed link (2832 + 8 bytes at 1.216 MB/s).
    state.counters["link_us"] = 2840 / 1.216;
    state.SetBytesProcessed(int64_t(state.iterations()) * 2816);
}
BENCHMARK(BM_SimBootLoaderFlashWrite)->Unit(benchmark::kMicrosecond);

// ---- hostile inputs

QString g_dir;

QString hostilePath(const char *name)
{
    return QDir(g_dir).filePath(QLatin1String(name));
}

void prepareHostileFiles()
{
    static QTemporaryDir dir;
    g_dir = dir.path();
    QFile huge(hostilePath("huge.bin"));
    huge.open(QIODevice::WriteOnly);
    huge.resize(5LL << 30); // sparse
    huge.close();
    ::mkfifo(QFile::encodeName(hostilePath("pipe.bin")).constData(), 0600);
    QFile::link(QStringLiteral("/dev/null"), hostilePath("zero.bin"));
}

QByteArray deepXml()
{
    QByteArray open, close;
    for (int i = 0; i < 100000; ++i) {
        open += "<a>";
        close += "</a>";
    }
    return open + close;
}

QByteArray entityXml()
{
    // One 4000-character entity used 50,000 times: about 154 KB of text.
    QByteArray text = "<!DOCTYPE r [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]><r>";
    for (int i = 0; i < 50000; ++i)
        text += "&e;";
    return text + "</r>";
}

QByteArray flatXml()
{
    // The most the guard lets through: 65536 elements in 1 MiB.
    return "<r>" + QByteArray(65535, 'x').replace('x', "<a/>") + "</r>";
}

// Peak resident memory (VmHWM, KiB) of a fresh process that runs one case (-1: none).
long freshProcessPeakKb(int c)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZK_HOSTILE_DIR"), g_dir);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("/proc/self/exe"), {QStringLiteral("--hostile-case=%1").arg(c)});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return -1;
    bool ok = false;
    const long kb = p.readAllStandardOutput().trimmed().toLong(&ok);
    return ok ? kb : -1;
}

long ownPeakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

enum Case { HugeCore, HugeEsc, Fifo, DevZero, DeepXml, EntityXml, FlatXml };

void runCase(int c)
{
    switch (c) {
    case HugeCore:
        benchmark::DoNotOptimize(readDownloadFile(hostilePath("huge.bin"), E_DownloadFile::CoreFirmware));
        break;
    case HugeEsc:
        benchmark::DoNotOptimize(readDownloadFile(hostilePath("huge.bin"), E_DownloadFile::EscImage));
        break;
    case Fifo:
        benchmark::DoNotOptimize(readDownloadFile(hostilePath("pipe.bin"), E_DownloadFile::MotorIni));
        break;
    case DevZero:
        benchmark::DoNotOptimize(readDownloadFile(hostilePath("zero.bin"), E_DownloadFile::EscImage));
        break;
    default: {
        static const QByteArray deep = deepXml(), entity = entityXml(), flat = flatXml();
        const QByteArray &text = c == DeepXml ? deep : c == EntityXml ? entity : flat;
        ZK_DLD::S_StepConfig step;
        benchmark::DoNotOptimize(step.fromXmlText(text));
        break;
    }
    }
}

void BM_HostileInput(benchmark::State &state)
{
    const int c = int(state.range(0));
    runCase(c); // builds the static texts outside the timing
    for (auto _ : state)
        runCase(c);
    // Against a fresh process that does nothing, so the heap this process already holds
    // cannot hide the cost.
    const long base = freshProcessPeakKb(-1);
    const long used = freshProcessPeakKb(c);
    state.counters["peak_growth_MB"] = base < 0 || used < 0 ? -1.0 : double(used - base) / 1024.0;
}
BENCHMARK(BM_HostileInput)
    ->ArgName("case")
    ->Arg(HugeCore)
    ->Arg(HugeEsc)
    ->Arg(Fifo)
    ->Arg(DevZero)
    ->Arg(DeepXml)
    ->Arg(EntityXml)
    ->Arg(FlatXml)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    if (argc == 2 && qstrncmp(argv[1], "--hostile-case=", 15) == 0) {
        g_dir = QFile::decodeName(qgetenv("ZK_HOSTILE_DIR"));
        const int c = atoi(argv[1] + 15);
        if (c >= 0)
            runCase(c);
        printf("%ld\n", ownPeakKb());
        return 0;
    }
    prepareHostileFiles();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
