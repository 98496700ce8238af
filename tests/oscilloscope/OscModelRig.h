#pragma once

// The real-time oscilloscope model over one simulated drive: the device manager of a one-drive
// project, the application without windows, and helpers that choose channels through the
// channel-choice tree and run the refresh tick. GUI thread.

#include "app/api/IDeviceManager.h"
#include "device/model/DeviceModel.h"
#include "oscilloscope/model/OscCalculationThread.h"
#include "oscilloscope/model/OscilloscopeModel.h"
#include "oscilloscope/trace/TraceChannelKey.h"
#include "tests/oscilloscope/TraceRig.h"
#include "tests/support/TestApplication.h"
#include "widgets/LTreeItem.h"
#include "widgets/LTreeModel.h"

#include <QDeadlineTimer>
#include <QSignalSpy>

// Device i of the project is rig i.
class OscRigDevices : public ZKTW::IDeviceManager
{
public:
    OscRigDevices(const QList<TraceRig *> &rigs, QObject *app) : m_rigs(rigs)
    {
        for (int i = 0; i < rigs.size(); ++i) {
            devices << i;
            models.emplace_back(new DeviceModel(i, app, rigs.at(i)->node.model()->getEntry(), rigs.at(i)->node.model()));
        }
    }
    ZKDatabaseManager *getDatabaseManager() override { return nullptr; }
    QList<int> getDeviceIndexList() override { return devices; }
    QPointer<CommuNode> getCommuNode(int device) override { return rig(device) ? rig(device)->node.commu : nullptr; }
    DeviceModel *getDeviceModel(int device) override { return rig(device) ? models[size_t(device)].get() : nullptr; }
    FuncManager *getFuncManager(int) override { return nullptr; }
    TaskManager *getTaskManager(int device) override { return rig(device) ? rig(device)->manager.get() : nullptr; }
    void savePerspective() override {}
    void slot_appTimeout(int) override {}

    QList<int> devices;
    std::vector<std::unique_ptr<DeviceModel>> models;

private:
    TraceRig *rig(int device) const { return device >= 0 && device < m_rigs.size() ? m_rigs.at(device) : nullptr; }
    QList<TraceRig *> m_rigs;
};

class OscRigApp : public TestApplication
{
public:
    ZKTW::IDeviceManager *devices = nullptr;
    ZKTW::IDeviceManager *deviceManager() const override { return devices; }
};

// One simulated two-axis drive online, the application and its one-drive device manager.
struct OscRigBase
{
    std::unique_ptr<TraceRig> rigp;
    std::unique_ptr<OscRigApp> app;
    std::unique_ptr<OscRigDevices> devices;

    // `application` (taken over) replaces the plain one, e.g. to answer icons.
    bool setUpRig(OscRigApp *application = nullptr)
    {
        rigp.reset(new TraceRig(2));
        if (!rigp->online() || !rigp->node.model())
            return false;
        app.reset(application ? application : new OscRigApp);
        devices.reset(new OscRigDevices({rigp.get()}, app.get()));
        app->devices = devices.get();
        app->setUserLevel(3);
        return true;
    }
    void tearDownRig()
    {
        devices.reset();
        app.reset();
        rigp.reset();
    }
};

namespace oscrig {

// The channel-choice row and column of a channel key of `device`, searched through the tree.
inline LTreeItem *findLeaf(LTreeModel *model, quint32 key, int *column, int device = 0,
                           const QModelIndex &parent = QModelIndex())
{
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex idx = model->index(r, 0, parent);
        LTreeItem *item = model->itemFromIndex(idx);
        for (int c = 1; c < 5 && item && item->type == 1; ++c) {
            if (item->data(c, Qt::UserRole + 1).toUInt() == key && item->data(c, Qt::UserRole).isValid()
                && item->data(c, Qt::UserRole).toInt() == device) {
                *column = c;
                return item;
            }
        }
        if (LTreeItem *found = findLeaf(model, key, column, device, idx))
            return found;
    }
    return nullptr;
}

// Clicks the check box of a channel as a user would (through the model).
inline bool click(OscilloscopeModel &osc, quint32 key, bool on, int device = 0)
{
    int column = 0;
    LTreeItem *leaf = findLeaf(osc.getChannelChoiceModel(), key, &column, device);
    if (!leaf)
        return false;
    LTreeModel *m = osc.getChannelChoiceModel();
    return m->setData(m->indexFromItem(leaf, column), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

inline int checkState(OscilloscopeModel &osc, quint32 key)
{
    int column = 0;
    LTreeItem *leaf = findLeaf(osc.getChannelChoiceModel(), key, &column);
    return leaf ? leaf->data(column, Qt::CheckStateRole).toInt() : -1;
}

// Runs the 10 ms tick for `ms` of wall time.
inline void tick(OscilloscopeModel &osc, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        osc.slot_timeout(10);
        QTest::qWait(10);
    }
}

// Lets the last calculation land in the plot, and the one an edit asked for while it ran.
inline void settle(OscilloscopeModel &osc)
{
    QDeadlineTimer deadline(30000);
    do {
        osc.calculationThread()->wait(deadline);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    } while (osc.calculating() && !deadline.hasExpired());
}

// Runs continuous trace on the test's tick for `ms` and on until samples arrived (a loaded
// host may take longer for the first batch), stops it and lets the last calculation land;
// true when the trace ran until the stop, the stop came through and samples arrived.
inline bool recordFor(OscilloscopeModel &osc, int ms)
{
    osc.contiAction()->trigger();
    if (osc.getTraceSetting().state != 1)
        return false;
    QElapsedTimer t;
    t.start();
    while ((t.elapsed() < ms || osc.isReceiveEmpty()) && t.elapsed() < ms + 30000) {
        osc.slot_timeout(10);
        QTest::qWait(10);
    }
    // The play button toggles: a trace that ended by itself would be started again.
    if (!osc.contiAction()->isChecked()) {
        qWarning("recordFor: the trace ended before the stop");
        return false;
    }
    osc.contiAction()->trigger();
    t.restart();
    while (osc.contiAction()->isChecked() && t.elapsed() < 30000)
        QTest::qWait(10);
    settle(osc);
    return !osc.contiAction()->isChecked() && !osc.isReceiveEmpty();
}

// Saves the received points as a recording (or a CSV) and waits for the background write:
// the refusal text, or the outcome the model reports for `path` ("" once committed).
inline QString saveData(OscilloscopeModel &osc, const QString &path, bool csv = false)
{
    QSignalSpy written(&osc, &OscilloscopeModel::dataFileWritten);
    const QString refused = csv ? osc.exportCsv(path) : osc.writeDataFile(path);
    if (!refused.isEmpty())
        return refused;
    if (!osc.dataFileSaving() || (written.isEmpty() && !written.wait(60000)) || written.size() != 1)
        return QStringLiteral("no outcome");
    if (written.first().at(0).toString() != path)
        return QStringLiteral("outcome for another file");
    return written.first().at(1).toString();
}

} // namespace oscrig
