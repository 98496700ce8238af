// Drive database load time and memory, register model construction and state reset.
#include "devicelib/registers/ServoModel.h"
#include "devicelib/database/ZKDatabaseManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <memory>

namespace {

// Builds the two-entry name list used throughout the generated file. The English text is the
// Chinese text plus " (en)", so both languages carry distinct, non-empty strings of similar
// length.
QJsonArray names(const QString &zh)
{
    return QJsonArray{QJsonObject{{"Language", "chinese"}, {"Name", zh}, {"Mark", ""}},
                      QJsonObject{{"Language", "english"}, {"Name", zh + QStringLiteral(" (en)")}, {"Mark", ""}}};
}

// Attributes are derived from the index by remainders, so the mix of values is varied yet
// identical on each run. Index 12, for instance, gets number "c", no reboot (12 % 7 = 5), a sign
// (12 % 3 = 0), data length 2 (12 % 5 = 2) and system level for ECAT (12 % 4 = 0).
QJsonObject reg(int index, const QString &prefix, bool hex, bool withBits)
{
    QJsonObject base{{"RegNumber", QString::number(index, 16)}, {"ID", prefix + QString::number(index, 16)},
                     {"Unit", hex ? "-" : "min-1"}, {"AxisCommon", "false"}, {"NeedReboot", index % 7 ? "false" : "true"},
                     {"WithSign", index % 3 ? "false" : "true"}, {"ReadOnly", "false"},
                     {"DisplayFormate", hex ? "PRMDEF_BASEHEX" : "PRMDEF_BASEDEC"}, {"Decimals", QString::number(index % 3)},
                     {"E2Deivce", "PRMDEF_EEPROM_IF"}, {"DataLength", index % 5 ? "2" : "4"}, {"NumOfArray", "1"},
                     {"LowerLimit", "0"}, {"UpperLimit", "65535"}, {"Default", "100"},
                     {"AccessLevel_AP", "ACCLVL_USER1"}, {"AccessLevel_PN", "ACCLVL_USER1"},
                     {"AccessLevel_M3", "ACCLVL_USER2"}, {"AccessLevel_ECAT", index % 4 ? "ACCLVL_USER1" : "ACCLVL_SYSTEM"}};
    // The group is the high part of the index: 0 to 255 give "0", 256 to 511 give "1", and 599
    // gives "2".
    QJsonObject r{{"Group", QString::number(index >> 8)}, {"Names", names(QStringLiteral("参数名称%1").arg(index))},
                  {"BaseAttribute", base}};
    if (withBits) {
        QJsonArray options;
        // Four fields of four bits start at 0, 4, 8 and 12, so they cover 16 bits without overlap.
        // Each one names only the values 0 to 2.
        for (int n = 0; n < 4; ++n) {
            QJsonArray values;
            for (int v = 0; v < 3; ++v)
                values.append(QJsonObject{{"Value", QString::number(v)}, {"Names", names(QStringLiteral("选项%1").arg(v))}});
            options.append(QJsonObject{{"Start", QString::number(4 * n)}, {"Length", "4"},
                                       {"Names", names(QStringLiteral("位段%1").arg(n))}, {"ValueList", values}});
        }
        // Registers without bit fields lack this key altogether instead of carrying an empty list.
        r.insert("BitOptionList", options);
    }
    return r;
}

// With bits set, every fourth entry, counted from the start of the table and not by register
// number, becomes hexadecimal and gets bit options: 150 of 600.
QJsonArray table(int count, const QString &prefix, int start, bool bits)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(reg(start + i, prefix, bits && i % 4 == 0, bits && i % 4 == 0));
    return list;
}

// One file of realistic size: 600 Pn, 200 operation, 100 information and 200 monitor registers,
// 100 trace channels and 300 alarms.
QByteArray realisticFile()
{
    QJsonArray tv, tb, alarms;
    for (int i = 0; i < 100; ++i)
        tv.append(QJsonObject{{"SelNo", QString::number(i, 16)}, {"VxSftL", "0"}, {"VxSftR", "15"}, {"AvrgSel", "true"},
                              {"BaseValue", i % 2 ? "MAXTRQC" : "OSVELCC"}, {"Unit", "%"}, {"Group", "1"},
                              {"UserLevel_AP", "ACCLVL_USER1"}, {"UserLevel_PN", "ACCLVL_USER1"},
                              {"UserLevel_M3", "ACCLVL_USER1"}, {"UserLevel_ECAT", "ACCLVL_USER2"},
                              {"Names", names(QStringLiteral("通道%1").arg(i))}});
    for (int i = 0; i < 48; ++i)
        tb.append(QJsonObject{{"SelNo", QString::number(i, 16)}, {"UserLevel_AP", "ACCLVL_USER1"},
                              {"Names", names(QStringLiteral("位%1").arg(i))}});
    // Selection numbers run in hexadecimal from 100 to 22b, while the names count in decimal from
    // 0. Every fifth entry is a warning, 60 in total.
    for (int i = 0; i < 300; ++i)
        alarms.append(QJsonObject{{"SelNo", QString::number(0x100 + i, 16)}, {"IDName", QStringLiteral("A.%1").arg(i)},
                                  {"ENUMName", QStringLiteral("ALM_%1").arg(i)}, {"WRNALM", i % 5 ? "ALM" : "WRN"},
                                  {"EEPROM", "EEPROM"}, {"RESET", "RESET"}, {"StopMode", "0x1"}, {"OverLoad", "OLF"},
                                  {"Names", names(QStringLiteral("报警名称%1").arg(i))}});
    QJsonObject root{
        {"Version", "V1.0"},
        {"GroupDefine", QJsonArray{QJsonObject{{"ID", "1"}, {"Names", names(QStringLiteral("基本"))}}}},
        {"TableList", QJsonArray{QJsonObject{{"Name", "PnRegDef"}, {"ParamList", table(600, "Pn", 0, true)}},
                                 QJsonObject{{"Name", "OpeRegDef"}, {"ParamList", table(200, "Op", 0, false)}},
                                 QJsonObject{{"Name", "InfoRegDef"}, {"ParamList", table(100, "Info", 0, false)}},
                                 QJsonObject{{"Name", "UnRegDef"}, {"ParamList", table(200, "Un", 0, false)}},
                                 QJsonObject{{"Name", "TraceDef"}, {"ParamList", table(1, "Trace", 0, false)}}}},
        {"FunctionTabls", QJsonObject{{"TraceValueTable", tv}, {"TraceBitTable", tb}, {"Warn&ErrorTable", alarms}}}};
    // Indentation counts towards the file size, so changing the format would shift the per-JSON
    // memory ratio as well as the parse times.
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Owns the files on disk: QTemporaryDir removes its directory when destroyed, so this object must
// outlive any reading from the path.
struct GeneratedDatabase
{
    QTemporaryDir dir;
    qint64 bytes = 0;
};

std::unique_ptr<GeneratedDatabase> generate(int files)
{
    auto db = std::make_unique<GeneratedDatabase>();
    const QString series = db->dir.path() + QStringLiteral("/Param/series");
    QDir().mkpath(series);
    // The content is built once and written to every file, so files differ only in name and the
    // total size grows linearly with their number.
    const QByteArray content = realisticFile();
    for (int i = 0; i < files; ++i) {
        // Numbering starts at 1, as eight zero-padded hexadecimal digits; the tenth file is
        // ZKTW_0000000a.json.
        QFile f(series + QStringLiteral("/ZKTW_%1.json").arg(i + 1, 8, 16, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
        f.write(content);
        db->bytes += content.size();
    }
    return db;
}

// Heap bytes in use; unlike the resident size it does not hide memory reused from earlier runs.
qint64 heapBytes()
{
    return qint64(mallinfo2().uordblks);
}

void BM_LoadDatabase(benchmark::State &state)
{
    // Generation stays outside the loop, so writing the files is not timed.
    const auto db = generate(int(state.range(0)));
    qint64 heldBytes = 0;
    for (auto _ : state) {
        const qint64 before = heapBytes();
        // A new manager per pass makes each load start from an empty object. It is destroyed at
        // the end of the body, after timing resumes, so its teardown is part of the measured time.
        ZKDatabaseManager manager(db->dir.path());
        benchmark::DoNotOptimize(manager.loadDatabase());
        state.PauseTiming();
        // Must be read while the manager is still alive, otherwise the loaded data would be gone.
        // Each pass overwrites the value, so the counters report the last one.
        heldBytes = heapBytes() - before;
        state.ResumeTiming();
    }
    state.counters["json_MB"] = double(db->bytes) / 1e6;
    state.counters["held_MB"] = double(heldBytes) / 1e6;
    state.counters["held_per_json"] = double(heldBytes) / double(db->bytes);
}
BENCHMARK(BM_LoadDatabase)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3);

// The JSON parser alone on the same files, for comparison with the whole load.
void BM_ParseJsonOnly(benchmark::State &state)
{
    const auto db = generate(int(state.range(0)));
    const QString series = db->dir.path() + QStringLiteral("/Param/series");
    for (auto _ : state) {
        // Directory listing and file reading are timed along with parsing, and each document is
        // discarded before the next file.
        for (const QFileInfo &fi : QDir(series).entryInfoList(QDir::Files)) {
            QFile f(fi.absoluteFilePath());
            f.open(QIODevice::ReadOnly);
            benchmark::DoNotOptimize(QJsonDocument::fromJson(f.readAll()).isObject());
        }
    }
}
// Ten files match the middle case of the load benchmark, so the two times can be compared
// directly.
BENCHMARK(BM_ParseJsonOnly)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);

const S_DatabaseEntry &sampleEntry()
{
    // These statics are initialised in order on the first call and destroyed in reverse, so the
    // directory exists before the load and outlasts the manager. Later calls reuse the loaded
    // data.
    static const auto db = generate(1);
    static ZKDatabaseManager manager(db->dir.path());
    static const bool loaded = manager.loadDatabase().isEmpty();
    Q_UNUSED(loaded)
    return manager.getDatabaseMap().first();
}

void BM_ServoModelBuild4Axes(benchmark::State &state)
{
    // Fetched before the loop to keep a first-time generation and load out of the timing.
    const S_DatabaseEntry &entry = sampleEntry();
    for (auto _ : state) {
        auto model = std::make_unique<ServoModel>(4, entry);
        benchmark::DoNotOptimize(model.get());
        state.PauseTiming();
        model.reset();
        // No event loop runs here, so objects released with deleteLater would pile up across
        // iterations. Deferred deletions are flushed by hand, for all receivers, while the timer
        // is paused.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ServoModelBuild4Axes)->Unit(benchmark::kMillisecond);

void BM_ResetRegState4Axes(benchmark::State &state)
{
    ServoModel model(4, sampleEntry());
    // Sums the list sizes over every area of the register map, to relate the reset time to the
    // amount of state.
    int cells = 0;
    for (const auto &area : model.getRegisterMap())
        for (const auto &list : area)
            cells += list.size();
    // The same model is reused, so passes after the first reset a model that has already been
    // reset.
    for (auto _ : state)
        model.resetRegState();
    state.counters["cells"] = cells;
    // The library multiplies this per-iteration figure by the iteration count and divides by the
    // elapsed time: 4000 cells over 1000 iterations in 2 s would show 2 million per second.
    state.counters["cells_per_s"] = benchmark::Counter(double(cells), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ResetRegState4Axes)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Must exist before the benchmarks run, since the model benchmark dispatches posted events.
    QCoreApplication app(argc, argv);
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    qSetMessagePattern(QString());
    // Discards Qt messages, so that console output neither adds to the timings nor mixes with the
    // results. A fatal message still aborts the process.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
