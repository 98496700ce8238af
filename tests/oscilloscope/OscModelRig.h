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

class OscRigDevices : public ZKTW::IDeviceManager
{
public:
    explicit OscRigDevices(TraceRig *rig, QObject *app)
        : m_rig(rig), model(new DeviceModel(0, app, rig->node.model()->getEntry(), rig->node.model()))
    {
    }
    ZKDatabaseManager *getDatabaseManager() override { return nullptr; }
    QList<int> getDeviceIndexList() override { return devices; }
    QPointer<CommuNode> getCommuNode(int device) override { return device == 0 ? m_rig->node.commu : nullptr; }
    DeviceModel *getDeviceModel(int device) override { return device == 0 ? model.get() : nullptr; }
    FuncManager *getFuncManager(int) override { return nullptr; }
    TaskManager *getTaskManager(int device) override { return device == 0 ? m_rig->manager.get() : nullptr; }
    void savePerspective() override {}
    void slot_appTimeout(int) override {}

    QList<int> devices{0};

private:
    TraceRig *m_rig;

public:
    std::unique_ptr<DeviceModel> model;
};

class OscRigApp : public TestApplication
{
public:
    ZKTW::IDeviceManager *devices = nullptr;
    ZKTW::IDeviceManager *deviceManager() const override { return devices; }
};

namespace oscrig {

// The channel-choice row and column of a channel key, searched through the whole tree.
inline LTreeItem *findLeaf(LTreeModel *model, quint32 key, int *column, const QModelIndex &parent = QModelIndex())
{
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex idx = model->index(r, 0, parent);
        LTreeItem *item = model->itemFromIndex(idx);
        for (int c = 1; c < 5 && item && item->type == 1; ++c) {
            if (item->data(c, Qt::UserRole + 1).toUInt() == key && item->data(c, Qt::UserRole).isValid()) {
                *column = c;
                return item;
            }
        }
        if (LTreeItem *found = findLeaf(model, key, column, idx))
            return found;
    }
    return nullptr;
}

// Clicks the check box of a channel as a user would (through the model).
inline bool click(OscilloscopeModel &osc, quint32 key, bool on)
{
    int column = 0;
    LTreeItem *leaf = findLeaf(osc.getChannelChoiceModel(), key, &column);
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

// Lets the last calculation land in the plot.
inline void settle(OscilloscopeModel &osc)
{
    osc.calculationThread()->wait(10000);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace oscrig
