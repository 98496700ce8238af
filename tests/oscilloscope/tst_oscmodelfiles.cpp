// The oscilloscope models' file operations over a simulated drive: a recording made by the
// real-time model opens in the replay model with the same curves, projects save and reopen,
// and refused or damaged files change nothing.
#include "oscilloscope/files/OscFiles.h"
#include "oscilloscope/model/SampleRing.h"
#include "oscilloscope/trace/TraceDeviceObj.h"
#include "oscilloscope/trace/TraceSetWidget.h"
#include "tests/oscilloscope/OscModelRig.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/WritePace.h"

#include <QAction>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>

namespace Key = TraceChannelKey;

class tst_OscModelFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void guards_data();
    void guards();
    void recordingOpensInReplay();
    void projectSavesAndReopens();
    void triggerLevelsStayInUserUnits_data();
    void triggerLevelsStayInUserUnits();
    void projectRefused_data();
    void projectRefused();
    void damagedRecordingChangesNothing_data();
    void damagedRecordingChangesNothing();
    void failedSaveKeepsFile();
    void backgroundSaveFailureKeepsEarlierFile_data();
    void backgroundSaveFailureKeepsEarlierFile();
    void secondSaveRefusedWhileOneRuns();
    void modelGoneDuringSave();
    void saveWhileRingsFill();
    void lappedRunSavesOnlyDriveSamples();

private:
    void build();
    void record();
    S_OscSetting setting() { return osc->getTraceSetting(); }

    QTemporaryDir dir;
    std::unique_ptr<TraceRig> rigp;
    std::unique_ptr<OscRigApp> app;
    std::unique_ptr<OscRigDevices> devices;
    std::unique_ptr<OscilloscopeModel> osc;
    std::unique_ptr<OscilloscopeModel> replay;
    const QList<quint32> values{Key::value(0, 0x10), Key::value(0, 0x11), Key::value(1, 0x12)};
    const QList<quint32> ios{Key::io(0, 1)};
};

void tst_OscModelFiles::initTestCase()
{
    rigp.reset(new TraceRig(2));
    QVERIFY(rigp->online());
    app.reset(new OscRigApp);
    devices.reset(new OscRigDevices({rigp.get()}, app.get()));
    app->devices = devices.get();
    app->setUserLevel(3);
}

void tst_OscModelFiles::cleanupTestCase()
{
    devices.reset();
    app.reset();
    rigp.reset();
}

void tst_OscModelFiles::init()
{
    QFile::remove(app->localSetPath() + "/TraceSettingAutoSave.bin");
    rigp->buffer->setClock(SimTraceBuffer::WallClock);
    osc.reset(new OscilloscopeModel(app.get(), 0));
    replay.reset(new OscilloscopeModel(app.get(), 1));
}

void tst_OscModelFiles::cleanup()
{
    DialogAnswers answers;
    if (osc)
        osc->clearProject();
    osc.reset();
    replay.reset();
    rig::flushDeferredDeletes();
}

void tst_OscModelFiles::build()
{
    S_OscSetting s = setting();
    s.maxPoints = 50000;
    osc->setTraceSetting(s);
    QCOMPARE(osc->builtRealTimeProject(), QString());
    for (quint32 k : values + ios)
        QVERIFY(oscrig::click(*osc, k, true));
}

void tst_OscModelFiles::record()
{
    DialogAnswers answers;
    osc->contiAction()->trigger();
    QCOMPARE(setting().state, 1);
    // On the test's tick until the rings hold a recording worth saving, however slow the host.
    QElapsedTimer t;
    t.start();
    while (osc->getDeviceReceive(0)->valueRings.at(0)->count() <= 100 && t.elapsed() < 30000) {
        osc->slot_timeout(10);
        QTest::qWait(10);
    }
    QVERIFY(osc->contiAction()->isChecked());
    osc->contiAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!osc->contiAction()->isChecked(), 30000);
    oscrig::settle(*osc);
    QVERIFY(answers.shown().isEmpty());
    QVERIFY(osc->getDeviceReceive(0)->valueRings.at(0)->count() > 100);
}

void tst_OscModelFiles::guards_data()
{
    QTest::addColumn<bool>("built");
    QTest::addColumn<QString>("message");
    QTest::newRow("no project") << false << QStringLiteral("示波器工程未建立！");
    QTest::newRow("rings empty") << true << QStringLiteral("接收缓存为空！");
}

void tst_OscModelFiles::guards()
{
    QFETCH(bool, built);
    QFETCH(QString, message);
    if (built)
        build();
    const QString path = dir.filePath(QStringLiteral("guard.zkosc"));
    QCOMPARE(osc->writeDataFile(path), message);
    QCOMPARE(osc->exportCsv(dir.filePath(QStringLiteral("guard.csv"))), message);
    QVERIFY(!QFile::exists(path));
}

void tst_OscModelFiles::recordingOpensInReplay()
{
    build();
    record();
    const QString path = dir.filePath(QStringLiteral("run.zkosc"));
    QCOMPARE(oscrig::saveData(*osc, path), QString());
    QCOMPARE(replay->readDataFile(path), QString());
    oscrig::settle(*replay);

    const S_OscDeviceSet live = osc->getDeviceSetMap().value(0);
    const S_OscDeviceSet shown = replay->getDeviceSetMap().value(0);
    QCOMPARE(shown.valueChannels.keys(), live.valueChannels.keys());
    QCOMPARE(shown.ioChannels.keys(), live.ioChannels.keys());
    QCOMPARE(shown.traceSetting.TrcChNum, live.traceSetting.TrcChNum);
    const S_OscReceive *a = osc->getDeviceReceive(0);
    const S_OscReceive *b = replay->getDeviceReceive(0);
    QVERIFY(b && a != b);
    for (int k = 0; k < 16; ++k) {
        QCOMPARE(b->valueRings.at(k)->count(), a->valueRings.at(k)->count());
        QCOMPARE(b->ioRings.at(k)->count(), a->ioRings.at(k)->count());
    }
    const SampleRing *ra = a->valueRings.at(1), *rb = b->valueRings.at(1);
    for (int i : {0, ra->count() / 2, ra->count() - 1}) {
        QCOMPARE(rb->at(i).key, ra->at(i).key);
        QCOMPARE(rb->at(i).value, ra->at(i).value);
    }
    // The replay plot carries the recorded curves: stopped, it shows every recorded point.
    const S_OscValueChannel &first = shown.valueChannels.first();
    QVERIFY(first.timeData);
    QCOMPARE(first.timeData->size(), a->valueRings.at(0)->count());
    QCOMPARE(first.timeData->at(first.timeData->size() - 1)->key, a->valueRings.at(0)->at(a->valueRings.at(0)->count() - 1).key);

    // The CSV of the same recording: a header and one row per point, LF only.
    const QString csv = dir.filePath(QStringLiteral("run.csv"));
    QCOMPARE(oscrig::saveData(*osc, csv, true), QString());
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(!text.contains('\r'));
    const QList<QByteArray> lines = text.split('\n');
    QCOMPARE(lines.size(), a->valueRings.at(0)->count() + 2);
    QVERIFY(lines.first().startsWith("TimeStamp,Axis0-0x10|"));
    QCOMPARE(lines.first().count(", "), 3);
}

void tst_OscModelFiles::projectSavesAndReopens()
{
    build();
    S_OscSetting s = setting();
    s.refreshMs = 120;
    s.coordMode = 2;
    osc->setTraceSetting(s);
    const QString path = dir.filePath(QStringLiteral("p.zkoscpro"));
    QCOMPARE(osc->writeProjectFile(path), QString());
    S_OscProject saved;
    QVERIFY(readOscProjectFile(path, saved, false));
    QCOMPARE(saved.setting.refreshMs, 120);
    QCOMPARE(saved.deviceSets.value(0).valueChannels.keys(), osc->getDeviceSetMap().value(0).valueChannels.keys());

    // Change the model, then reopen: the file's setting and channels come back.
    DialogAnswers answers;
    QVERIFY(oscrig::click(*osc, values.at(0), false));
    QVERIFY(oscrig::click(*osc, Key::value(1, 0x13), true));
    s.refreshMs = 300;
    osc->setTraceSetting(s);
    osc->getDeviceReceive(0)->valueRings.at(0)->push(1, 2);
    QCOMPARE(osc->readProjectFile(path), QString());
    QCOMPARE(setting().refreshMs, 120);
    QCOMPARE(setting().coordMode, 2);
    QCOMPARE(setting().state, 0);
    QCOMPARE(osc->getDeviceSetMap().value(0).valueChannels.keys(),
             (QList<quint32>{values.at(0), values.at(1), values.at(2)}));
    QCOMPARE(oscrig::checkState(*osc, values.at(0)), int(Qt::Checked));
    QCOMPARE(oscrig::checkState(*osc, Key::value(1, 0x13)), int(Qt::Unchecked));
    QVERIFY(osc->isReceiveEmpty());
    QVERIFY(answers.shown().isEmpty());
}

// Trigger levels on a speed and a torque channel: the form shows what the user typed, the file
// keeps the drive's raw level, and save -> open -> save gives the same bytes.
void tst_OscModelFiles::triggerLevelsStayInUserUnits_data()
{
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<int>("uploadFormat");
    QTest::addColumn<int>("speedLevel");
    QTest::addColumn<int>("torqueLevel");
    QTest::newRow("16-bit, IO in words") << 1 << 0 << 10 << -150;
    QTest::newRow("16-bit, IO slot") << 1 << 1 << 1500 << 77;
    QTest::newRow("32-bit") << 2 << 0 << -3001 << 299;
    QTest::newRow("32-bit, IO slot") << 2 << 1 << 6000 << -1;
}

void tst_OscModelFiles::triggerLevelsStayInUserUnits()
{
    QFETCH(int, dataLength);
    QFETCH(int, uploadFormat);
    QFETCH(int, speedLevel);
    QFETCH(int, torqueLevel);
    build();
    // Trace value 0x00 is the motor speed ("MAXTRQC"), 0x02 the torque command ("OSVELCC").
    const quint32 speed = Key::value(0, 0x00);
    const quint32 torque = Key::value(1, 0x02);
    QVERIFY(oscrig::click(*osc, speed, true));
    QVERIFY(oscrig::click(*osc, torque, true));
    TraceSetWidget *form = osc->deviceObjects().value(0)->traceSetWidget();
    form->comboBox_conti_datalen->setCurrentIndex(form->comboBox_conti_datalen->findData(dataLength));
    form->comboBox_merge->setCurrentIndex(form->comboBox_merge->findData(uploadFormat));
    form->comboBox_trigCh_A->setCurrentIndex(form->comboBox_trigCh_A->findData(speed));
    form->comboBox_trigCondition_A->setCurrentIndex(form->comboBox_trigCondition_A->findData(1));
    form->spinBox_trigValue_A->setValue(speedLevel);
    form->comboBox_trigCh_B->setCurrentIndex(form->comboBox_trigCh_B->findData(torque));
    form->comboBox_trigCondition_B->setCurrentIndex(form->comboBox_trigCondition_B->findData(5));
    form->spinBox_trigValue_B->setValue(torqueLevel);

    const QString first = dir.filePath(QStringLiteral("levels1.zkoscpro"));
    QCOMPARE(osc->writeProjectFile(first), QString());
    S_OscProject saved;
    QVERIFY(readOscProjectFile(first, saved, false));
    // Raw level = full scale x level / axis maximum, truncated (axis 0 runs up to 6000 min-1,
    // axis 1 up to 301 %, as the simulated drive reports them).
    const qint64 fullScale = dataLength == 2 ? 0x1000000 : uploadFormat == 0 ? 0x4000 : 0x8000;
    const S_TraceSetting &ts = saved.deviceSets.value(0).traceSetting;
    QCOMPARE(qint64(ts.TrigLevelA), fullScale * speedLevel / 6000);
    QCOMPARE(qint64(ts.TrigLevelB), fullScale * torqueLevel / 301);
    const QList<quint32> keys = saved.deviceSets.value(0).valueChannels.keys();
    QCOMPARE(int(ts.TrigValChA), keys.indexOf(speed));
    QCOMPARE(int(ts.TrigValChB), keys.indexOf(torque));
    QFile f1(first);
    QVERIFY(f1.open(QIODevice::ReadOnly));
    const QByteArray bytes = f1.readAll();

    for (int round = 2; round <= 3; ++round) {
        form->spinBox_trigValue_A->setValue(12345);
        QCOMPARE(osc->readProjectFile(first), QString());
        form = osc->deviceObjects().value(0)->traceSetWidget();
        QCOMPARE(form->spinBox_trigValue_A->value(), speedLevel);
        QCOMPARE(form->spinBox_trigValue_B->value(), torqueLevel);
        QCOMPARE(form->comboBox_trigCh_A->currentData().toUInt(), speed);
        QCOMPARE(form->comboBox_trigCh_B->currentData().toUInt(), torque);
        const QString again = dir.filePath(QStringLiteral("levels%1.zkoscpro").arg(round));
        QCOMPARE(osc->writeProjectFile(again), QString());
        QFile f(again);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
    }
}

void tst_OscModelFiles::projectRefused_data()
{
    QTest::addColumn<int>("devices");
    QTest::addColumn<int>("axes");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("message");
    QTest::newRow("two devices") << 2 << 2 << 0 << QStringLiteral("工程设备数不同！");
    QTest::newRow("other axis count") << 1 << 3 << 0 << QStringLiteral("设备轴数量不同！");
    QTest::newRow("running") << 1 << 2 << 1 << QStringLiteral("示波器正在运行，不可配置！");
}

void tst_OscModelFiles::projectRefused()
{
    QFETCH(int, devices);
    QFETCH(int, axes);
    QFETCH(int, state);
    QFETCH(QString, message);
    build();
    const S_OscDeviceSet before = osc->getDeviceSetMap().value(0);
    S_OscProject file;
    file.setting.refreshMs = 999;
    for (int d = 0; d < devices; ++d) {
        S_OscDeviceSet set;
        set.info.axisNum = axes;
        file.deviceSets.insert(d, set);
    }
    const QString path = dir.filePath(QStringLiteral("other.zkoscpro"));
    QVERIFY(writeOscProjectFile(path, file, false));
    S_OscSetting s = setting();
    s.state = state;
    osc->setTraceSetting(s);
    QCOMPARE(osc->readProjectFile(path), message);
    QCOMPARE(setting().refreshMs, 50);
    QCOMPARE(osc->getDeviceSetMap().value(0).valueChannels.keys(), before.valueChannels.keys());
    QCOMPARE(oscrig::checkState(*osc, values.at(0)), int(Qt::Checked));
    s.state = 0;
    osc->setTraceSetting(s);
}

void tst_OscModelFiles::damagedRecordingChangesNothing_data()
{
    QTest::addColumn<int>("cut");
    QTest::addColumn<bool>("projectReadable");
    QTest::newRow("no file") << -1 << false;
    QTest::newRow("setting only") << 61 << false;
    QTest::newRow("inside the channels") << 400 << false;
    // The project part is whole, but what follows it is no whole recording: bytes after a
    // record are refused, a project too.
    QTest::newRow("one byte short") << 1 << false;
}

void tst_OscModelFiles::damagedRecordingChangesNothing()
{
    QFETCH(int, cut);
    QFETCH(bool, projectReadable);
    build();
    record();
    const QString good = dir.filePath(QStringLiteral("good.zkosc"));
    QCOMPARE(oscrig::saveData(*osc, good), QString());
    QCOMPARE(replay->readDataFile(good), QString());
    oscrig::settle(*replay);
    const int points = replay->getDeviceReceive(0)->valueRings.at(0)->count();
    QFile f(good);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    f.close();
    const QString bad = dir.filePath(QStringLiteral("bad.zkosc"));
    QFile::remove(bad);
    if (cut >= 0) {
        bytes.truncate(cut == 1 ? bytes.size() - 1 : cut);
        QFile out(bad);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    QFile::remove(app->localSetPath() + "/TraceSettingAutoSave.bin");
    QCOMPARE(replay->readDataFile(bad), QStringLiteral("示波器数据文件读取失败！"));
    QCOMPARE(replay->getDeviceReceive(0)->valueRings.at(0)->count(), points);
    QCOMPARE(replay->getDeviceSetMap().value(0).valueChannels.size(), values.size());
    QVERIFY(!QFile::exists(app->localSetPath() + "/TraceSettingAutoSave.bin"));
    QCOMPARE(osc->readProjectFile(bad), projectReadable ? QString() : QStringLiteral("示波器工程文件读取失败！"));
}

void tst_OscModelFiles::failedSaveKeepsFile()
{
    build();
    osc->getDeviceReceive(0)->valueRings.at(0)->push(1, 2);
    const QString why = qt_error_string(ENOENT);
    QCOMPARE(oscrig::saveData(*osc, dir.filePath(QStringLiteral("none/x.zkosc"))),
             QStringLiteral("示波器文件保存失败！（%1）").arg(why));
    QCOMPARE(osc->writeProjectFile(dir.filePath(QStringLiteral("none/x.zkoscpro"))),
             QStringLiteral("示波器工程保存失败！（%1）").arg(why));
    QCOMPARE(oscrig::saveData(*osc, dir.filePath(QStringLiteral("none/x.csv")), true),
             QStringLiteral("CSV文件保存失败！（%1）").arg(why));
}

// Fills the first `rings` value rings of device 0 with `points` each (time i, value i + 1000 k).
static void fillRings(OscilloscopeModel &osc, int rings, int points)
{
    S_OscReceive *r = osc.getDeviceReceive(0);
    std::vector<double> t(static_cast<size_t>(points)), v(static_cast<size_t>(points));
    for (int k = 0; k < rings; ++k) {
        for (int i = 0; i < points; ++i) {
            t[size_t(i)] = i;
            v[size_t(i)] = i + 1000.0 * k;
        }
        r->valueRings.at(k)->push(t.data(), v.data(), points);
    }
}

// A save that fails on the worker (the folder is missing, the temporary file cannot be named,
// the file system refuses the size) reports the failure and leaves the earlier file whole;
// the model takes the next save.
void tst_OscModelFiles::backgroundSaveFailureKeepsEarlierFile_data()
{
    QTest::addColumn<bool>("csv");
    QTest::addColumn<int>("how"); // 0 missing folder, 1 name at the length limit, 2 size limit
    for (bool csv : {false, true}) {
        const char *f = csv ? "csv: " : "recording: ";
        QTest::addRow("%smissing folder", f) << csv << 0;
        QTest::addRow("%sno room for the temporary name", f) << csv << 1;
        QTest::addRow("%sfile size limit", f) << csv << 2;
    }
}

void tst_OscModelFiles::backgroundSaveFailureKeepsEarlierFile()
{
    QFETCH(bool, csv);
    QFETCH(int, how);
    build();
    fillRings(*osc, 3, 20000);
    QTemporaryDir folder;
    QString path = folder.filePath(how == 0 ? QStringLiteral("none/x") : QStringLiteral("x"));
    if (how == 1)
        path = folder.filePath(QString(255, QLatin1Char('n'))); // the longest name a file may have
    if (how != 0) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("earlier");
    }
    struct rlimit before {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (how == 2) {
        struct rlimit small = before;
        small.rlim_cur = 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    const QString result = oscrig::saveData(*osc, path, csv);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    const QString why = how == 0 ? qt_error_string(ENOENT) : how == 1 ? qt_error_string(ENAMETOOLONG) : QStringLiteral("磁盘空间不足");
    QCOMPARE(result, (csv ? QStringLiteral("CSV文件保存失败！（%1）") : QStringLiteral("示波器文件保存失败！（%1）")).arg(why));
    QVERIFY(!osc->dataFileSaving());
    if (how != 0) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("earlier"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
    const QString next = folder.filePath(QStringLiteral("next"));
    QCOMPARE(oscrig::saveData(*osc, next, csv), QString());
    QVERIFY(QFileInfo(next).size() > 4096);
}

// One save at a time: a second one asked for while the first runs is refused with a text and
// writes nothing; once the first reported, the next is taken.
void tst_OscModelFiles::secondSaveRefusedWhileOneRuns()
{
    build();
    fillRings(*osc, 3, 1000);
    QSignalSpy written(osc.get(), &OscilloscopeModel::dataFileWritten);
    const QString first = dir.filePath(QStringLiteral("first.zkosc"));
    const QString second = dir.filePath(QStringLiteral("second.zkosc"));
    const QString third = dir.filePath(QStringLiteral("third.csv"));
    QFile::remove(first);
    QFile::remove(second);
    QFile::remove(third);
    QCOMPARE(osc->writeDataFile(first), QString());
    // The outcome comes through the event loop, so the first save counts as running here.
    QVERIFY(osc->dataFileSaving());
    QCOMPARE(osc->writeDataFile(second), QStringLiteral("示波器文件正在保存，请稍候！"));
    QCOMPARE(osc->exportCsv(second), QStringLiteral("示波器文件正在保存，请稍候！"));
    QTRY_COMPARE_WITH_TIMEOUT(written.size(), 1, 60000);
    QCOMPARE(written.first(), (QList<QVariant>{first, QString()}));
    QVERIFY(!osc->dataFileSaving());
    QVERIFY(QFile::exists(first));
    QVERIFY(!QFile::exists(second));
    QCOMPARE(oscrig::saveData(*osc, third, true), QString());
    QVERIFY(QFile::exists(third));
    QCOMPARE(written.size(), 2);
}

// The model goes while its save runs: the save still completes the file from the rings it
// shares, and nothing reports to the gone model.
void tst_OscModelFiles::modelGoneDuringSave()
{
    build();
    fillRings(*osc, 16, 40000);
    const QString path = dir.filePath(QStringLiteral("gone.zkosc"));
    QFile::remove(path);
    QCOMPARE(osc->writeDataFile(path), QString());
    {
        DialogAnswers answers;
        osc->clearProject();
        osc.reset();
    }
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 60000);
    S_OscProject back;
    QVERIFY(readOscProjectFile(path, back, true));
    for (int k = 0; k < 16; ++k) {
        const SampleRing *ring = back.receives.value(0)->valueRings.at(k);
        QCOMPARE(ring->count(), 40000);
        QCOMPARE(ring->at(39999).value, 39999 + 1000.0 * k);
    }
}

// The acquisition goes on while a save runs: the GUI thread keeps pushing into full rings, so
// the oldest points go while the worker reads.
// The file holds, in every ring alike, a run of points the rings held when the save was asked
// for: aligned, in order, none pushed later.
void tst_OscModelFiles::saveWhileRingsFill()
{
    build();
    S_OscReceive *r = osc->getDeviceReceive(0);
    const int capacity = r->valueRings.at(0)->capacity();
    int next = 0;
    auto pushAll = [&](int n) {
        std::vector<double> t(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            t[size_t(i)] = next + i;
        for (int k = 0; k < 4; ++k)
            r->valueRings.at(k)->push(t.data(), t.data(), n);
        next += n;
    };
    pushAll(capacity);
    QCOMPARE(r->valueRings.at(0)->count(), capacity - 1);
    const int viewedEnd = next;
    const QString path = dir.filePath(QStringLiteral("moving.zkosc"));
    QFile::remove(path);
    QSignalSpy written(osc.get(), &OscilloscopeModel::dataFileWritten);
    // 16 points per ring for every 16 KiB the save writes: paced by the writer, not the clock,
    // so a starved save meets the same pushes per written point as a quick one.
    WritePace pace(16 * 1024);
    QTimer feed;
    connect(&feed, &QTimer::timeout, [&] {
        for (int steps = pace.due(); steps > 0; --steps)
            pushAll(16);
    });
    feed.start(1);
    QCOMPARE(osc->writeDataFile(path), QString());
    QTRY_COMPARE_WITH_TIMEOUT(written.size(), 1, 60000);
    feed.stop();
    QCOMPARE(written.first().at(1).toString(), QString());
    S_OscProject back;
    QVERIFY(readOscProjectFile(path, back, true));
    const QList<SampleRing *> &rings = back.receives.value(0)->valueRings;
    const int count = rings.at(0)->count();
    QVERIFY(count > 0);
    const double firstKey = rings.at(0)->at(0).key;
    for (int k = 0; k < 4; ++k) {
        QCOMPARE(rings.at(k)->count(), count);
        QCOMPARE(rings.at(k)->at(0).key, firstKey);
        QCOMPARE(rings.at(k)->at(count - 1).key, double(viewedEnd - 1));
        for (int i = 1; i < count; ++i)
            QCOMPARE(rings.at(k)->at(i).key, rings.at(k)->at(i - 1).key + 1);
    }
}

// A trace buffer of 256 words (a ring of 84 words a slot, 5 ms at 62.5 us) that the reader cannot
// outrun within a period: the
// recording and the CSV hold at every time stamp the drive's sample or a zero filler, never a
// later pass's sample.
void tst_OscModelFiles::lappedRunSavesOnlyDriveSamples()
{
    rigp->drive->setLinkModel(SimLinkModel::fullSpeed());
    build();
    S_OscDeviceSet set;
    QVERIFY(osc->getDeviceObj(0, set));
    set.traceSetting.MaxTrcBuffSize = 256;
    QVERIFY(osc->setDeviceObj(0, set));
    TraceDeviceObj *obj = osc->deviceObjects().value(0);
    QVERIFY(obj && obj->traceSetWidget());
    obj->traceSetWidget()->spinBox_conti_sampTime->setValue(1);
    record();
    rigp->drive->setLinkModel(SimLinkModel());
    const S_TraceSetting trace = osc->getDeviceSetMap().value(0).traceSetting;
    QCOMPARE(int(trace.TrcBuffSize), 84);
    const double step = trace.sampleStepMs();
    qint64 later = 0, wrong = 0, zeros = 0, rows = 0;
    QStringList firstWrong;
    // Whether the values of the value slots at `time` are the drive's sample there, zero
    // fillers, or (counted in `later`) a later pass's.
    auto check = [&](double time, const QList<double> &v) {
        const qint64 n = qRound64(time / step);
        bool same = true, zero = true, lapped = true;
        for (int slot = 0; slot < v.size(); ++slot) {
            const double drive = double(rigp->buffer->recordedValue(slot, n));
            same = same && v.at(slot) == drive;
            zero = zero && v.at(slot) == 0.0;
            bool slotLater = v.at(slot) == drive;
            for (int pass = 1; pass <= 64 && !slotLater; ++pass)
                slotLater = v.at(slot) == double(rigp->buffer->recordedValue(slot, n + pass * trace.samplesPerSlot()));
            lapped = lapped && slotLater;
        }
        ++rows;
        if (same)
            return;
        ++(zero ? zeros : lapped ? later : wrong);
        if (!zero && !lapped && firstWrong.size() < 3)
            firstWrong << QStringLiteral("t %1 n %2: %3 / %4").arg(time).arg(n).arg(v.value(0)).arg(rigp->buffer->recordedValue(0, n));
    };
    auto verify = [&](const char *what) {
        const QString text = QStringLiteral("%1: %2 rows, %3 zero, %4 from a later pass, %5 differing %6")
                                 .arg(what).arg(rows).arg(zeros).arg(later).arg(wrong).arg(firstWrong.join("; "));
        QVERIFY2(rows > 100 && zeros > 0 && later == 0 && wrong == 0, qPrintable(text));
        later = wrong = zeros = rows = 0;
        firstWrong.clear();
    };

    const QString path = dir.filePath(QStringLiteral("lapped.zkosc"));
    QCOMPARE(oscrig::saveData(*osc, path), QString());
    QCOMPARE(replay->readDataFile(path), QString());
    const S_OscReceive *read = replay->getDeviceReceive(0);
    QVERIFY(read);
    for (int i = 0; i < read->valueRings.at(0)->count(); ++i) {
        QList<double> v;
        for (int slot = 0; slot < values.size(); ++slot)
            v << read->valueRings.at(slot)->at(i).value;
        check(read->valueRings.at(0)->at(i).key, v);
    }
    verify("recording");

    const QString csv = dir.filePath(QStringLiteral("lapped.csv"));
    QCOMPARE(oscrig::saveData(*osc, csv, true), QString());
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).split(',');
        if (fields.size() < values.size() + 1)
            continue;
        QList<double> v;
        for (int slot = 0; slot < values.size(); ++slot)
            v << fields.at(slot + 1).toDouble();
        check(fields.at(0).toDouble(), v);
    }
    verify("CSV");
}

QTEST_MAIN(tst_OscModelFiles)
#include "tst_oscmodelfiles.moc"
