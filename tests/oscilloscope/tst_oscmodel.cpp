// The real-time oscilloscope model over a simulated drive: the auto-saved setting, the project
// build, the refresh tick and its auto-scale counter, the ring hand-over, channel choice and
// its refusals, and continuous and triggered acquisition shown end to end in the plot.
#include "oscilloscope/model/OscSettingFile.h"
#include "oscilloscope/model/SampleRing.h"
#include "oscilloscope/trace/TraceDeviceObj.h"
#include "oscilloscope/trace/TraceSetWidget.h"
#include "platform/files/GuardedFile.h"
#include "plot/LGraph.h"
#include "tests/oscilloscope/OscModelRig.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/DueProbe.h"
#include "tests/support/FullDisk.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/LogCapture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QComboBox>
#include <QSpinBox>

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include <sys/stat.h>

namespace Key = TraceChannelKey;

// Drives a real OscilloscopeModel against the simulated drive that the privately inherited rig
// supplies, and checks it from the outside. Before each test, init deletes the auto-saved setting
// and builds a fresh model, so no test inherits a setting or a project from the one before. A
// typical test changes a copy of the setting, hands it back with setTraceSetting, builds the
// project, chooses channels and then compares rings, calculation spans and curves. Calculations
// run in their own thread, so a test waits for that thread before it reads results or counts
// starts.
class tst_OscModel : public QObject, private OscRigBase
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void autoSaveDefaults();
    void autoSaveReadBack_data();
    void autoSaveReadBack();
    void autoSaveNotARegularFile_data();
    void autoSaveNotARegularFile();
    void autoSaveThatCannotBeKeptAsideIsLeftAlone();
    void autoSaveOnAFullDisk();
    void buildWithoutDevice();
    void pointsInWindow_data();
    void pointsInWindow();
    void tickArithmetic_data();
    void tickArithmetic();
    void refreshFollowsArrivingSamples();
    void ringHandOver_data();
    void ringHandOver();
    void accessorsAndScreen();
    void ringPointsLimitCapsLaterBuilds();
    void choiceRefusedWhileRunning();
    void deviceRowUnchoosesAll();
    void startRefusalWarnsAndStops();
    void continuousShowsScaledCurves();
    void triggeredCaptureShownAtPreTrigger();

private:
    // The point count becomes the capacity of the rings, so a test passes a value above what it
    // pushes when nothing may be dropped.
    void build(int maxPoints = 500000);
    // Returns a copy: a changed field takes effect, and is auto-saved, only once the copy goes
    // back through setTraceSetting.
    S_OscSetting setting() { return osc->getTraceSetting(); }

    // Replaced by tests that need the constructor to read a planted auto-save file; cleanup
    // expects it to be set again when the test ends.
    std::unique_ptr<OscilloscopeModel> osc;
};

void tst_OscModel::initTestCase()
{
    QVERIFY(setUpRig());
}

void tst_OscModel::cleanupTestCase()
{
    // The model was constructed on the rig's app object, so it has to be gone before the rig is
    // torn down.
    osc.reset();
    tearDownRig();
}

void tst_OscModel::init()
{
    // With the file gone the constructor finds nothing to read and writes the defaults;
    // autoSaveDefaults relies on exactly that write.
    QFile::remove(app->localSetPath() + "/TraceSettingAutoSave.bin");
    // Put back here because buildWithoutDevice empties the list, and a later build needs device 0.
    devices->devices = {0};
    app->devices = devices.get();
    rigp->buffer->setClock(SimTraceBuffer::WallClock);
    osc.reset(new OscilloscopeModel(app.get(), 0));
}

void tst_OscModel::cleanup()
{
    // Lives until the function returns, so that a message raised while the project is cleared is
    // answered and cannot block the run.
    DialogAnswers answers;
    osc->clearProject();
    osc.reset();
    // Objects released with deleteLater live until their deferred delete event is handled;
    // handling it here keeps them from reaching into the next test.
    rig::flushDeferredDeletes();
}

// Sets the point count first, because the rings take their capacity when the project is built and
// a later setting does not resize them. An empty string from the build means success.
void tst_OscModel::build(int maxPoints)
{
    S_OscSetting s = setting();
    s.maxPoints = maxPoints;
    osc->setTraceSetting(s);
    QCOMPARE(osc->builtRealTimeProject(), QString());
}

// Pins the stored layout byte for byte, without saving anything itself: the file read here was
// written by the constructor call in init. A new, removed or reordered field changes these bytes
// and makes setting files already on disk unreadable or wrong.
void tst_OscModel::autoSaveDefaults()
{
    QFile f(app->localSetPath() + "/TraceSettingAutoSave.bin");
    QVERIFY(f.open(QIODevice::ReadOnly));
    // QDataStream writes big-endian by default, so 00000032 is the refresh time of 50 ms, 0007a120
    // the 500000 points and 4014000000000000 the double 5.0 of the time window. The blanks only
    // separate fields; without them the text stands for 61 bytes, the size other tests compare
    // with.
    const QByteArray golden = QByteArray("00000000 00000032 0007a120 4014000000000000 00000001 00000000 01 01 01 "
                                         "00000001 000003e8 00 00000055 0000005f 00000000 00 00000000 00000400")
                                  .replace(' ', QByteArray());
    QCOMPARE(f.readAll().toHex(), golden);
}

// Each row gives the file's bytes, the refresh time in force after reading and whether the read
// counts as failed. The stored 200 ms differs from the default 50 ms, so the refresh time tells
// whether the file or the defaults won.
void tst_OscModel::autoSaveReadBack_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("refreshMs");
    QTest::addColumn<bool>("failed");
    S_OscSetting s;
    s.state = 1;
    s.refreshMs = 200;
    s.tipMode = 1;
    QByteArray good;
    {
        QDataStream out(&good, QIODevice::WriteOnly);
        out << s;
    }
    QTest::newRow("running state stored") << good << 200 << false;
    // The refresh time lies within the first 8 bytes and is intact in this cut, yet 50 is
    // expected: a setting read in part is dropped as a whole, not mixed with defaults.
    QTest::newRow("truncated") << good.left(40) << 50 << true;
    QTest::newRow("cut by one byte") << good.left(60) << 50 << true;
    // The complete setting comes first, so its 200 ms is taken over, but the 4 extra bytes still
    // mark the file as damaged and it is kept aside.
    QTest::newRow("lengthened") << good + "more" << 200 << true;
    QTest::newRow("empty") << QByteArray() << 50 << true;
    // This file has the right length and parses to its end; it is refused for its value alone, and
    // the valid refresh time in it is dropped too.
    S_OscSetting nan = s;
    nan.timeWindowS = std::numeric_limits<double>::quiet_NaN();
    QByteArray bad;
    {
        QDataStream out(&bad, QIODevice::WriteOnly);
        out << nan;
    }
    QTest::newRow("window not a number") << bad << 50 << true;
}

// Plants the row's bytes under the auto-save name, starts a new model on them and checks both the
// setting in force and what became of the file.
void tst_OscModel::autoSaveReadBack()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, refreshMs);
    QFETCH(bool, failed);
    // The model from init goes before the file is planted, so that only the new model below deals
    // with these bytes.
    osc.reset();
    const QString path = app->localSetPath() + "/TraceSettingAutoSave.bin";
    // A copy left by an earlier row would make the existence check below fail for a row that
    // expects none.
    QFile::remove(path + ".damaged");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    LogCapture log;
    // Cleared right before the start, so that the sizes compared below count only what this
    // constructor call reports.
    app->logLines.clear();
    app->resetNotes.clear();
    osc.reset(new OscilloscopeModel(app.get(), 0));
    QCOMPARE(log.contains("TraceSettingAutoSave Read failed!"), failed);
    // What could not be read is kept whole beside, and the event log and the start-up notice
    // name the copy.
    QCOMPARE(QFile::exists(path + ".damaged"), failed);
    QCOMPARE(app->resetNotes.size(), failed ? 1 : 0);
    if (failed) {
        QCOMPARE(GuardedFile::read(path + ".damaged", 1 << 20).bytes, bytes);
        QCOMPARE(app->logLines.size(), 1);
        QVERIFY2(app->logLines.first().text.contains(path + ".damaged"), qPrintable(app->logLines.first().text));
        QCOMPARE(app->resetNotes.first(), app->logLines.first().text);
    }
    // The good row stores 1 in both fields, and they still come back as 0: a start never resumes a
    // running scope, nor the stored tip mode.
    QCOMPARE(setting().state, 0);
    QCOMPARE(setting().tipMode, 0);
    QCOMPARE(setting().refreshMs, refreshMs);
    // Written back at once, whole.
    QVERIFY(f.open(QIODevice::ReadOnly));
    // 61 bytes is one complete setting, so neither the short rows nor the lengthened one, 65 bytes
    // long, keeps its odd size on disk.
    QCOMPARE(f.size(), qint64(61));
}

// A FIFO under the auto-save name used to stop the start for ever (the model reads it while
// the application starts): now it is refused at once, like a device or a folder, and the
// model starts with the defaults. The name is moved aside unopened (a save through a link onto
// a device used to replace the device node), so nothing is ever written into it.
void tst_OscModel::autoSaveNotARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("link to a FIFO") << "linked fifo";
    QTest::newRow("device") << "device";
    QTest::newRow("link to a device") << "linked device";
    QTest::newRow("folder") << "folder";
    QTest::newRow("far too large") << "large";
}

// A damaged auto-save that cannot be moved aside (a folder holds the name it would take) is
// never written over: the event log says so, and the run's settings are not auto-saved.
void tst_OscModel::autoSaveThatCannotBeKeptAsideIsLeftAlone()
{
    osc.reset();
    const QString path = app->localSetPath() + "/TraceSettingAutoSave.bin";
    const QString aside = path + ".damaged";
    const QByteArray cut("cut short");
    QFile::remove(path);
    // A file cannot be renamed onto a folder, so this blocks the move aside. The inner folder is
    // there to show afterwards that the blocking one was not cleared away to make room.
    QVERIFY(QDir().mkpath(aside + "/kept"));
    // Nine bytes are too few for a setting, so the read has to fail.
    QCOMPARE(GuardedFile::saveWhole(path, cut), GuardedFile::Status::Ok);
    LogCapture log;
    app->logLines.clear();
    osc.reset(new OscilloscopeModel(app.get(), 0));
    QCOMPARE(app->logLines.size(), 1);
    QVERIFY2(app->logLines.first().text.contains("cannot be moved aside"), qPrintable(app->logLines.first().text));
    S_OscSetting s = setting();
    s.refreshMs = 300;
    // The call would normally save the 300 ms at once; the nine bytes compared next show that
    // saving is off for this run.
    osc->setTraceSetting(s);
    QCOMPARE(GuardedFile::read(path, 1 << 20).bytes, cut);
    QVERIFY(QFileInfo(aside + "/kept").isDir());
    // QFile::remove cannot delete a folder, so the blocking one has to go this way to free the
    // name again.
    QDir(aside).removeRecursively();
    QFile::remove(path);
}

// The auto-save on a full disk: the earlier file stays byte for byte, the event log says it
// once (not at every later setting), and the next save with room writes again.
void tst_OscModel::autoSaveOnAFullDisk()
{
    const QString path = app->localSetPath() + "/TraceSettingAutoSave.bin";
    // Three values keep the steps apart: 100 ms is what the disk holds, 200 and 300 ms are the two
    // saves that find no room.
    S_OscSetting s = setting();
    s.refreshMs = 100;
    osc->setTraceSetting(s);
    const QByteArray earlier = GuardedFile::read(path, 1 << 20).bytes;
    QCOMPARE(earlier.size(), 61);
    app->logLines.clear();
    FullDisk disk(FullDisk::SizeCap);
    disk.fill();
    // Two failing saves in a row are needed to show that the second adds no further line to the
    // event log.
    for (int refresh : {200, 300}) {
        s.refreshMs = refresh;
        osc->setTraceSetting(s);
    }
    // Room is given back before the checks, so that reading and test output do not run into the
    // full disk themselves.
    disk.release();
    QCOMPARE(GuardedFile::read(path, 1 << 20).bytes, earlier);
    QCOMPARE(app->logLines.size(), 1);
    QCOMPARE(app->logLines.first().text, QStringLiteral("TraceSettingAutoSave Write failed!"));
    QVERIFY(!app->logLines.first().error); // a plain line: the setting stays in force
    QCOMPARE(setting().refreshMs, 300); // in force for this run
    // The same setting is handed over again: a save is made although 300 ms is already in force,
    // which is how the file catches up with the run.
    osc->setTraceSetting(s);
    S_OscSetting back;
    QVERIFY(readOscSettingFile(path, back));
    QCOMPARE(back.refreshMs, 300);
}

// Creates the row's object under the auto-save name, or behind a link of that name, and then
// starts a model on it. A start that opened a FIFO for reading would block here, as no writer
// exists.
void tst_OscModel::autoSaveNotARegularFile()
{
    QFETCH(QString, kind);
    osc.reset();
    const QString path = app->localSetPath() + "/TraceSettingAutoSave.bin";
    const QString target = app->localSetPath() + "/autosave-target";
    QFile::remove(path);
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "linked fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        QVERIFY(QFile::link(target, path));
    } else if (kind == "device") {
        // Making a device node usually needs special rights, so without them the row is skipped
        // and not failed.
        if (!hostile::makeDeviceNode(path))
            QSKIP("no right to make a device node");
    } else if (kind == "linked device") {
        if (!hostile::makeDeviceNode(target))
            QSKIP("no right to make a device node");
        QVERIFY(QFile::link(target, path));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(path));
    } else {
        // Resizing gives the file a length of 1 GiB without writing its data, so the row costs
        // hardly any disk space or time.
        QFile f(path); // sparse
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(qint64(1) << 30));
    }
    const QString aside = path + ".damaged";
    LogCapture log;
    app->logLines.clear();
    osc.reset(new OscilloscopeModel(app.get(), 0));
    QVERIFY(log.contains("TraceSettingAutoSave Read failed!"));
    QCOMPARE(setting().refreshMs, S_OscSetting().refreshMs);
    QCOMPARE(setting().maxPoints, S_OscSetting().maxPoints);
    // The name itself was moved aside (a link stays a link, never followed), and the event log
    // says where; the defaults then go into a new file of their own.
    QCOMPARE(app->logLines.size(), 1);
    QVERIFY(app->logLines.first().text.contains(aside));
    // Saves the setting unchanged, to show that the name is free for an ordinary file again after
    // the move.
    osc->setTraceSetting(setting());
    QVERIFY(!log.contains("TraceSettingAutoSave Write failed!"));
    QCOMPARE(QFileInfo(path).size(), qint64(61));
    QCOMPARE(QFileInfo(aside).isSymLink(), kind.startsWith("linked"));
    // For the linked rows the object itself must still be found at the target, with only the link
    // moved; for the plain rows the object has moved and is found under the new name.
    if (kind.endsWith("fifo"))
        QVERIFY(hostile::isFifo(kind == "fifo" ? aside : target));
    else if (kind.endsWith("device"))
        QVERIFY(hostile::isCharDevice(kind == "device" ? aside : target));
    else if (kind == "folder")
        QVERIFY(QFileInfo(aside).isDir());
    else
        QCOMPARE(QFileInfo(aside).size(), qint64(1) << 30);
    // Two removals for one name: the first handles the folder row, the second a file, node or
    // link, and each does nothing where the other applies.
    QDir(aside).removeRecursively();
    QFile::remove(aside);
    QFile::remove(path);
    QFile::remove(target);
}

// The second constructor argument decides whether devices matter. With 0 an empty device list
// fails the build; with 1 the build succeeds and takes in no device, even though device 0 is back
// in the list by then.
void tst_OscModel::buildWithoutDevice()
{
    devices->devices = {};
    QCOMPARE(osc->builtRealTimeProject(), QStringLiteral("No Device!"));
    QVERIFY(!osc->hasDeviceSet());
    OscilloscopeModel replay(app.get(), 1);
    devices->devices = {0};
    QCOMPARE(replay.builtRealTimeProject(), QString());
    QVERIFY(!replay.hasDeviceSet());
}

// The two fields multiply to a sampling period in tenths of a microsecond: 125 times 8 is 1000,
// hence 100 us, and 5 s hold 50000 such periods.
void tst_OscModel::pointsInWindow_data()
{
    QTest::addColumn<double>("window");
    QTest::addColumn<int>("sampTime");
    QTest::addColumn<int>("multiple");
    QTest::addColumn<int>("points");
    QTest::newRow("100 us, 5 s") << 5.0 << 125 << 8 << 50000;
    QTest::newRow("62.5 us, 1 s") << 1.0 << 625 << 1 << 16000;
    // Taken as unsigned, the two fields are 65535 each and give a period of about 429 s, so 20 s
    // hold 0 points. Taken as signed, they would give 0.1 us and 200 million points, which the cap
    // would cut, so the row tells the two readings apart.
    QTest::newRow("unsigned fields") << 20.0 << -1 << -1 << int(20e6 / (65535.0 * 65535.0 / 10));
    QTest::newRow("zero period") << 5.0 << 0 << 8 << 0;
    QTest::newRow("zero multiple") << 5.0 << 125 << 0 << 0;
    QTest::newRow("zero window") << 0.0 << 125 << 8 << 0;
    // Not a number and infinity both give 0 points, not the cap; converting such a double to int
    // directly would be undefined in C++.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 125 << 8 << 0;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 125 << 8 << 0;
    // A period of 0.1 us over 20 s would be 200 million points, so the cap decides the result.
    QTest::newRow("capped") << 20.0 << 1 << 1 << OscilloscopeModel::MaxPointsCap;
}

void tst_OscModel::pointsInWindow()
{
    QFETCH(double, window);
    QFETCH(int, sampTime);
    QFETCH(int, multiple);
    S_TraceSetting t;
    t.SampTime = qint16(sampTime);
    t.SampMultiple = qint16(multiple);
    QTEST(OscilloscopeModel::pointsInWindow(window, t), "points");
}

// Ticks are 10 ms long. A calculation comes one tick after the refresh time rounded up to whole
// ticks: 50 ms gives 5 + 1 = 6, 55 ms gives 6 + 1 = 7. Auto-scale follows the same rule counted in
// calculations: 1000 / 55 rounds up to 19, plus 1 is 20.
void tst_OscModel::tickArithmetic_data()
{
    QTest::addColumn<int>("refreshMs");
    QTest::addColumn<int>("zoomMode");
    QTest::addColumn<int>("autoZoomMs");
    QTest::addColumn<int>("period");     // ticks from one calculation to the next
    QTest::addColumn<int>("adaptEvery"); // calculations per auto-scale, 0 none
    QTest::newRow("defaults") << 50 << 1 << 1000 << 6 << 21;
    QTest::newRow("55 ms") << 55 << 1 << 1000 << 7 << 20;
    QTest::newRow("300 ms") << 300 << 1 << 1000 << 31 << 5;
    QTest::newRow("manual zoom") << 50 << 0 << 1000 << 6 << 0;
}

// Calls the tick slot by hand instead of waiting for a timer, so the counts are exact and do not
// depend on the machine's speed.
void tst_OscModel::tickArithmetic()
{
    QFETCH(int, refreshMs);
    QFETCH(int, zoomMode);
    QFETCH(int, autoZoomMs);
    QFETCH(int, period);
    QFETCH(int, adaptEvery);
    S_OscSetting s = setting();
    s.refreshMs = refreshMs;
    s.zoomMode = zoomMode;
    s.autoZoomMs = autoZoomMs;
    s.state = 1;
    osc->setTraceSetting(s);
    // Lets a calculation that the new setting may have started end before the counter is
    // connected, so it is not counted.
    osc->calculationThread()->wait();
    std::atomic<int> runs{0};
    // QThread emits started from the new thread, and the direct connection counts it there, hence
    // the atomic. After wait returns the count is up to date, with no event loop needed.
    connect(osc->calculationThread(), &QThread::started, this, [&runs] { ++runs; }, Qt::DirectConnection);

    QList<int> calcTicks;
    QList<int> adaptCalcs;
    // 45 periods leave room for the second auto-scale, which in the slowest row comes at
    // calculation 42 (2 times 21).
    for (int tickNo = 1; tickNo <= period * 45; ++tickNo) {
        const int before = runs;
        const bool pendingBefore = osc->autoScalePending();
        osc->slot_timeout(10);
        osc->calculationThread()->wait();
        if (runs != before)
            calcTicks << tickNo;
        // Only the change from not pending to pending counts as a request. The size of calcTicks
        // already includes this tick's calculation, so the number noted counts from 1.
        if (!pendingBefore && osc->autoScalePending()) {
            adaptCalcs << calcTicks.size();
            osc->slot_threadFinished(); // applies and clears the request
        }
    }
    QVERIFY(calcTicks.size() >= 40);
    for (int i = 0; i < calcTicks.size(); ++i)
        QCOMPARE(calcTicks.at(i), period * (i + 1));
    if (adaptEvery == 0) {
        QVERIFY(adaptCalcs.isEmpty());
    } else {
        QVERIFY(adaptCalcs.size() >= 2);
        QCOMPARE(adaptCalcs.at(0), adaptEvery);
        QCOMPARE(adaptCalcs.at(1), 2 * adaptEvery);
    }
    // Stopped: no calculation, the accumulator restarts.
    s.state = 0;
    osc->setTraceSetting(s);
    osc->calculationThread()->wait();
    const int before = runs;
    // Three periods would bring three calculations if the scope still ran.
    for (int i = 0; i < 3 * period; ++i)
        osc->slot_timeout(10);
    QCOMPARE(int(runs), before);
    disconnect(osc->calculationThread(), &QThread::started, this, nullptr);
}

// A running scope of a built project wakes for a refresh only when samples arrived: none while
// none come, one per refresh period while they do, none once it stopped.
void tst_OscModel::refreshFollowsArrivingSamples()
{
    QCOMPARE(osc->builtRealTimeProject(), QString());
    S_OscSetting s = setting();
    s.refreshMs = 50; // a refresh every 60 ms at most
    s.state = 1;
    osc->setTraceSetting(s);
    osc->calculationThread()->wait();
    // Handles events already queued by the start, so that none of them is counted as a refresh
    // below.
    QCoreApplication::processEvents();
    std::atomic<int> runs{0};
    connect(osc->calculationThread(), &QThread::started, this, [&runs] { ++runs; }, Qt::DirectConnection);

    // Three periods without a sample: no refresh fell due before the probe.
    DueProbe quiet(180);
    QTRY_VERIFY(quiet.fired());
    QCOMPARE(int(runs), 0);

    // A burst of batches: one refresh.
    for (int i = 0; i < 5; ++i)
        osc->samplesArrived(0);
    QTRY_COMPARE(int(runs), 1);
    osc->calculationThread()->wait();
    // Three more periods without new samples: a refresh that kept repeating itself after the burst
    // would raise the count to 2 or more here.
    DueProbe after(180);
    QTRY_VERIFY(after.fired());
    QCOMPARE(int(runs), 1);

    // Stopped: arriving samples start nothing.
    s.state = 0;
    osc->setTraceSetting(s);
    osc->calculationThread()->wait();
    QCoreApplication::processEvents();
    // Takes the count after the stop has settled, so the comparison covers only what the samples
    // arriving later would start.
    const int stopped = runs;
    osc->samplesArrived(0);
    DueProbe idle(180);
    QTRY_VERIFY(idle.fired());
    QCOMPARE(int(runs), stopped);
    disconnect(osc->calculationThread(), &QThread::started, this, nullptr);
}

void tst_OscModel::ringHandOver_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("pushed");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("firstKey");
    // Stopped: up to maxPoints (700000) wanted, the run takes the oldest 500000 of them.
    QTest::newRow("stopped, overfull input, 16 channels") << 0 << 16 << 600000 << 500000 << 0.0;
    QTest::newRow("stopped, short ring, 1 channel") << 0 << 1 << 1200 << 1200 << 0.0;
    // Running at 500 us: the newest 10000 points of the 5 s window.
    QTest::newRow("running window, 16 channels") << 1 << 16 << 600000 << 10000 << 590000.0;
    QTest::newRow("running window, 3 channels") << 1 << 3 << 600000 << 10000 << 590000.0;
    QTest::newRow("running, short ring, 4 channels") << 1 << 4 << 3000 << 3000 << 0.0;
}

// A refresh names the newest points of the model's own rings; the calculation reads them there
// (nothing is copied for it) and its curves hold exactly those points.
void tst_OscModel::ringHandOver()
{
    QFETCH(int, state);
    QFETCH(int, channels);
    QFETCH(int, pushed);
    QFETCH(int, count);
    QFETCH(double, firstKey);
    // 700000 is above the largest push of 600000, so no ring drops a point and a point's index,
    // serial number and key are the same number.
    build(700000);
    S_OscReceive *r = osc->getDeviceReceive(0);
    QVERIFY(r);
    QCOMPARE(r->valueRings.at(3)->capacity(), 700000);
    S_OscDeviceSet set;
    QVERIFY(osc->getDeviceObj(0, set));
    for (int c = 0; c < channels; ++c) {
        // The keys rise with c, so that channel c is served by ring c, on which the comparisons
        // below depend.
        set.valueChannels.insert(quint32(c + 1) << 16, S_OscValueChannel());
        set.ioChannels.insert((quint32(c + 1) << 16) | 1, S_OscIOChannel());
    }
    QVERIFY(osc->setDeviceObj(0, set));
    osc->calculationThread()->wait();
    // Pushed in one block per ring: point by point, 19 M locked pushes take minutes under TSan.
    const size_t n = static_cast<size_t>(pushed);
    std::vector<double> keys(n), values(n), bits(n);
    for (int i = 0; i < pushed; ++i)
        keys[size_t(i)] = i;
    for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < pushed; ++i) {
            // The channel number shifts the ramp and flips the bits, so a span taken from a
            // neighbouring ring would show wrong values.
            values[size_t(i)] = -i - c;
            bits[size_t(i)] = (i + c) & 1;
        }
        r->valueRings.at(c)->push(keys.data(), values.data(), pushed);
        r->ioRings.at(c)->push(keys.data(), bits.data(), pushed);
    }
    S_OscSetting s = setting();
    // The 5 s window at the drive's 500 us period gives 10000 points; in the running rows the
    // first key is therefore 600000 - 10000 = 590000.
    QCOMPARE(OscilloscopeModel::pointsInWindow(s.timeWindowS, set.traceSetting), 10000);
    s.state = state;
    osc->setTraceSetting(s);
    // Waits for a calculation the setting may have started, since the next one is asked for
    // explicitly and has to be accepted.
    osc->calculationThread()->wait();
    QVERIFY(osc->startOscCalculate());
    osc->calculationThread()->wait();
    const S_OscCalcInput &in = osc->calculationThread()->inputs()[0];
    // The input refers to the model's own receive object, which shows that the samples were not
    // copied for the calculation.
    QCOMPARE(in.receive.data(), r);
    const S_OscCalcResult &result = osc->calculationThread()->results()[0];
    for (int c = 0; c < channels; ++c) {
        // Each point's serial number is its key: no ring has dropped one.
        for (int b : {c, S_OscCalcInput::IoBase + c}) {
            QCOMPARE(in.spans[size_t(b)].count, count);
            QCOMPARE(double(in.spans[size_t(b)].first), firstKey);
        }
        const double factor = oscChannelFactor(S_OscValueChannel(), set.traceSetting);
        const QCPGraphDataContainer &time = result.time[c];
        const QCPGraphDataContainer &io = result.io[c];
        QCOMPARE(time.size(), count);
        QCOMPARE(io.size(), count);
        // First, middle and last point. Curve keys count from the first point of the span, so key
        // 590000 is shown at 0. Digital curves are stacked 2 apart: channel 2 at key 590000 has
        // bit (590000 + 2) & 1 = 0 and is drawn at 0 + 4 = 4.
        for (int k : {0, count / 2, count - 1}) {
            const double key = firstKey + k;
            QCOMPARE((time.constBegin() + k)->key, double(k));
            QCOMPARE((time.constBegin() + k)->value, factor * (-key - c));
            QCOMPARE((io.constBegin() + k)->key, double(k));
            QCOMPARE((io.constBegin() + k)->value, double((qint64(key) + c) & 1) + 2.0 * c);
        }
    }
    // The ring after the last chosen channel must be handed over empty. With every ring in use
    // there is no such ring to look at.
    if (channels < S_OscReceive::RingsPerKind)
        QCOMPARE(in.spans[size_t(channels)].count, 0);
    s.state = 0;
    osc->setTraceSetting(s);
}

// Covers the answers for an unknown device number, and what counts as empty: no project at all, a
// project with unfilled rings, and rings that were cleared.
void tst_OscModel::accessorsAndScreen()
{
    QVERIFY(osc->isReceiveEmpty());
    build(20000);
    QVERIFY(osc->hasDeviceSet());
    QVERIFY(osc->isReceiveEmpty());
    S_OscDeviceSet set;
    QVERIFY(!osc->getDeviceObj(7, set));
    // Storing under an unknown number reports success but adds no entry, as the next two checks
    // show, so the return value does not tell whether the device exists.
    QVERIFY(osc->setDeviceObj(7, set));
    QVERIFY(!osc->getDeviceSetMap().contains(7));
    QVERIFY(!osc->getDeviceReceive(7));
    // One point in a single digital ring is enough to make the whole receive side count as not
    // empty.
    osc->getDeviceReceive(0)->ioRings.at(2)->push(1, 1);
    QVERIFY(!osc->isReceiveEmpty());
    osc->calculationThread()->wait();
    osc->clearScreen();
    QVERIFY(osc->isReceiveEmpty());
    QCOMPARE(osc->getDeviceReceive(0)->ioRings.at(2)->capacity(), 20000);
    // A later maxPoints leaves the rings as built.
    S_OscSetting s = setting();
    s.maxPoints = 30000;
    osc->setTraceSetting(s);
    QCOMPARE(osc->getDeviceReceive(0)->valueRings.at(0)->capacity(), 20000);
}

// A lowered ring limit caps the rings of a project built after it, below the setting's points;
// put back (0 stands for the cap), the rings of a later build keep the setting's points.
void tst_OscModel::ringPointsLimitCapsLaterBuilds()
{
    // The limit is static and outlives the model. The guard puts it back even when a failing
    // comparison leaves the test early, or later tests would build with 4096 points.
    const auto restore = qScopeGuard([] { OscilloscopeModel::setRingPointsLimit(OscilloscopeModel::MaxPointsCap); });
    OscilloscopeModel::setRingPointsLimit(4096);
    QCOMPARE(OscilloscopeModel::ringPointsLimit(), 4096);
    // The smaller number wins: 20000 points are asked for, 4096 are allowed.
    build(20000);
    QCOMPARE(osc->getDeviceReceive(0)->valueRings.at(0)->capacity(), 4096);
    QCOMPARE(osc->getDeviceReceive(0)->ioRings.at(15)->capacity(), 4096);
    OscilloscopeModel::setRingPointsLimit(0);
    QCOMPARE(OscilloscopeModel::ringPointsLimit(), int(OscilloscopeModel::MaxPointsCap));
    // The rings built stay as they are.
    QCOMPARE(osc->getDeviceReceive(0)->valueRings.at(0)->capacity(), 4096);
}

// While the scope runs, both directions are refused, choosing a new channel and dropping a chosen
// one. Each refusal shows one message, and the check marks and the stored channels stay as they
// were.
void tst_OscModel::choiceRefusedWhileRunning()
{
    build(20000);
    DialogAnswers answers;
    QVERIFY(oscrig::click(*osc, Key::value(0, 0x10), true));
    QCOMPARE(oscrig::checkState(*osc, Key::value(0, 0x10)), int(Qt::Checked));
    QCOMPARE(osc->getDeviceSetMap().value(0).valueChannels.size(), 1);
    S_OscSetting s = setting();
    s.state = 1;
    osc->setTraceSetting(s);
    // The click itself still reports success; the refusal shows only in the message and in the
    // unchanged check state.
    QVERIFY(oscrig::click(*osc, Key::value(0, 0x11), true));
    QVERIFY(oscrig::click(*osc, Key::value(0, 0x10), false));
    QCOMPARE(answers.shown(), (QStringList{QStringLiteral("错误: 请停止示波器后再变更通道!"), QStringLiteral("错误: 请停止示波器后再变更通道!")}));
    QCOMPARE(oscrig::checkState(*osc, Key::value(0, 0x11)), int(Qt::Unchecked));
    QCOMPARE(oscrig::checkState(*osc, Key::value(0, 0x10)), int(Qt::Checked));
    QCOMPARE(osc->getDeviceSetMap().value(0).valueChannels.keys(), QList<quint32>{Key::value(0, 0x10)});
    s.state = 0;
    osc->setTraceSetting(s);
}

void tst_OscModel::deviceRowUnchoosesAll()
{
    build(20000);
    DialogAnswers answers;
    for (quint32 k : {Key::value(0, 0x10), Key::value(1, 0x11), Key::io(0, 1)})
        QVERIFY(oscrig::click(*osc, k, true));
    LTreeModel *m = osc->getChannelChoiceModel();
    LTreeItem *root = m->itemFromIndex(m->index(0, 0));
    // Choosing single channels has checked the device row above them without a click on it.
    QCOMPARE(root->data(0, Qt::CheckStateRole).toInt(), int(Qt::Checked));
    LTreeModel *values = osc->getValueTreeModel();
    QCOMPARE(values->rowCount(values->index(0, 0)), 2);
    QCOMPARE(osc->getIoTreeModel()->rowCount(osc->getIoTreeModel()->index(0, 0)), 1);
    // Checking it does nothing; unchecking unchooses every channel.
    m->setData(m->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    QCOMPARE(osc->getDeviceSetMap().value(0).valueChannels.size(), 2);
    m->setData(m->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    QCOMPARE(root->data(0, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(osc->getDeviceSetMap().value(0).valueChannels.isEmpty());
    QVERIFY(osc->getDeviceSetMap().value(0).ioChannels.isEmpty());
    QCOMPARE(oscrig::checkState(*osc, Key::value(1, 0x11)), int(Qt::Unchecked));
    QVERIFY(answers.shown().isEmpty());
}

// One chosen channel is too few to start. The message names the device and asks for at least two
// channels, the state is back at 0 and the drive has not begun to record.
void tst_OscModel::startRefusalWarnsAndStops()
{
    build(20000);
    DialogAnswers answers;
    QVERIFY(oscrig::click(*osc, Key::value(0, 0x10), true));
    osc->contiAction()->trigger();
    QCOMPARE(answers.shown().size(), 1);
    QVERIFY(answers.shown().first().startsWith(QStringLiteral("错误: 0-")));
    QVERIFY(answers.shown().first().contains(QStringLiteral("至少选择两个通道")));
    QCOMPARE(setting().state, 0);
    QVERIFY(!rigp->buffer->status().recording);
}

void tst_OscModel::continuousShowsScaledCurves()
{
    build(100000);
    DialogAnswers answers;
    const QList<quint32> values{Key::value(0, 0x10), Key::value(0, 0x11), Key::value(1, 0x12), Key::value(1, 0x13)};
    const QList<quint32> ios{Key::io(0, 1), Key::io(1, 2)};
    for (quint32 k : values + ios)
        QVERIFY(oscrig::click(*osc, k, true));
    // Channel 1 gets a scale and offsets, as the setting tree would store them.
    S_OscDeviceSet set;
    QVERIFY(osc->getDeviceObj(0, set));
    // Channel 1 alone gets these values, so the same loop below checks channels with and without
    // scaling. A sample at 48.5 ms after the first ring point has to be drawn at 48.5 + 1.5 = 50.
    set.valueChannels[values.at(1)].scale = 2.0;
    set.valueChannels[values.at(1)].yOffset = -5.0;
    set.valueChannels[values.at(1)].xOffset = 1.5;
    QVERIFY(osc->setDeviceObj(0, set));

    osc->contiAction()->trigger();
    QVERIFY(answers.shown().isEmpty());
    QCOMPARE(setting().state, 1);
    oscrig::tick(*osc, 1500);
    TraceDeviceObj *obj = osc->deviceObjects().value(0);
    QVERIFY2(osc->contiAction()->isChecked(), qPrintable(QStringLiteral("state %1 mode %2").arg(obj->lastState()).arg(obj->modeCell()->getRegValue(0), 0, 16)));
    QVERIFY(osc->getDeviceSetMap().value(0).valueChannels.first().timeData->size() > 100);

    // The same action stops a running scope. The state falls to 0 at once, but the button is
    // released only later, hence the wait that follows.
    osc->contiAction()->trigger();
    QCOMPARE(setting().state, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!osc->contiAction()->isChecked(), 3000);
    oscrig::settle(*osc);
    // The copy reaches the curves through pointers, so the points filled in by the later
    // calculation are seen through it without fetching it again.
    QVERIFY(osc->getDeviceObj(0, set));
    const S_OscReceive *r = osc->getDeviceReceive(0);
    // The stop shows the recording; the ring holds at least what is shown.
    const int shown = set.valueChannels.first().timeData->size();
    QVERIFY(shown > 1000);
    // The trace thread's end is handled after every batch it sent: the last one is in the ring.
    QTRY_VERIFY_WITH_TIMEOUT(!rigp->manager->hasRunningTask(), 10000);
    QCoreApplication::processEvents();
    QVERIFY(shown <= r->valueRings.at(0)->count());
    // Batches may have reached the ring after the stop drew its curves. Calculating again brings
    // curve and ring to the same length, which the loops below compare point by point.
    QVERIFY(osc->startOscCalculate());
    oscrig::settle(*osc);

    int n = 0;
    // n runs alongside the channels in key order and selects both the ring and the simulated
    // drive's recorded channel.
    for (auto it = set.valueChannels.cbegin(); it != set.valueChannels.cend(); ++it, ++n) {
        const SampleRing *ring = r->valueRings.at(n);
        QVERIFY(ring->count() > 1000);
        QVERIFY(it->timeGraph);
        const QCPGraphDataContainer &curve = *it->timeData;
        QCOMPARE(curve.size(), ring->count());
        const double factor = oscChannelFactor(*it, set.traceSetting) * it->scale;
        for (int k = 0; k < curve.size(); k += 97) {
            // Ring keys are in milliseconds at 0.5 ms per sample, so key 48.5 is sample 97 of the
            // recording. Rounding keeps a tiny error in the key from picking the sample before.
            const qint64 sample = qRound64(ring->at(k).key / 0.5);
            const double raw = double(rigp->buffer->recordedValue(n, sample));
            QCOMPARE((curve.constBegin() + k)->key, ring->at(k).key - ring->at(0).key + it->xOffset);
            QCOMPARE((curve.constBegin() + k)->value, factor * raw + it->yOffset);
        }
    }
    n = 0;
    for (auto it = set.ioChannels.cbegin(); it != set.ioChannels.cend(); ++it, ++n) {
        const SampleRing *ring = r->ioRings.at(n);
        const QCPGraphDataContainer &curve = *it->data;
        QVERIFY(curve.size() > 1000);
        QCOMPARE(curve.size(), ring->count());
        for (int k = 0; k < curve.size(); k += 31)
            QCOMPARE((curve.constBegin() + k)->value,
                     double(rigp->buffer->recordedIo(n, qRound64(ring->at(k).key / 0.5))) + 2 * n);
    }
    QVERIFY(answers.shown().isEmpty());
}

// Runs one triggered capture to its own end and checks that the point at the pre-trigger position
// is the one that crossed the trigger value.
void tst_OscModel::triggeredCaptureShownAtPreTrigger()
{
    build(100000);
    DialogAnswers answers;
    // The trigger channel needs a signal that rises through 3000; without one the capture would
    // never end and the wait below would run out.
    rigp->buffer->setGenerator(0, 0x10, SimTraceGenerator::sine(4000, 400));
    for (quint32 k : {Key::value(0, 0x10), Key::value(0, 0x11)})
        QVERIFY(oscrig::click(*osc, k, true));
    TraceSetWidget *form = osc->deviceObjects().value(0)->traceSetWidget();
    form->comboBox_trigCh_A->setCurrentIndex(0);
    form->comboBox_trigCondition_A->setCurrentIndex(1);
    form->spinBox_trigValue_A->setValue(3000);
    form->spinBox_preTriPercent->setValue(40);

    osc->trigAction()->trigger();
    QCOMPARE(setting().state, 2);
    QVERIFY(osc->trigAction()->isChecked());
    // The capture ends by itself; the last state report leaves nothing running.
    QElapsedTimer t;
    t.start();
    // The limit of 15 s turns a trigger that never comes into a failed comparison instead of a
    // hanging test.
    while (setting().state != 0 && t.elapsed() < 15000)
        oscrig::tick(*osc, 100);
    QCOMPARE(setting().state, 0);
    QVERIFY(!osc->trigAction()->isChecked());
    oscrig::settle(*osc);

    const SimTraceBuffer::Status st = rigp->buffer->status();
    S_OscDeviceSet set;
    QVERIFY(osc->getDeviceObj(0, set));
    const QCPGraphDataContainer &curve = *set.valueChannels.first().timeData;
    QCOMPARE(curve.size(), st.ringSamples);
    // preSamples points lie before the trigger, so with counting from 0 that number is also the
    // trigger's index. With 400 points ahead of it, the trigger would stand at 400 times 0.5 = 200
    // ms.
    const QCPGraphData trig = *(curve.constBegin() + st.preSamples);
    QCOMPARE(trig.key, st.preSamples * 0.5);
    QVERIFY(trig.value >= 3000);
    // The point just before is still below 3000; together with the check above this proves a
    // rising crossing at this very sample.
    QVERIFY((curve.constBegin() + st.preSamples - 1)->value < 3000);
    QVERIFY(answers.shown().isEmpty());
}

// The moc output is included at the end because a Q_OBJECT class declared in a source file has no
// header for moc to process.
QTEST_MAIN(tst_OscModel)
#include "tst_oscmodel.moc"
