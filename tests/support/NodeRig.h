#pragma once

// A drive node against the simulated drive: communication master over the simulated bus,
// drive objects, one node built from the sample TW database entry, and drives whose register
// memory comes from the same entry. Used from the test's GUI thread.

#include "devicelib/nodes/CommuNode.h"
#include "devicelib/master/DriverMaster.h"
#include "devicelib/records/S_TraceOriData.h"
#include "devicelib/records/S_TraceSetting.h"
#include "devicelib/registers/ServoModel.h"
#include "tests/support/SimDriveDatabase.h"
#include "tests/support/SimDriveMaker.h"
#include "tests/support/SimHarness.h"
#include "tests/support/SimTraceBuffer.h"
#include "devicelib/nodes/ZKServoMaster.h"
#include "devicelib/nodes/ZKServoNode.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QtTest>

#include <memory>

// Records int signals in the thread it lives in (queued), so tests read them without races.
class StateRecorder : public QObject
{
    Q_OBJECT
public:
    QList<int> states;
    int events = 0;

    void follow(CommuNode *node)
    {
        connect(node, &CommuNode::signal_commuStateChanged, this, &StateRecorder::record, Qt::QueuedConnection);
    }

public slots:
    void record(int state) { states.append(state); }
    void count() { ++events; }
};

namespace rig {

constexpr int FamilyTW = 1;
constexpr int BusEcat = 3;
constexpr quint32 ModelTW = 0xB001;

inline S_DatabaseEntry entryTW()
{
    return SimDriveDatabase::sampleEntry(FamilyTW, BusEcat, ModelTW);
}

// A TW test drive with its identity, versions, register memory and trace buffer, plugged in.
inline std::shared_ptr<SimDrive> plugDrive(SimHarness &h, const QString &serial, int axes,
                                           std::shared_ptr<SimTraceBuffer> *trace = nullptr, bool plug = true)
{
    SimDriveSpec spec;
    spec.axes = axes;
    spec.family = FamilyTW;
    auto drive = makeSimDrive(serial, spec, trace);
    if (plug)
        h.bus()->plug(drive);
    return drive;
}

// Waits, processing events, until the node's link is in `state`.
inline bool waitState(CommuNode *cn, int state, int timeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (cn->getCommuState() == state)
            return true;
        QTest::qWait(10);
    }
    return false;
}

inline bool waitOnline(CommuNode *cn, int timeoutMs = 10000)
{
    return waitState(cn, CommuState_Online, timeoutMs);
}

// The communication master's identity read of a new drive: 16 listed registers from info 0x0000.
inline bool isIdentityRead(const SimRequest &req)
{
    quint8 axis = 0;
    uint area = 0;
    int index = -1;
    return req.function == 0x42 && req.busAddrs.size() == 16 &&
           DecodeVirtualAddr(req.busAddrs.first(), axis, area, index) && area == RegArea_Info && index == 0;
}

inline int identityReads(const SimDrive &drive)
{
    int n = 0;
    for (const SimRequest &r : drive.frameLog())
        n += isIdentityRead(r) ? 1 : 0;
    return n;
}

inline void flushDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace rig

// One harness, one set of drive objects and one node, torn down in the right order.
struct NodeRig
{
    std::unique_ptr<SimHarness> harness;
    std::unique_ptr<ZKServoMaster> master;
    QPointer<ZKServoNode> node;
    QPointer<CommuNode> commu;

    explicit NodeRig(int axes = 2, bool buildNode = true)
        : harness(new SimHarness(20)), master(new ZKServoMaster)
    {
        if (buildNode) {
            node = master->builtServoNode(1, axes, rig::entryTW());
            commu = node->getCommuNode();
        }
    }

    ~NodeRig()
    {
        master.reset();
        harness.reset();
        rig::flushDeferredDeletes();
    }

    ServoModel *model() const { return node ? node->getServoModel().data() : nullptr; }

    // Plugs a drive with this node's axis count and waits until the node is online; null when
    // it did not come online in time.
    std::shared_ptr<SimDrive> plugOnline(const QString &serial = QStringLiteral("SN-RIG"),
                                         std::shared_ptr<SimTraceBuffer> *trace = nullptr)
    {
        const int axes = model() ? model()->getAxisNum() : 1;
        auto drive = rig::plugDrive(*harness, serial, axes, trace);
        return rig::waitOnline(commu) ? drive : nullptr;
    }
};
