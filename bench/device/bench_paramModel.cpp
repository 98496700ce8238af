// The parameter model of a 4-axis device with 1000 Pn registers (a third of them with four
// named bit fields): building all its trees, one search keystroke on the Pn filter (with and
// without a view showing it), and saving and reading its parameter file.
#include "device/model/DeviceModel.h"
#include "device/model/PnPrmItem.h"
#include "device/model/PnPrmUserModel.h"
#include "devicelib/registers/ServoModel.h"
#include "tests/support/TestApplication.h"
#include "widgets/LTreeModel.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// BM_LoadFile expects exactly this many cells in the file it reads, so largeEntry must give each
// Pn register its own number.
constexpr int kPnCount = 1000;
constexpr int kAxes = 4;
// The rows read the theme from the application's settings, as they do in the application.
TestApplication *g_app = nullptr;

S_LangText text(const QString &chinese)
{
    S_LangText t;
    t.names.insert(QStringLiteral("chinese"), chinese);
    return t;
}

// Builds the same entry on each call, with nothing random in it, so runs can be compared. The Pn
// loop varies format, name, group and access level by the remainder of i.
S_DatabaseEntry largeEntry()
{
    static const QStringList words{QStringLiteral("速度环增益"), QStringLiteral("位置环增益"), QStringLiteral("转矩滤波"),
                                   QStringLiteral("功能选择开关"), QStringLiteral("点动速度"), QStringLiteral("电子齿轮比")};
    S_DatabaseEntry e;
    e.header.valid = true;
    e.header.busType = 3;
    for (int i = 0; i < kPnCount; ++i) {
        S_RegDef d;
        d.area = 0;
        d.RegNumber = quint32(i);
        const int format = i % 3 == 0 ? 1 : 2;
        // Format 1 gives 0x20000080 and format 2 gives 0x20000100. Every third register from 0 on
        // has format 1, 334 of the 1000, and only those get bit fields below.
        d.descriptor = (2u << 28) | (quint32(format) << 7);
        d.UpperLimit = 0xFFFF;
        d.Default = i;
        // The number follows the word directly: register 12 takes word 0 and becomes 速度环增益12. The
        // filter benchmark relies on this, as its full text occurs in 19 names: 12, 18 and the
        // multiples of 6 from 102 to 198.
        d.Names = text(QStringLiteral("%1%2").arg(words.at(i % words.size())).arg(i));
        d.Unit = QStringLiteral("-");
        d.Group = i % 10;
        d.AccessLevel_ECAT = 1 + i % 4;
        if (format == 1) {
            // Starts 0, 4, 8 and 12 cover the 16 bits without overlap. Each field names only the
            // values 0 to 2 of the 16 it can hold.
            for (quint32 start = 0; start < 16; start += 4) {
                S_BitOption o;
                o.Start = start;
                o.Length = 4;
                o.Names = text(QStringLiteral("字段%1").arg(start / 4));
                for (quint16 v = 0; v < 3; ++v)
                    o.ValueList.insert(v, text(QStringLiteral("选项%1").arg(v)));
                d.BitOptionList.insert(S_BitOptionKey(4, start), o);
            }
        }
        e.PnRegDef.insert(d.RegNumber, d);
    }
    for (int i = 0; i < 100; ++i) {
        S_RegDef d;
        d.area = 4;
        d.RegNumber = quint32(i);
        d.descriptor = (2u << 28) | (2u << 7);
        d.Names = text(QStringLiteral("监视%1").arg(i));
        e.UnRegDef.insert(d.RegNumber, d);
    }
    // The keys 0 to 9 match the i % 10 given to the Pn registers, so each group holds 100 of them.
    for (int g = 0; g < 10; ++g)
        e.GroupDefine.insert(g, S_GroupDef{g, text(QStringLiteral("分组%1").arg(g))});
    e.applyAccessLevel(3);
    return e;
}

// Member order matters: servo is built from entry, and model takes both. Destruction runs the
// other way, so the model goes while the servo it points to still exists.
struct Device
{
    S_DatabaseEntry entry = largeEntry();
    ServoModel servo{kAxes, entry};
    std::unique_ptr<DeviceModel> model{new DeviceModel(0, g_app, entry, &servo)};
};

// Runs the pending deleteLater calls of this thread. The benchmarks run outside an event loop, so
// without this the objects would pile up between iterations.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The entry and servo are made once, outside the timing. The model's destructor runs at the end of
// each pass, after ResumeTiming, so the figure holds construction and destruction; deletes it
// posts are flushed in the next pass with the clock stopped.
void BM_BuildModel(benchmark::State &state)
{
    const S_DatabaseEntry entry = largeEntry();
    ServoModel servo(kAxes, entry);
    for (auto _ : state) {
        DeviceModel model(0, g_app, entry, &servo);
        benchmark::DoNotOptimize(model.pnModel);
        state.PauseTiming();
        flushDeletes();
        state.ResumeTiming();
    }
    state.counters["pn_rows"] = kPnCount;
}
BENCHMARK(BM_BuildModel)->Unit(benchmark::kMillisecond);

// The Pn rows alone, as the parameter table shows them.
void BM_BuildPnRows(benchmark::State &state)
{
    const S_DatabaseEntry entry = largeEntry();
    ServoModel servo(kAxes, entry);
    const QMap<uint, QList<RegisterCell *>> pn = servo.getRegisterMap().value(0);
    for (auto _ : state) {
        LTreeModel tree(3 + kAxes + 4);
        for (const QList<RegisterCell *> &cells : pn)
            (new PnPrmItem(0, g_app, &tree, cells))->setParent(&tree);
        // Emptying the tree is kept out of the figure, which is meant for creating the rows and
        // attaching them.
        state.PauseTiming();
        tree.clear();
        flushDeletes();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildPnRows)->Unit(benchmark::kMillisecond);

// Typing "速度环增益1" one character at a time, then clearing it: one filter pass per step.
void filterKeystrokes(benchmark::State &state, bool withView)
{
    // Declared before the view, so that the view is destroyed first and never outlives the model
    // it shows.
    Device d;
    std::unique_ptr<QTreeView> view;
    if (withView) {
        view.reset(new QTreeView);
        view->setModel(d.model->pnUserModel);
        d.model->addTreeView(d.model->pnUserModel, view.get());
        view->resize(1400, 800);
        view->show();
        // Handles the events of the first show here, before the timed loop.
        QCoreApplication::processEvents();
    }
    const QString typed = QStringLiteral("速度环增益1");
    QStringList steps;
    for (int n = 1; n <= typed.size(); ++n)
        steps << typed.left(n);
    // Starts one short of the full text so that no step repeats the one before. The six characters
    // give 6 steps up and 6 down, 12 in all, ending with the empty text.
    for (int n = typed.size() - 1; n >= 0; --n)
        steps << typed.left(n);
    int i = 0;
    for (auto _ : state) {
        d.model->pnUserModel->setFilterExp(QRegExp(steps.at(i++ % steps.size()), Qt::CaseInsensitive, QRegExp::FixedString));
        // The filter runs when the rows are asked for, as a view or a read of the shown rows does.
        benchmark::DoNotOptimize(d.model->pnUserModel->rowCount());
        if (view)
            QCoreApplication::processEvents();
    }
    // Counts the rows at the step the run stopped on: 6 iterations end on the full text, 12 on the
    // empty one.
    state.counters["shown"] = d.model->pnUserModel->rowCount();
}
void BM_FilterKeystroke(benchmark::State &state) { filterKeystrokes(state, false); }
void BM_FilterKeystrokeWithView(benchmark::State &state) { filterKeystrokes(state, true); }
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterKeystrokeWithView)->Unit(benchmark::kMillisecond);

// Each iteration moves on to the next of the ten groups, and asking for the row count makes the
// filter run within the timing.
void BM_GroupClick(benchmark::State &state)
{
    Device d;
    int g = 0;
    for (auto _ : state) {
        d.model->pnUserModel->setGroupIndexList(d.model->groupIndexMap.value(g++ % 10));
        benchmark::DoNotOptimize(d.model->pnUserModel->rowCount());
    }
}
BENCHMARK(BM_GroupClick)->Unit(benchmark::kMillisecond);

void BM_SaveFile(benchmark::State &state)
{
    Device d;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.zkpnprm"));
    for (auto _ : state) {
        // Success is known only by the returned message, so this text and its DeviceModel
        // translation context must stay the same as in saveParamFile.
        if (d.model->saveParamFile(path, -1) != DeviceModel::tr("参数表文件保存成功!")) {
            state.SkipWithError("save failed");
            break;
        }
    }
    state.counters["bytes"] = double(QFileInfo(path).size());
}
BENCHMARK(BM_SaveFile)->Unit(benchmark::kMillisecond);

void BM_LoadFile(benchmark::State &state)
{
    Device d;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.zkpnprm"));
    d.model->saveParamFile(path, -1);
    for (auto _ : state) {
        // A new object for each pass, so cells from an earlier read cannot add to the count
        // checked below. An empty message means the read succeeded.
        JSON_PN_PARAM_FILE file;
        if (!DeviceModel::readParamFile(path, file).isEmpty() || file.cellList.size() != kPnCount) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(file.cellList);
    }
}
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform when constructed. A platform set by
    // the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            fprintf(stderr, "%s\n", qPrintable(msg));
    });
    TestApplication application;
    application.setTheme(QStringLiteral("Dark"));
    application.setUserLevel(4);
    // Set before the benchmarks run, since they pass this pointer to the models and rows they
    // build.
    g_app = &application;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Clears what the last benchmark posted, while both application objects still exist.
    flushDeletes();
    return 0;
}
