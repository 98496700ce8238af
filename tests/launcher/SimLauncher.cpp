/*
 * Runs the application over simulated drives: command-line words become options, and the options
 * become drives on a simulated bus. launcherMain parses them and gives zkMain a callback to
 * install, which fills the device plug-in's options; the plug-in's driver registration then leads
 * to startBus. That call makes the bus, builds each drive with its behaviours and plugs them in.
 * With several drives plugged at start, buildOnceAllFound waits until enough are found and builds
 * one project. The per-drive lists share one index, and the callbacks hold a pointer to the
 * launcher, so it must outlive the application.
 */
#include "tests/launcher/SimLauncher.h"
#include "tests/support/SimDriveDatabase.h"

#include "app/api/IApplication.h"
#include "app/core/AppMain.h"
#include "app/core/Composition.h"
#include "app/core/ZKApplication.h"
#include "device/build/ProjectBuiltWindow.h"
#include "device/project/DeviceApplication.h"
#include "devicelib/download/DownloadFileReader.h"
#include "devicelib/download/MotorParamFile.h"
#include "devicelib/master/DriverMaster.h"
#include "devicelib/nodes/ZKServoMaster.h"
#include "devicelib/usb/DriverFactoryUSB.h"
#include "devicelib/usb/UsbDriveFilter.h"
#include "tasks/core/TaskManager.h"
#include "tasks/core/TaskRegistry.h"
#include "tests/support/SimAlarms.h"
#include "tests/support/SimBootLoader.h"
#include "tests/support/SimDriveMaker.h"
#include "tests/support/SimHarness.h"
#include "tests/support/SimOperation.h"
#include "tests/support/SimRipple.h"
#include "tests/support/SimTableRun.h"
#include "tests/support/SimTraceBuffer.h"

#include <QCommandLineParser>
#include <QDir>
#include <QSettings>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Takes a whole number within `low` and `high`, both included. `out` is written only on success,
// so a refused text leaves the earlier value.
bool readInt(const QString &text, int low, int high, int *out)
{
    bool ok = false;
    // Base 0 lets the prefix choose: 0x10 is 16, and a leading zero means octal, so 010 reads as
    // 8.
    const int v = text.toInt(&ok, 0);
    if (!ok || v < low || v > high)
        return false;
    *out = v;
    return true;
}

// The motor data every axis of the launcher's drives carries: the first motor file of the
// maker's library beside the drive database; empty when there is none.
QByteArray sampleMotorImage(const QString &database)
{
    const QDir maker(database + QStringLiteral("/MotorLib/ZEVO"));
    // Sorted by name, so the same library gives the same motor on every run.
    for (const QFileInfo &file : maker.entryInfoList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name)) {
        const S_DownloadFileRead read = readDownloadFile(file.absoluteFilePath(), E_DownloadFile::MotorIni);
        S_MotorParamFile record;
        // An empty text from the parser means success. A file that cannot be read or parsed is
        // passed over and the next one tried.
        if (read.ok() && parseMotorParamIni(record, read.bytes).isEmpty())
            return record.image;
    }
    return QByteArray();
}

} // namespace

// Options not named on the command line keep the values the caller passed in. On failure `options`
// stays untouched and `error`, when given, holds the message.
bool SimLauncher::parse(const QStringList &arguments, Options *options, QString *error)
{
    QCommandLineParser parser;
    // Without this mode a single-dash word such as -platform would be taken apart into one-letter
    // options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption drives(QStringLiteral("drives"), QString(), QStringLiteral("n"));
    const QCommandLineOption axes(QStringLiteral("axes"), QString(), QStringLiteral("n"));
    const QCommandLineOption family(QStringLiteral("family"), QString(), QStringLiteral("P4|TW"));
    const QCommandLineOption firmware(QStringLiteral("firmware"), QString(), QStringLiteral("word"));
    const QCommandLineOption scan(QStringLiteral("scan"), QString(), QStringLiteral("ms"));
    const QCommandLineOption tuning(QStringLiteral("tuning"), QString(), QStringLiteral("mode=outcome:polls"));
    const QCommandLineOption resonance(QStringLiteral("resonance"), QString(), QStringLiteral("hz[:damping]"));
    const QCommandLineOption alarm(QStringLiteral("alarm"), QString(), QStringLiteral("code[:axis]"));
    parser.addOptions({drives, axes, family, firmware, scan, tuning, resonance, alarm});
    // Qt's own options (-platform, -style ...) pass through.
    parser.parse(arguments);
    // All checks work on this copy; it is written back only after the last one passed.
    Options o = *options;
    // Returns false so that each check can set its message and leave in one statement.
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    // Zero is allowed and starts the application with an empty bus.
    if (parser.isSet(drives) && !readInt(parser.value(drives), 0, 8, &o.drives))
        return fail(QStringLiteral("--drives takes 0 to 8"));
    if (parser.isSet(axes) && !readInt(parser.value(axes), 1, 4, &o.axes))
        return fail(QStringLiteral("--axes takes 1 to 4"));
    if (parser.isSet(family)) {
        const QString f = parser.value(family).toUpper();
        // The stored numbers 0 and 1 are accepted beside the names; upper-casing first makes "tw"
        // work too.
        if (f == QLatin1String("P4") || f == QLatin1String("0"))
            o.family = 0;
        else if (f == QLatin1String("TW") || f == QLatin1String("1"))
            o.family = 1;
        else
            return fail(QStringLiteral("--family takes P4 or TW"));
    }
    if (parser.isSet(firmware)) {
        bool ok = false;
        // Base 0 again, here unsigned, so a word uses the full 32 bits.
        const quint32 word = parser.value(firmware).toUInt(&ok, 0);
        if (!ok)
            return fail(QStringLiteral("--firmware takes a number (0x4B150001 or decimal)"));
        o.firmware = word;
    }
    if (parser.isSet(scan) && !readInt(parser.value(scan), 10, 10000, &o.scanIntervalMs))
        return fail(QStringLiteral("--scan takes 10 to 10000 ms"));
    if (parser.isSet(resonance)) {
        // "500:0.05" gives 500 Hz with damping 0.05; "500" alone keeps the damping already in the
        // options. A third part is refused, and so is an empty one, as in "500:".
        const QStringList parts = parser.value(resonance).split(QLatin1Char(':'));
        bool ok = parts.size() <= 2;
        const double hz = ok ? parts.first().toDouble(&ok) : 0;
        double damping = o.damping;
        if (ok && parts.size() == 2)
            damping = parts.last().toDouble(&ok);
        // The ranges are written as negated "inside" tests because comparisons with NaN are false:
        // "nan" converts without error and is refused only this way round.
        if (!ok || !(hz == 0 || (hz >= 1 && hz <= 20000)) || !(damping >= 0.001 && damping <= 2))
            return fail(QStringLiteral("--resonance takes HZ[:DAMPING], 1 to 20000 Hz (0: no plant), damping 0.001 to 2"));
        o.resonanceHz = hz;
        o.damping = damping;
    }
    if (parser.isSet(alarm)) {
        const QStringList parts = parser.value(alarm).split(QLatin1Char(':'));
        bool ok = parts.size() <= 2;
        // The code is always hexadecimal, with or without 0x: "80:1" gives 0x80, that is 128, on
        // axis 1. Without a second part the axis is 0.
        const uint code = ok ? parts.first().toUInt(&ok, 16) : 0;
        int axis = 0;
        if (ok && parts.size() == 2)
            ok = readInt(parts.last(), 0, 3, &axis);
        if (!ok || code == 0 || code > 0xFFFF)
            return fail(QStringLiteral("--alarm takes CODE[:AXIS], a hexadecimal code 1 to FFFF (80) and axis 0 to 3"));
        o.alarmCode = int(code);
        o.alarmAxis = axis;
    }
    // Checked after both options are read, so their order on the command line does not matter:
    // "--alarm 80:1 --axes 1" is refused. A negative code means no alarm, and then the axis is not
    // looked at.
    if (o.alarmCode >= 0 && o.alarmAxis >= o.axes)
        return fail(QStringLiteral("--alarm names an axis the drives do not have"));
    // The option may be repeated, one script each time: "0x1205=2:3" gives mode 0x1205 the outcome
    // 2 after 3 polls.
    for (const QString &value : parser.values(tuning)) {
        quint32 mode = 0;
        SimTuning::Script script;
        if (!SimTuning::parseScript(value, &mode, &script))
            return fail(QStringLiteral("--tuning takes MODE=OUTCOME:POLLS (0x1205=2:3, 0x1207=never:0)"));
        o.tuningScripts.insert(mode, script);
    }
    *options = o;
    return true;
}

QString SimLauncher::usage()
{
    // Ranges and defaults are spelt out by hand here; a change to the checks in parse or to the
    // defaults of Options needs the same change in this text.
    return QStringLiteral("usage: ZKKalvixSim [--drives N] [--axes 1-4] [--family P4|TW] [--firmware WORD] "
                          "[--scan MS] [--tuning MODE=OUTCOME:POLLS ...] [--resonance HZ[:DAMPING]] "
                          "[--alarm CODE[:AXIS]]\n"
                          "The application with N simulated drives (default 1 drive of 2 axes, TW, firmware "
                          "0x00030102, a plant resonant at 500 Hz with damping 0.1 behind the frequency sweep, "
                          "no alarm).\n"
                          "--resonance 0 takes the plant away; --alarm 80:1 raises alarm A.80 on axis 1 of "
                          "every drive, with its alarm history and black-box block.\n");
}

SimLauncher::SimLauncher() : SimLauncher(Options())
{
}

// Only keeps the options. There is no bus and no drive until startBus runs, and plug and unplug do
// nothing before that.
SimLauncher::SimLauncher(const Options &options) : m_options(options)
{
}

// Takes things down from the outside in: first the helpers made for a drive or given the bus, then
// the drives, and last the harness that owns the bus they were built on.
SimLauncher::~SimLauncher()
{
    m_bootLoaders.clear();
    m_operations.clear();
    m_tableRuns.clear();
    m_tunings.clear();
    m_tuningsV2.clear();
    m_autoTunings.clear();
    m_vibrations.clear();
    m_motions.clear();
    m_alarms.clear();
    m_drives.clear();
    m_harness.reset();
}

// Prepares the plug-in's options and installs it. The driver callbacks capture `this`, so the
// launcher has to live as long as the plug-in may call them.
void SimLauncher::install(ZKTW::ZKApplication *app)
{
    DeviceApplication::Options plugin;
    // A program run by hand beside the tests (the screenshot programs) finds the sample too.
    plugin.databaseFolder = m_options.databaseFolder.isEmpty() ? SimDriveDatabase::sampleFolder()
                                                               : m_options.databaseFolder;
    // The extra registration is captured by value and runs after the build's own functions, so it
    // finds those already in the registry.
    plugin.registerFunctions = [extra = m_options.registerFunctions](FunctionRegistry &registry) {
        Composition::registerFunctionFamilies(registry);
        if (extra)
            extra(registry);
    };
    if (m_options.registerTasks) {
        // Test tasks first: a stand-in takes its id before the build's own task would.
        auto tasks = std::make_shared<TaskRegistry>();
        m_options.registerTasks(*tasks);
        Composition::registerTaskFamilies(*tasks);
        Composition::useTaskRegistry(plugin, tasks);
    }
    // The automatic project takes one drive; the drives the launcher plugs itself are built
    // together, as 在线构建 builds them.
    const bool buildAll = m_options.drives > 1 && m_options.plugAtStart;
    // The automatic project must stay off when all drives are built together: tryBuild gives up as
    // soon as any device exists, so a project of one drive would keep the others out.
    plugin.automaticProject = [buildAll] { return !buildAll; };
    plugin.registerDrivers = [this, buildAll](ZKapi::IApplication *a) {
        // Without the USB scan the USB driver type is taken out of the master, which leaves the
        // simulated bus as the source of drives.
        if (m_options.usbScan) {
            if (a && a->settings())
                UsbDriveFilter::setSettingsFile(a->settings()->fileName());
            DriverFactoryUSB::registerType();
        } else {
            DriverMaster::unregisterFactoryType(DriverFactoryUSB::TypeKey);
        }
        // The application may be null here; the path is then empty and startBus leaves the
        // database variable as it is unless the options name a folder.
        startBus(a ? a->resourcePath() : QString());
        // The plug-in is the application's device manager once its constructor returned.
        if (buildAll && a)
            QMetaObject::invokeMethod(a, [this, a] { buildOnceAllFound(a); }, Qt::QueuedConnection);
    };
    Composition::installDevicePlugin(app, plugin);
}

// Picks the database, then builds the bus and all drives. A folder in the options wins over
// ZK_SAMPLE_DATABASE, a variable already set wins over the resource path, and the choice holds for
// the whole process.
void SimLauncher::startBus(const QString &resourcePath)
{
    // The simulated drives take their registers from the database the application loads.
    if (!m_options.databaseFolder.isEmpty())
        qputenv("ZK_SAMPLE_DATABASE", m_options.databaseFolder.toLocal8Bit());
    else if (qEnvironmentVariableIsEmpty("ZK_SAMPLE_DATABASE") && !resourcePath.isEmpty())
        qputenv("ZK_SAMPLE_DATABASE", (resourcePath + QStringLiteral("/Database")).toLocal8Bit());
    m_harness.reset(new SimHarness(m_options.scanIntervalMs));
    // A second call starts over: every list is emptied with the new bus, so that index i means the
    // same drive in all of them.
    m_bootLoaders.clear();
    m_drives.clear();
    m_operations.clear();
    m_tableRuns.clear();
    m_tunings.clear();
    m_tuningsV2.clear();
    m_autoTunings.clear();
    m_vibrations.clear();
    m_motions.clear();
    m_ripples.clear();
    m_traces.clear();
    m_alarms.clear();
    // Read back from the variable, so the motor library comes from the same database as the
    // registers. The image goes to four axis slots whatever the axis count; an empty one leaves
    // the EEPROM alone.
    const QByteArray motor = sampleMotorImage(qEnvironmentVariable("ZK_SAMPLE_DATABASE"));
    for (int i = 0; i < m_options.drives; ++i) {
        SimDriveSpec spec;
        spec.axes = m_options.axes;
        spec.family = m_options.family;
        spec.firmware = m_options.firmware;
        spec.controller = QByteArray("SIM-DRIVE");
        spec.maxTrcBuffSize = m_options.maxTrcBuffSize;
        std::shared_ptr<SimTraceBuffer> trace;
        // Drives beyond the given serials get a numbered one: i = 0 becomes SIM-0001. The zero
        // padding keeps text order equal to drive order, which matters where drives are listed by
        // serial.
        const QString serial = i < m_options.serials.size() ? m_options.serials.at(i)
                                                            : QStringLiteral("SIM-%1").arg(i + 1, 4, 10, QLatin1Char('0'));
        m_drives.append(makeSimDrive(serial, spec, &trace));
        m_traces.append(trace);
        // Firmware updates run against the drive as they would against a real one.
        m_bootLoaders.append(SimBootLoader::install(m_drives.last(), m_harness->bus()));
        // Every axis's motor data, as 电机参数 reads it.
        if (!motor.isEmpty())
            for (int axis = 0; axis < 4; ++axis)
                m_bootLoaders.last()->setEeprom(motorParamAddress(axis), motor);
        // The drive carries out the operation commands: servo on/off, alarm and software reset.
        m_operations.append(std::make_shared<SimOperation>(m_drives.last(), m_harness->bus()));
        m_drives.last()->addBehaviour(m_operations.last());
        // Ahead of the trace buffer: a table run's recording answers the trace reads.
        m_tableRuns.append(std::make_shared<SimTableRun>());
        // At 0 Hz no default plant is set, which is how "--resonance 0" takes it away.
        if (m_options.resonanceHz > 0) {
            SimTableRun::Plant plant;
            plant.resonanceHz = m_options.resonanceHz;
            plant.damping = m_options.damping;
            plant.steadyState = false;
            m_tableRuns.last()->setDefaultPlant(plant);
        }
        m_drives.last()->addBehaviour(m_tableRuns.last(), true);
        // Ahead of both: the black-box blocks sit in the trace area behind the trace buffer.
        m_alarms.append(std::make_shared<SimAlarms>());
        SimAlarms::defineRegisters(*m_drives.last());
        // Both this call and the table run's ask for a place in front, so the later one ends up
        // first. Swapping the two calls would let the table run see the trace reads before the
        // alarms.
        m_drives.last()->addBehaviour(m_alarms.last(), true);
        // Each drive gets the same alarm on the same axis. It comes after defineRegisters, as it
        // writes the alarm records.
        if (m_options.alarmCode >= 0)
            raiseAlarm(*m_drives.last(), *m_alarms.last(), m_options.alarmAxis, quint16(m_options.alarmCode));
        // Terminal levels for the IO window's lamps: inputs 1 and 3 and output 1 high.
        for (int axis = 0; axis < m_options.axes; ++axis) {
            m_drives.last()->setValue(axis, RegArea_Mon, kInputLevels, kLauncherInputs);
            m_drives.last()->setValue(axis, RegArea_Mon, kOutputLevels, kLauncherOutputs);
        }
        // Refusals first: a refused write never reaches the scripts.
        m_motions.append(std::make_shared<SimTaskMotion>());
        m_drives.last()->addBehaviour(m_motions.last());
        // The tuning modes, with the scripts the command line chose.
        m_tunings.append(std::make_shared<SimTuning>(*m_drives.last()));
        for (auto it = m_options.tuningScripts.cbegin(); it != m_options.tuningScripts.cend(); ++it)
            m_tunings.last()->setScript(it.key(), it.value());
        m_drives.last()->addBehaviour(m_tunings.last());
        // Speed-ripple detection and the store of the ripple compensation table.
        m_ripples.append(std::make_shared<SimRipple>(*m_drives.last()));
        m_drives.last()->addBehaviour(m_ripples.last());
        // The second-generation auto-tuning, on drives whose firmware selects it.
        m_tuningsV2.append(m_options.firmware > kLastFirstGenerationFirmware
                               ? std::make_shared<SimTuningV2>(*m_drives.last())
                               : std::shared_ptr<SimTuningV2>());
        // Drives with first-generation firmware hold a null entry in the list, which keeps its
        // index in step with the others; it must not be added as a behaviour.
        if (m_tuningsV2.last())
            m_drives.last()->addBehaviour(m_tuningsV2.last());
        // The auto-tuning and one-parameter modes take their scripts from the same option.
        m_autoTunings.append(std::make_shared<SimAutoTuning>());
        for (auto it = m_options.tuningScripts.cbegin(); it != m_options.tuningScripts.cend(); ++it)
            m_autoTunings.last()->takeScript(it.key(), it.value().outcome, it.value().busyPolls);
        m_drives.last()->addBehaviour(m_autoTunings.last());
        // The vibration suppression modes take their scripts from the same option.
        m_vibrations.append(std::make_shared<SimVibration>());
        for (auto it = m_options.tuningScripts.cbegin(); it != m_options.tuningScripts.cend(); ++it)
            m_vibrations.last()->setScript(it.key(), it.value());
        m_drives.last()->addBehaviour(m_vibrations.last());
    }
    // Plugged only after the loop, when every drive has all its behaviours. Otherwise the caller
    // plugs them by index.
    if (m_options.plugAtStart)
        for (int i = 0; i < m_drives.size(); ++i)
            plug(i);
}

// Leaves the axis as a drive looks after a fault: four history records, a black-box block, the
// trigger parameters and, last, the alarm itself, so the history is in place by the time it is
// raised.
void SimLauncher::raiseAlarm(SimDrive &drive, SimAlarms &alarms, int axis, quint16 alarm)
{
    // The newest record is the alarm itself, behind it three older ones of the sample table.
    const quint32 runTime = 36610; // 0.1 s: 1h1m1s
    SimAlarms::setRecord(drive, axis, 0, {alarm, runTime, 1500, 311, 420, 0x0005, 0x0001});
    SimAlarms::setRecord(drive, axis, 1, {0x028, 30200, 2980, 309, 1250, 0x0004, 0x0000});
    SimAlarms::setRecord(drive, axis, 2, {0x024, 18000, 0, 268, 0, 0x0000, 0x0003});
    SimAlarms::setRecord(drive, axis, 3, {0x020, 600, 0, 312, 0, 0x0000, 0x0000});
    SimBlackBoxBlock block;
    block.runMode = 1;
    block.alarmCode = alarm;
    // The same run time as the newest record, so that block and history tell of one event.
    block.timeStamp = runTime;
    // Ten samples up to the alarm: the axis speeding up while the current and the load rise.
    for (int j = 0; j < 10; ++j) {
        // In the last sample, j = 9, the overload is 96, the bus voltage 302 and the speed 1350,
        // still below the command of 1500.
        SimBlackBoxSample &s = block.samples[j];
        s.overload = quint16(60 + 4 * j);
        s.regeneration = quint16(j);
        s.busVoltage = quint16(311 - j);
        // Integer division: the temperature rises one step every three samples, from 45 to 48.
        s.driveTemp = qint16(45 + j / 3);
        s.encoderTemp = 38;
        // The two currents are equal and opposite, so they add up to zero in every sample.
        s.uCurrent = qint16(-40 * j);
        s.wCurrent = qint16(40 * j);
        s.motorSpeed = quint32(150 * j);
        s.positionSpeed = quint32(150 * j);
        s.speedCommand = 1500;
        s.torqueCommand = quint32(20 + 8 * j);
        s.positionError = 12 * j;
        s.inputs = 0x0005;
        s.outputs = 0x0001;
        s.singleTurn = 123456 + 1000 * j;
        s.multiTurn = 3;
        s.qCurrent = 40 * j;
        s.statusWord = 0x1237;
        s.controlWord = 0x000F;
        s.modes = 8;
        s.ecatState = 8;
        s.ecatLink = 1;
    }
    alarms.setBlock(drive, axis, block);
    // The black box recorded it: switched on, triggered by any alarm (Pn640), this code (Pn641).
    drive.setValue(axis, RegArea_Pn, 0x640, 1);
    drive.setValue(axis, RegArea_Pn, 0x641, alarm);
    SimAlarms::raiseAlarm(drive, axis, alarm);
}

// Builds one project of all simulated drives, at most once. Without a device plug-in or its servo
// master it does nothing.
void SimLauncher::buildOnceAllFound(ZKapi::IApplication *app)
{
    auto *plugin = qobject_cast<DeviceApplication *>(app->deviceManager());
    if (!plugin || !plugin->servoMaster())
        return;
    auto tryBuild = [this, app, plugin] {
        // Also ends the attempt when a project already has devices, for instance one built by hand
        // in the meantime, or when the plug-in is closing.
        if (m_builtAll || !plugin->getDeviceIndexList().isEmpty() || plugin->isClosing())
            return;
        QSettings *settings = app->settings();
        // A missing setting counts as on; a stored "false" leaves the building to the user.
        if (settings && !settings->value(QStringLiteral("ZKOption/AutoProject"), true).toBool())
            return;
        // Drives turn up one after another; until the count is reached, each change only returns
        // here. Further drives found do not hold the build back.
        if (plugin->servoMaster()->getServoBaseInfoHash().size() < m_drives.size())
            return;
        // Set before the window and the build, so a change handled while they run stops at the
        // first check instead of building twice.
        m_builtAll = true;
        // The drives the build window lists, all chosen, in its order (by serial number).
        QMap<int, S_ServoBaseInfo> infos;
        QMap<int, QUuid> uuids;
        {
            // Made only to read its two maps, and gone before the build starts.
            ProjectBuiltWindow window(false, app, plugin);
            infos = window.getDeviceInfoMap();
            uuids = window.getDeviceUuidMap();
        }
        plugin->buildOnline(infos, uuids);
    };
    // Queued, so the build does not run inside the master's own signal. With the plug-in as
    // context the connection ends with it.
    QObject::connect(plugin->servoMaster(), &ZKServoMaster::signal_availableDeviceChanged, plugin, tryBuild,
                     Qt::QueuedConnection);
    // The drives may all have been found before the connection was made, and then no further
    // signal need come.
    tryBuild();
}

// An index out of range, or a call before startBus, is ignored without a word; unplug does the
// same.
void SimLauncher::plug(int drive)
{
    if (m_harness && drive >= 0 && drive < m_drives.size())
        m_harness->bus()->plug(m_drives.at(drive));
}

void SimLauncher::unplug(int drive)
{
    if (m_harness && drive >= 0 && drive < m_drives.size())
        m_harness->bus()->unplug(m_drives.at(drive));
}

// Returns 0 after the help text and 2 for bad arguments, both before the application is started;
// otherwise the result is zkMain's.
int launcherMain(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    SimLauncher::Options options;
    QString error;
    // Looked for before parsing, so the help appears even beside an option that would be refused.
    if (arguments.contains(QStringLiteral("--help"))) {
        std::fputs(qPrintable(SimLauncher::usage()), stdout);
        return 0;
    }
    if (!SimLauncher::parse(arguments, &options, &error)) {
        std::fprintf(stderr, "%s\n%s", qPrintable(error), qPrintable(SimLauncher::usage()));
        return 2;
    }
    // Lives on this stack frame until zkMain returns, which keeps the pointers held by its
    // callbacks valid. The untouched argv goes on to zkMain, with Qt's own options in it.
    SimLauncher launcher(options);
    return zkMain(argc, argv, {}, [&launcher](ZKTW::ZKApplication *app) { launcher.install(app); });
}
