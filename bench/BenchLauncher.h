#pragma once

// The application over simulated drives, as the launcher benchmarks start it. GUI thread only.

#include "bench/BenchSupport.h"
#include "devicelib/nodes/CommuNode.h"
#include "tests/device/PluginRig.h"

#include <QPointer>

// The test rig's whole application over the launcher's simulated drives, message boxes
// answered, with the waits the benchmarks share. Without a database folder in the options,
// the drives and the application use the one ZK_SAMPLE_DATABASE names (benchMain points it at
// the sample database).
class BenchLauncherApp : public PluginRig
{
public:
    using PluginRig::PluginRig;

    bool online(int device) const
    {
        const QPointer<CommuNode> node = plugin() ? plugin()->getCommuNode(device) : QPointer<CommuNode>();
        return node && node->getCommuState() == CommuState_Online;
    }
    // Runs the events until the plug-in is up and nodes 0 .. drives-1 are online; false after
    // timeoutMs.
    bool waitOnline(int drives, int timeoutMs = 20000) const
    {
        return benchWaitFor(timeoutMs, [this, drives] {
            if (!plugin())
                return false;
            for (int d = 0; d < drives; ++d)
                if (!online(d))
                    return false;
            return true;
        });
    }
};
