// The motor data jobs in the application over a simulated two-axis drive with its boot loader,
// on a modelled full-speed link (1.216 MB/s and 100 µs per turnaround):
// - the transfer states without the restart waits (motor read, one-axis write with its
//   read-back, the 16 KiB EEPROM read in 37 frames) as a share of what the modelled link
//   allows for their frames (goal for the EEPROM read: at least 90 %), and for the EEPROM read
//   where each frame's time went. The simulator's own lateness is given back from later answers
//   of the same job only: each timed job starts a link window, so no credit comes in from
//   before it and the share cannot pass 100 %;
// - while the motor parameter editor runs each job from its buttons: the longest time the
//   editor holds the GUI thread (its report handler with its waits for the transfer thread,
//   its button handler) and the longest gap of a 1 ms timer on the GUI thread, which counts all
//   GUI-thread work meanwhile (the application's handling of the drive's restarts and the
//   machine's load too). Goal for both: under 16 ms.
#include "devicelib/download/BootLoaderCommands.h"
#include "tests/functions/download/MotorEditorRig.h"
#include "tests/support/DownloadFixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <mutex>

namespace {

constexpr double FullSpeedBytesPerSecond = 1.216e6;
constexpr int TurnaroundUs = 100;

MotorEditorRig *g_rig = nullptr;
MotorParamEditorFunc *g_func = nullptr;
QTemporaryDir *g_dir = nullptr;
// Longest handling of one event by the editor (ns).
qint64 g_editorMaxNs = 0;
// Longest handling of any one event on the GUI thread (ns), and what handled it.
qint64 g_eventMaxNs = 0;
QByteArray g_eventMaxWhat;

// Times the events the editor handles: its queued report slot and the clicks it gets.
class BenchApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        const bool editor = g_func && (receiver == g_func || (receiver->isWidgetType() && g_func->widget()
                                                              && g_func->widget()->isAncestorOf(
                                                                  static_cast<QWidget *>(receiver))));
        const int type = int(event->type());
        const QByteArray what = QByteArray(receiver->metaObject()->className()) + " event " + QByteArray::number(type);
        QElapsedTimer t;
        t.start();
        const bool r = QApplication::notify(receiver, event);
        const qint64 ns = t.nsecsElapsed();
        if (editor)
            g_editorMaxNs = qMax(g_editorMaxNs, ns);
        // Outermost handlings only: a nested one is inside its caller's time.
        if (ns > g_eventMaxNs && QThread::currentThread() == thread()) {
            g_eventMaxNs = ns;
            g_eventMaxWhat = what;
        }
        return r;
    }
};

UpgradeNode *up()
{
    return g_rig->up();
}

std::shared_ptr<SimDrive> drive()
{
    return g_rig->drive();
}

bool online()
{
    return g_rig->waitState(CommuState_Online, 20000);
}

// Reports with the time they were made, taken on the transfer thread.
struct Stamps
{
    struct Report
    {
        qint64 ns;
        int state;
        bool error;
        int percent;
    };
    std::mutex lock;
    QList<Report> list;
    QMetaObject::Connection link;

    Stamps()
    {
        link = QObject::connect(up(), &UpgradeNode::signal_upgradeState, up(),
                                [this](int s, bool e, int p) {
                                    const qint64 ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                          std::chrono::steady_clock::now().time_since_epoch())
                                                          .count();
                                    std::lock_guard<std::mutex> l(lock);
                                    list.append({ns, s, e, p});
                                },
                                Qt::DirectConnection);
    }
    ~Stamps() { QObject::disconnect(link); }

    // From the state's start report to its report at `endState`/100 (ns); -1 when missing.
    qint64 window(int state, int endState)
    {
        std::lock_guard<std::mutex> l(lock);
        qint64 start = -1;
        for (const Report &r : qAsConst(list)) {
            if (r.state == state && !r.error && r.percent == 0 && start < 0)
                start = r.ns;
            if (start >= 0 && r.state == endState && !r.error && r.percent == 100)
                return r.ns - start;
        }
        return -1;
    }

    // Where a state's frames spent their time (ns, summed over its frames): on the link (from
    // the drive's receipt to the answer handed to the host) and the link model's time for it;
    // the host's turnaround, from an answer handed to the host to the next frame reaching the
    // drive; from the answer handed to the host to the caller's report of it.
    struct Breakdown
    {
        qint64 onLink = 0;
        qint64 modelled = 0;
        qint64 turnaround = 0;
        qint64 toReport = 0;
        int frames = 0;
    };
    Breakdown breakdown(int state, quint16 sub, const QList<SimRequest> &log)
    {
        QList<qint64> reports;
        {
            std::lock_guard<std::mutex> l(lock);
            for (const Report &r : qAsConst(list)) {
                if (r.state == state && !r.error)
                    reports.append(r.ns);
            }
        }
        QList<SimRequest> frames;
        for (const SimRequest &r : log) {
            if (r.function == BootFunctionCode && r.subFunCode == sub)
                frames.append(r);
        }
        Breakdown b;
        // reports: the start, then one per answered frame.
        if (reports.size() != frames.size() + 1)
            return b;
        for (int i = 0; i < frames.size(); ++i) {
            const SimRequest &f = frames.at(i);
            if (f.answeredNs == 0)
                return {};
            b.onLink += f.answeredNs - f.atNs;
            b.modelled += f.linkUs * 1000;
            b.toReport += reports.at(i + 1) - f.answeredNs;
            if (i + 1 < frames.size())
                b.turnaround += frames.at(i + 1).atNs - f.answeredNs;
        }
        b.frames = int(frames.size());
        return b;
    }
};

bool runJob(const std::function<bool()> &request)
{
    if (!request())
        return false;
    while (!up()->wait(5))
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return true;
}

// What the modelled link allows for the logged frames of these codes (µs).
double ceilingUs(const QList<quint16> &subs)
{
    double us = 0;
    for (const SimRequest &r : drive()->frameLog()) {
        if (r.function != BootFunctionCode || !subs.contains(r.subFunCode))
            continue;
        int answer = 6; // 01 50 sub sub 00 00
        if (r.subFunCode == BootSub_EEPROMRead)
            answer = 14 + int(SimDrive::readBE(r.bytes, 8, 2));
        us += (r.bytes.size() + answer + 2) * 1e6 / FullSpeedBytesPerSecond + TurnaroundUs;
    }
    return us;
}

// 0 motor read (the whole job: one round trip), 1 one-axis write with read-back (state 10),
// 2 EEPROM read (state 9); 3 the EEPROM read without the link model: the engine's own cost;
// 4 the EEPROM read with the link time waited out in the driver's thread, as the test suites
// model it (no hand-over from a link thread per answer: it understates the host's cost).
void BM_TransferStates(benchmark::State &state)
{
    const int kind = int(state.range(0));
    SimLinkModel link;
    if (kind != 3) {
        link.bytesPerSecond = FullSpeedBytesPerSecond;
        link.turnaroundUs = TurnaroundUs;
        // The simulator's own lateness (its timer and the wake-up from its sleep) is given
        // back from later answers of the same job: the ceiling is the link's, not the machine's.
        link.catchUp = true;
        // Each answer reaches the driver's thread from another thread, as from the USB
        // library's event thread.
        link.ownThread = kind != 4;
    }
    drive()->setLinkModel(link);
    S_MotorParamFile record;
    parseMotorParamImage(record, fixtures::motorImage(true));
    record.axisMask = 1;
    double ceiling = 0;
    qint64 ns = 0;
    Stamps::Breakdown parts;
    for (auto _ : state) {
        if (!online()) {
            state.SkipWithError("drive not online");
            break;
        }
        drive()->clearFrameLog();
        drive()->startLinkWindow();
        Stamps stamps;
        bool ok = false;
        qint64 window = -1;
        if (kind == 0) {
            ok = runJob([] { return up()->readMotorParam(0); });
            window = stamps.window(DLDState_ReadMotorParam, DLDState_Finished);
            ceiling += ceilingUs({BootSub_EEPROMRead});
        } else if (kind == 1) {
            ok = runJob([&] { return up()->writeMotorParam(record); });
            window = stamps.window(DLDState_WriteMotorParam, DLDState_WriteMotorParam);
            ceiling += ceilingUs({BootSub_EEPROMRead, BootSub_EEPROMWrite});
        } else {
            ok = runJob([] { return up()->readEEPROM(); });
            window = stamps.window(DLDState_EEPROMRead, DLDState_EEPROMRead);
            ceiling += ceilingUs({BootSub_EEPROMRead});
            const Stamps::Breakdown b = stamps.breakdown(DLDState_EEPROMRead, BootSub_EEPROMRead, drive()->frameLog());
            parts.onLink += b.onLink;
            parts.modelled += b.modelled;
            parts.turnaround += b.turnaround;
            parts.toReport += b.toReport;
            parts.frames += b.frames;
        }
        if (!ok || window < 0) {
            state.SkipWithError("job failed");
            break;
        }
        ns += window;
    }
    drive()->setLinkModel(0, 0);
    const double n = double(qMax<qint64>(1, state.iterations()));
    state.counters["state_ms"] = ns / 1e6 / n;
    state.counters["ceiling_ms"] = ceiling / 1000.0 / n;
    if (kind == 3)
        state.counters["engine_us_per_frame"] = ns / 1e3 / n / 37;
    else
        state.counters["share_of_ceiling_%"] = ns > 0 ? ceiling * 1000.0 / double(ns) * 100.0 : 0;
    if (kind == 2)
        state.counters["goal_share_%"] = 90;
    if (parts.frames > 0) {
        const double f = parts.frames * 1000.0;
        state.counters["link_us"] = parts.onLink / f;
        state.counters["link_model_us"] = parts.modelled / f;
        state.counters["host_turnaround_us"] = parts.turnaround / f;
        state.counters["answer_to_report_us"] = parts.toReport / f;
    }
}
// Single short frames vary with the machine's wake-ups: they need many runs to average out.
BENCHMARK(BM_TransferStates)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_TransferStates)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_TransferStates)->Arg(2)->Arg(3)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// 0 read from the drive, 1 write to the drive, 2 EEPROM backup: each through the editor's
// button, until the job (and any restart it starts) has ended.
void BM_EditorGuiStall(benchmark::State &state)
{
    const int kind = int(state.range(0));
    drive()->setLinkModel(FullSpeedBytesPerSecond, TurnaroundUs);
    QWidget *w = g_func->widget();
    double worst = 0;
    g_editorMaxNs = 0;
    g_eventMaxNs = 0;
    g_eventMaxWhat.clear();
    for (auto _ : state) {
        if (!online()) {
            state.SkipWithError("drive not online");
            break;
        }
        g_rig->dialogs->messages.clear();
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 maxGap = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            maxGap = qMax(maxGap, now - last);
            last = now;
        });
        probe.start(1);
        g_rig->dialogs->fileReplies << g_dir->filePath("backup.prm");
        const char *name = kind == 0 ? "pushButton_readFromServo"
                                     : kind == 1 ? "pushButton_writeToServo" : "pushButton_savePrm";
        // Through the event system, as a user's click comes.
        QPushButton *b = w->findChild<QPushButton *>(name);
        QTimer::singleShot(0, b, &QPushButton::click);
        // Include the click itself; then run the loop until the job has ended and stayed so.
        maxGap = qMax(maxGap, clock.nsecsElapsed() - last);
        last = clock.nsecsElapsed();
        int idle = 0;
        while (idle < 20 && clock.elapsed() < 30000) {
            QEventLoop loop;
            QTimer::singleShot(10, &loop, &QEventLoop::quit);
            loop.exec();
            idle = up()->isRunning() ? 0 : idle + 1;
        }
        probe.stop();
        if (!g_rig->dialogs->shown().filter(QStringLiteral("错误")).isEmpty()) {
            state.SkipWithError(qPrintable(g_rig->dialogs->shown().join("; ")));
            break;
        }
        worst = qMax(worst, maxGap / 1e6);
    }
    drive()->setLinkModel(0, 0);
    state.counters["editor_max_hold_ms"] = g_editorMaxNs / 1e6;
    state.counters["gui_max_gap_ms"] = worst;
    state.counters["longest_event_ms"] = g_eventMaxNs / 1e6;
    state.counters["goal_ms"] = 16;
    std::fprintf(stderr, "longest GUI event: %s, %.2f ms\n", g_eventMaxWhat.constData(), g_eventMaxNs / 1e6);
}
BENCHMARK(BM_EditorGuiStall)->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("ZK_SAMPLE_DATABASE"))
        qputenv("ZK_SAMPLE_DATABASE", ZK_SAMPLE_DATABASE_DIR);
    BenchApplication qapp(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            fprintf(stderr, "%s\n", qPrintable(msg));
    });
    benchmark::Initialize(&argc, argv);
    int rc = 0;
    {
        QTemporaryDir dir;
        g_dir = &dir;
        MotorEditorRig rig;
        g_rig = &rig;
        rig.boot->setEeprom(motorParamAddress(0), fixtures::motorImage(true));
        if (!rig.start()) {
            fprintf(stderr, "drive did not come online\n");
            rc = 1;
        } else {
            g_func = rig.func;
            // A record to write: the one on the drive.
            g_func->widget()->findChild<QPushButton *>("pushButton_readFromServo")->click();
            screens::waitFor([] { return g_func->editState() == MotorParamEditorFunc::Source_Drive; }, 15000);
            rig.settle();
            benchmark::RunSpecifiedBenchmarks();
        }
        g_func = nullptr;
        g_rig = nullptr;
    }
    benchmark::Shutdown();
    return rc;
}
