#pragma once

// The whole application over one simulated drive, with the device's project built and online,
// for the parameter functions' tests. Every modal box, file dialog and modal window of the run
// goes to `dialogs`. GUI thread; one per process.

#include "app/api/IApplication.h"
#include "app/core/ZKApplication.h"
#include "device/model/DeviceModel.h"
#include "device/project/DeviceApplication.h"
#include "functions/parameters/dialogs/AxisOperChooseDialog.h"
#include "tasks/core/TaskManager.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/registers/ServoModel.h"
#include "oscilloscope/model/OscilloscopeModel.h"
#include "tests/launcher/SimLauncher.h"
#include "tests/support/AppRig.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/SimDriveDatabase.h"

#include <QDataStream>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

struct ParamAppRig
{
    std::unique_ptr<DialogAnswers> dialogs{new DialogAnswers};
    std::unique_ptr<SimLauncher> launcher;
    std::unique_ptr<AppRig> rig;

    // Starts the application; true once device 0 is built and online.
    // `configure` may change the launcher's options (test tasks, functions) before it starts.
    bool start(int axes, const std::function<void(ZKTW::ZKApplication *)> &beforeInit = {},
               const std::function<void(SimLauncher::Options &)> &configure = {})
    {
        SimLauncher::Options o;
        o.drives = 1;
        o.axes = axes;
        if (configure)
            configure(o);
        launcher.reset(new SimLauncher(o));
        AppRig::Options options;
        options.beforeInit = [this, beforeInit](ZKTW::ZKApplication *a) {
            launcher->install(a);
            if (beforeInit)
                beforeInit(a);
        };
        rig.reset(new AppRig(options));
        // Generous: a sanitizer build on a busy machine takes many seconds to come online.
        return QTest::qWaitFor([this] { return model() && commu() && commu()->getCommuState() == CommuState_Online; },
                               120000);
    }
    ~ParamAppRig()
    {
        rig.reset();
        launcher.reset();
    }

    // Stops the monitor's thread once the link-up has started it (the start is queued after
    // the link is online), so that its reads stay out of the drive's frame log. A stop before
    // that start would be undone by it, so this waits for the start however slow the machine.
    bool stopMonitor() const
    {
        TaskManager *tasks = plugin() ? plugin()->getTaskManager(0) : nullptr;
        if (!tasks)
            return false;
        if (!QTest::qWaitFor([tasks] { return tasks->getThreadStates().watch.running; }, 120000))
            return false;
        tasks->switchWatchThread(false);
        // The thread's record turns idle once its finish reaches this thread.
        return QTest::qWaitFor([tasks] { return !tasks->getThreadStates().watch.running; }, 120000);
    }

    ZKTW::ZKApplication *app() const { return rig->app(); }
    DeviceApplication *plugin() const { return qobject_cast<DeviceApplication *>(app()->deviceManager()); }
    DeviceModel *model() const { return plugin() ? plugin()->getDeviceModel(0) : nullptr; }
    QPointer<CommuNode> commu() const { return plugin() ? plugin()->getCommuNode(0) : QPointer<CommuNode>(); }
    std::shared_ptr<SimDrive> drive() const { return launcher->drives().value(0); }
    QSettings *settings() const { return app()->settings(); }
    RegisterCell *cell(int axis, uint index) const
    {
        return model()->servoModel->getRegisterCell(quint8(axis), RegArea_Pn, index);
    }
    QMap<uint, QList<RegisterCell *>> pnCells() const
    {
        return model()->servoModel->getRegisterMap().value(RegArea_Pn);
    }
    // Reads every Pn register of every axis into the cells, straight through the link.
    bool readAllPn() const
    {
        QList<RegisterCell *> cells;
        for (const QList<RegisterCell *> &row : pnCells())
            cells << row;
        return commu()->ReadRegCellListBlock(cells, true, CommuIF::DFPriority_Normal, 5000);
    }
};

// The settings of a suite that starts and closes a whole application per row, none of which the
// rows look at: the database of the launcher's drive family alone (half the JSON to load at each
// start), a short pause between the two close steps and small scope rings. begin() in
// initTestCase, end() in cleanupTestCase; options() for each row's ParamAppRig::start. GUI thread.
struct AppPerRow
{
    static constexpr int kCloseDelayMs = 100;
    static constexpr int kRingPoints = 4096;

    QTemporaryDir database;

    bool begin()
    {
        DeviceApplication::setCloseDelayMs(kCloseDelayMs);
        OscilloscopeModel::setRingPointsLimit(kRingPoints);
        return database.isValid() && SimDriveDatabase::stageTwSeries(database.path());
    }
    static void end()
    {
        DeviceApplication::setCloseDelayMs(DeviceApplication::kCloseDelayMs);
        OscilloscopeModel::setRingPointsLimit(OscilloscopeModel::MaxPointsCap);
    }
    std::function<void(SimLauncher::Options &)> options() const
    {
        const QString folder = database.path();
        return [folder](SimLauncher::Options &o) { o.databaseFolder = folder; };
    }
};

// A parameter file written as the application writes one.
inline bool writeParamFile(const QString &path, const JSON_PN_PARAM_FILE &file)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QDataStream out(&f);
    out.setVersion(QDataStream::Qt_5_15);
    out << file;
    return out.status() == QDataStream::Ok;
}

// Answers the axis choice with `axes` checked and Ok; no answer given: cancelled.
inline int answerAxisChoice(AxisOperChooseDialog *dialog, const std::optional<QList<int>> &axes)
{
    if (!axes)
        return int(QDialog::Rejected);
    for (int a = 0; a < 4; ++a)
        dialog->axisBox(a)->setChecked(axes->contains(a));
    dialog->buttonBox()->button(QDialogButtonBox::Ok)->click();
    return int(QDialog::Accepted);
}
