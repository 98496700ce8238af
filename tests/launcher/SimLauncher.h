#pragma once

// The whole application with simulated drives in place of USB: the device plug-in gets the
// simulated bus as its only driver factory, and N drives (axis count, family, firmware word
// chosen by the caller), each with its boot loader, are plugged into it. A test and demo tool: tests build an AppRig with
// install() in its beforeInit, the launcher executable does the same from its command line.
// Lives in the GUI thread; must outlive the application it was installed into.

#include "tests/support/SimDrive.h"
#include "tests/support/SimTaskMotion.h"
#include "tests/support/SimTuning.h"
#include "tests/support/SimTuningV2.h"
#include "tests/support/SimAutoTuning.h"
#include "tests/support/SimVibration.h"

#include <QMap>

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class FunctionRegistry;
class SimAlarms;
class SimBootLoader;
class SimOperation;
class SimRipple;
class SimTraceBuffer;
class SimTableRun;
class SimHarness;
class TaskRegistry;

namespace ZKTW {
class ZKApplication;
}
namespace ZKapi {
class IApplication;
}

class SimLauncher
{
public:
    struct Options
    {
        int drives = 1;
        // The drives' serial numbers in order; a drive past the list's end is SIM-000N.
        QStringList serials;
        int axes = 2;
        int family = 1;              // 0 P4, 1 TW
        quint32 firmware = 0x00030102; // information register 5
        int scanIntervalMs = 100;    // simulated bus scan
        bool plugAtStart = true;
        // Drive database of the application and the drives; empty: the sample database
        // (SimDriveDatabase::sampleFolder), else the application's own.
        QString databaseFolder;
        // Adds test functions after the build's own families.
        std::function<void(FunctionRegistry &registry)> registerFunctions;
        // Adds test tasks; an id given here replaces the build's own task of that id.
        std::function<void(TaskRegistry &registry)> registerTasks;
        // How each tuning mode's script ends and after how many polls, by mode code.
        QMap<quint32, SimTuning::Script> tuningScripts;
        quint16 maxTrcBuffSize = 4096; // words of each drive's trace buffer
        // The plant behind every feedback of the table-run mode (frequency sweep): a resonance
        // at this frequency (Hz) with this damping ratio, from rest; 0 Hz: no plant, the sweep
        // records nothing.
        double resonanceHz = 500;
        double damping = 0.1;
        // Raised on every drive at start: the alarm code on that axis, with its history
        // records and black-box block; -1: none.
        int alarmCode = -1;
        int alarmAxis = 0;
        // Keeps the USB driver factory beside the simulated bus: the scan of the real bus, with
        // its find and libusb event threads, that the shipped program runs (benchmarks that
        // count every thread). Off: the simulated bus is the only one.
        bool usbScan = false;
    };

    // Input and output terminal levels (monitor registers 6 and 7) every axis reports.
    static constexpr int kInputLevels = 6;
    static constexpr int kOutputLevels = 7;
    static constexpr quint32 kLauncherInputs = 0x0005;
    static constexpr quint32 kLauncherOutputs = 0x0001;

    // Reads "--drives N --axes N --family P4|TW --firmware WORD --scan MS --resonance HZ[:DAMPING]
    // --alarm CODE[:AXIS]" and any number of "--tuning MODE=OUTCOME:POLLS"; false with a message
    // for a bad value. Unknown arguments are left to Qt.
    static bool parse(const QStringList &arguments, Options *options, QString *error);
    static QString usage();

    SimLauncher();
    explicit SimLauncher(const Options &options);
    ~SimLauncher();
    SimLauncher(const SimLauncher &) = delete;
    SimLauncher &operator=(const SimLauncher &) = delete;

    // Wires the device plug-in over the simulated bus into the application; call before init.
    void install(ZKTW::ZKApplication *app);

    const Options &options() const { return m_options; }
    // Null until the device plug-in started.
    SimHarness *harness() const { return m_harness.get(); }
    const QList<std::shared_ptr<SimDrive>> &drives() const { return m_drives; }
    // The boot loader of a drive; null until the device plug-in started.
    std::shared_ptr<SimBootLoader> bootLoader(int drive) const { return m_bootLoaders.value(drive); }
    // Each drive's operation registers (alarm reset, software reset ...), in drive order.
    const QList<std::shared_ptr<SimOperation>> &operations() const { return m_operations; }
    // Each drive's table-run mode with its simulated plant, in drive order.
    const QList<std::shared_ptr<SimTableRun>> &tableRuns() const { return m_tableRuns; }
    // Each drive's tuning scripts and its write and read refusals, in drive order.
    const QList<std::shared_ptr<SimTuning>> &tunings() const { return m_tunings; }
    // Each drive's type-A notch and EasyFFT modes, in drive order.
    const QList<std::shared_ptr<SimVibration>> &vibrations() const { return m_vibrations; }
    const QList<std::shared_ptr<SimTaskMotion>> &motions() const { return m_motions; }
    // The speed-ripple detection and compensation-table store of each drive.
    const QList<std::shared_ptr<SimRipple>> &ripples() const { return m_ripples; }
    const QList<std::shared_ptr<SimTraceBuffer>> &traces() const { return m_traces; }
    // Each drive's alarm history and black-box blocks, in drive order.
    const QList<std::shared_ptr<SimAlarms>> &alarms() const { return m_alarms; }
    // The history records and black-box block a drive shows for `alarm` on `axis` (what
    // --alarm sets up); the drive reports the alarm.
    static void raiseAlarm(SimDrive &drive, SimAlarms &alarms, int axis, quint16 alarm);
    // Each drive's second-generation auto-tuning; null for a drive whose firmware word (at the
    // start) is 0x4B150000 or below.
    const QList<std::shared_ptr<SimTuningV2>> &tuningsV2() const { return m_tuningsV2; }
    static constexpr quint32 kLastFirstGenerationFirmware = 0x4B150000u;
    // Each drive's auto-tuning and one-parameter tuning modes, in drive order.
    const QList<std::shared_ptr<SimAutoTuning>> &autoTunings() const { return m_autoTunings; }
    void plug(int drive);
    void unplug(int drive);

private:
    void startBus(const QString &resourcePath);
    // Several drives plugged at start: builds them all once the master found every one.
    void buildOnceAllFound(ZKapi::IApplication *app);

    Options m_options;
    bool m_builtAll = false;
    std::unique_ptr<SimHarness> m_harness;
    QList<std::shared_ptr<SimDrive>> m_drives;
    QList<std::shared_ptr<SimBootLoader>> m_bootLoaders;
    QList<std::shared_ptr<SimOperation>> m_operations;
    QList<std::shared_ptr<SimTableRun>> m_tableRuns;
    QList<std::shared_ptr<SimTuning>> m_tunings;
    QList<std::shared_ptr<SimTuningV2>> m_tuningsV2;
    QList<std::shared_ptr<SimAutoTuning>> m_autoTunings;
    QList<std::shared_ptr<SimVibration>> m_vibrations;
    QList<std::shared_ptr<SimTaskMotion>> m_motions;
    QList<std::shared_ptr<SimRipple>> m_ripples;
    QList<std::shared_ptr<SimTraceBuffer>> m_traces;
    QList<std::shared_ptr<SimAlarms>> m_alarms;
};

// The launcher program: parses its command line and runs the application.
int launcherMain(int argc, char *argv[]);
