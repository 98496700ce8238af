#pragma once

// A drive node with the simulated boot loader for the motor data jobs: the node's UpgradeNode,
// short restart waits, and a recorder of its state reports. Used from the test's GUI thread.

#include "devicelib/download/BootLoaderCommands.h"
#include "devicelib/download/UpgradeNode.h"
#include "tests/support/NodeRig.h"
#include "tests/support/SimBootLoader.h"

#include <QObject>
#include <QPointer>
#include <QtTest>

#include <memory>
#include <tuple>

// Records UpgradeNode reports in the thread it lives in (queued, so in emission order).
class UpgradeRecorder : public QObject
{
    Q_OBJECT
public:
    using Report = std::tuple<int, bool, int>;
    QList<Report> reports;
    int finished = 0;

    void follow(UpgradeNode *up)
    {
        connect(up, &UpgradeNode::signal_upgradeState, this, &UpgradeRecorder::record, Qt::QueuedConnection);
        connect(up, &QThread::finished, this, &UpgradeRecorder::done, Qt::QueuedConnection);
    }
    // Waits until the job that is running now has ended and its reports have arrived.
    bool waitJob(int timeoutMs = 20000)
    {
        const int target = finished + 1;
        QElapsedTimer t;
        t.start();
        while (finished < target && t.elapsed() < timeoutMs)
            QTest::qWait(5);
        return finished >= target;
    }
    QList<int> percents(int state) const
    {
        QList<int> out;
        for (const Report &r : reports)
            if (std::get<0>(r) == state && !std::get<1>(r))
                out << std::get<2>(r);
        return out;
    }

public slots:
    void record(int state, bool isError, int percent) { reports.append(Report(state, isError, percent)); }
    void done() { ++finished; }
};

// One boot-loader request as the drive received it.
struct BootRequest
{
    quint16 sub = 0;
    quint16 length = 0;  // block header's length (codes 14, 15)
    quint32 address = 0; // block header's address
    int dataBytes = 0;   // bytes after the header
};

// The boot-loader requests the drive received since its frame log was last cleared.
inline QList<BootRequest> bootRequests(const SimDrive &drive)
{
    QList<BootRequest> out;
    for (const SimRequest &r : drive.frameLog()) {
        if (r.function != BootFunctionCode)
            continue;
        BootRequest b;
        b.sub = r.subFunCode;
        const QByteArray data = r.bytes.mid(4, r.bytes.size() - 6);
        if ((b.sub == BootSub_EEPROMRead || b.sub == BootSub_EEPROMWrite) && data.size() >= 10) {
            b.length = quint16(SimDrive::readBE(data, 4, 2));
            b.address = SimDrive::readBE(data, 6, 4);
            b.dataBytes = data.size() - 10;
        }
        out << b;
    }
    return out;
}

// The addresses of the requests with that code.
inline QList<quint32> bootAddresses(const QList<BootRequest> &requests, quint16 sub)
{
    QList<quint32> out;
    for (const BootRequest &r : requests)
        if (r.sub == sub)
            out << r.address;
    return out;
}

struct MotorRig
{
    NodeRig rig;
    std::shared_ptr<SimDrive> drive;
    std::shared_ptr<SimBootLoader> boot;
    QPointer<UpgradeNode> up;
    UpgradeRecorder rec;

    explicit MotorRig(int axes = 2, const QString &serial = QStringLiteral("SN-MOTOR")) : rig(axes)
    {
        drive = rig::plugDrive(*rig.harness, serial, axes, nullptr, false);
        boot = SimBootLoader::install(drive, rig.harness->bus());
        rig.harness->bus()->plug(drive);
        up = rig.node->getUpgradeNode();
        rig.commu->setRebootWaitLimits(3000, 5000);
        up->setRestartWaits(3000, 5000);
        rec.follow(up);
    }

    bool online() { return rig::waitOnline(rig.commu); }

    // Restart waits a starved host cannot outrun: the rows look at what a fault does, not at
    // how fast the drive comes back.
    void patientRestarts()
    {
        up->setRestartWaits(10000, 10000);
        up->setRestartBound(60000);
        rig.commu->setRebootWaitLimits(10000, 10000);
    }

    QList<BootRequest> bootRequests() const { return ::bootRequests(*drive); }
};
