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

// Identity and version registers of a test drive, its limits per axis and its trace buffer.
inline std::shared_ptr<SimDrive> plugDrive(SimHarness &h, const QString &serial, int axes,
                                           std::shared_ptr<SimTraceBuffer> *trace = nullptr, bool plug = true)
{
    SimIdentity id;
    id.axisCount = quint16(axes);
    auto drive = std::make_shared<SimDrive>(serial, axes);
    drive->defineIdentity(id);
    // Firmware word as a 4-byte register: 2-byte reads see its low word (the identity's
    // high firmware word), the 4-byte read at link open sees all of it.
    SimRegisterDef firm;
    firm.area = RegArea_Info;
    firm.index = 5;
    firm.dataLen = 4;
    firm.readOnly = true;
    firm.defaults = {0x00030000u | id.firmHigh};
    drive->defineRegister(firm);
    SimDriveDatabase::define(*drive, entryTW());
    const QList<QPair<int, quint32>> versions = {{8, 0x0208}, {10, 0x0310}, {45, 0x0445}, {46, 0x0546}, {47, 0x0647}};
    for (const auto &v : versions)
        drive->setValue(0, RegArea_Info, v.first, v.second);
    for (int axis = 0; axis < axes; ++axis) {
        drive->setValue(axis, RegArea_Mon, 0x701, quint32(300 + axis));
        drive->setValue(axis, RegArea_Mon, 0x702, quint32(6000 + axis));
    }
    auto buffer = std::make_shared<SimTraceBuffer>();
    drive->addBehaviour(buffer);
    if (trace)
        *trace = buffer;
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
