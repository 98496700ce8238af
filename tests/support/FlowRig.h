#pragma once

// A drive node with the simulated boot loader on its drive, and the node's download flow with
// its lines recorded. Used from the test's GUI thread.

#include "devicelib/download/DeviceWorkFlow.h"
#include "tests/support/NodeRig.h"
#include "tests/support/SimBootLoader.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTime>

// Records the flow's lines and ends in the thread it lives in (queued, in emission order).
class FlowRecorder : public QObject
{
    Q_OBJECT
public:
    QStringList lines;
    QList<bool> oks;
    QStringList stamps; // when each line arrived, for the output of a failed test
    int finished = 0;

    void follow(DeviceWorkFlow *flow)
    {
        connect(flow, &DeviceWorkFlow::signal_flowState, this, &FlowRecorder::line, Qt::QueuedConnection);
        connect(flow, &QThread::finished, this, &FlowRecorder::done, Qt::QueuedConnection);
    }
    void clear()
    {
        lines.clear();
        oks.clear();
        stamps.clear();
    }
    QString last() const { return lines.isEmpty() ? QString() : lines.last(); }
    // The lines reported as failures.
    QStringList failures() const
    {
        QStringList out;
        for (int i = 0; i < lines.size(); ++i)
            if (!oks.at(i))
                out << lines.at(i);
        return out;
    }

public slots:
    void line(QString text, bool ok)
    {
        lines << text;
        oks << ok;
        stamps << QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"));
    }
    void done() { ++finished; }
};

struct FlowRig
{
    NodeRig node;
    std::shared_ptr<SimDrive> drive;
    std::shared_ptr<SimBootLoader> boot;
    QPointer<DeviceWorkFlow> flow;
    FlowRecorder rec;

    // A drive of `axes` axes running its application (or sitting in its boot loader), and the
    // node's flow looking at the link every 20 ms.
    explicit FlowRig(int axes = 2, bool inBoot = false) : node(axes)
    {
        drive = rig::plugDrive(*node.harness, QStringLiteral("SN-FLOW"), axes, nullptr, false);
        drive->setBootMode(inBoot);
        boot = SimBootLoader::install(drive, node.harness->bus());
        node.harness->bus()->plug(drive);
        flow = node.node->getDeviceWorkFlow();
        flow->setRestartWaits(5000, 10000, 20);
        rec.follow(flow);
    }

    // A failed test leaves the flow's lines in its output.
    ~FlowRig()
    {
        if (QTest::currentTestFailed())
        {
            QStringList out;
            for (int i = 0; i < rec.lines.size(); ++i)
                out << rec.stamps.value(i) + QLatin1Char(' ') + rec.lines.at(i);
            qInfo().noquote() << "flow lines:\n" + out.join(QLatin1Char('\n'));
        }
    }

    bool ready(int timeoutMs = 10000) const
    {
        return rig::waitState(node.commu, drive->bootMode() ? CommuState_Upgrade : CommuState_Online, timeoutMs);
    }

    // Waits until the flow thread has ended and its lines have arrived.
    bool waitFinished(int before, int timeoutMs = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (rec.finished == before && t.elapsed() < timeoutMs)
            QTest::qWait(10);
        QCoreApplication::processEvents();
        return rec.finished > before;
    }

    // Runs a list to its end; false when it was refused or did not end in time.
    bool run(const QList<ZK_DLD::S_StepConfig> &steps, int timeoutMs = 60000)
    {
        rec.clear();
        drive->clearFrameLog();
        if (!flow->setSteps(steps))
            return false;
        const int before = rec.finished;
        flow->start();
        return waitFinished(before, timeoutMs);
    }

    // The boot-loader frames the drive received since the last run: sub-function codes in order.
    QList<int> bootSubs() const
    {
        QList<int> out;
        for (const SimRequest &r : drive->frameLog())
            if (r.function == 0x50)
                out << r.subFunCode;
        return out;
    }
};
