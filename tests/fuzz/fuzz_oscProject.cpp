// libFuzzer target: oscilloscope projects (ZK_OSC_RECORDING 0) and recordings (1) read from
// arbitrary bytes. Oracle: a failed read leaves the project as it was; an accepted one is within
// the limits the model relies on and reads back the same from its own bytes. Declared ring
// capacities are held to ZK_OSC_READ_RING_CAP in this build (the reader's own clamp, lowered).
#include "oscilloscope/files/OscFiles.h"
#include "oscilloscope/model/SampleRing.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const bool withReceives = ZK_OSC_RECORDING != 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    S_OscProject project;
    project.setting.refreshMs = 777;
    if (!decodeOscProject(bytes, project, withReceives)) {
        if (project.setting.refreshMs != 777 || !project.deviceSets.isEmpty())
            std::abort();
        return 0;
    }
    if (project.setting.state != 0 || !isUsableOscSetting(project.setting))
        std::abort();
    for (const S_OscDeviceSet &set : project.deviceSets) {
        if (!isUsableTraceSetting(set.traceSetting) || set.valueChannels.size() > kOscFileMaxChannels
            || set.ioChannels.size() > kOscFileMaxChannels)
            std::abort();
    }
    for (const QSharedPointer<S_OscReceive> &r : project.receives) {
        if (r->valueRings.size() != S_OscReceive::RingsPerKind || r->ioRings.size() != S_OscReceive::RingsPerKind)
            std::abort();
        for (const SampleRing *ring : r->valueRings + r->ioRings) {
            if (ring->count() > ring->capacity() || ring->capacity() > ZK_OSC_READ_RING_CAP)
                std::abort();
        }
    }
    const QByteArray again = encodeOscProject(project, withReceives);
    S_OscProject back;
    if (!decodeOscProject(again, back, withReceives) || encodeOscProject(back, withReceives) != again)
        std::abort();
    return 0;
}
