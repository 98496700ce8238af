#pragma once

#include <QByteArray>

class SimDrive;
struct SimRequest;

// The tuning behaviours' operation registers (mode and command of axis A and B) and the
// commands they share.
namespace simtuning {
constexpr int kModeA = 0, kCommandA = 1, kModeB = 4, kCommandB = 5;
constexpr quint32 kApply = 1, kSave = 7;
} // namespace simtuning

// Extension point for one kind of drive behaviour (tasks, trace ring, boot loader, ...).
// Hooks run in the driver's thread with the drive locked; they may call the drive's
// register accessors.
class SimBehaviour
{
public:
    virtual ~SimBehaviour() = default;
    // Takes over a whole request: fill `answer` (without CRC) and return true.
    virtual bool handleRequest(SimDrive &drive, const SimRequest &req, QByteArray &answer)
    {
        Q_UNUSED(drive) Q_UNUSED(req) Q_UNUSED(answer)
        return false;
    }
    // Supplies a register value on read instead of the register memory.
    virtual bool readRegister(SimDrive &drive, int axis, int area, int index, quint32 &value)
    {
        Q_UNUSED(drive) Q_UNUSED(axis) Q_UNUSED(area) Q_UNUSED(index) Q_UNUSED(value)
        return false;
    }
    // Told after a write was stored.
    virtual void registerWritten(SimDrive &drive, int axis, int area, int index, quint32 value)
    {
        Q_UNUSED(drive) Q_UNUSED(axis) Q_UNUSED(area) Q_UNUSED(index) Q_UNUSED(value)
    }
};
