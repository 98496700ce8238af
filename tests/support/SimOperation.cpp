/*
 * Acts on writes to a drive's operation registers as the drive itself would. A mode write is
 * mostly just remembered by the drive; a later command write on the same axis reads that mode back
 * and carries it out, so the mode must come first. Results show up in the monitor and Pn
 * registers, or as a delayed unplug and plug on the bus.
 */
#include "tests/support/SimOperation.h"

#include "devicelib/protocol/VirtualAddrCell.h"
#include "tests/support/SimDrive.h"
#include "tests/support/SimDriveBus.h"

namespace {
constexpr int kModeIndex = 0;
constexpr int kCommandIndex = 1;
constexpr quint32 kAlarmReset = 0x2001;
constexpr quint32 kSoftwareReset = 0x2006;
constexpr quint32 kUserParamInit = 0x1005;
} // namespace

SimOperation::SimOperation(const std::shared_ptr<SimDrive> &drive, const std::shared_ptr<SimDriveBus> &bus)
    : m_drive(drive), m_bus(bus)
{
}

void SimOperation::setResetTiming(int leaveMs, int backMs, bool neverLeave)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_leaveMs = leaveMs;
    m_backMs = backMs;
    m_neverLeave = neverLeave;
}

QList<SimOperation::Executed> SimOperation::executed() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_executed;
}

void SimOperation::setNeverReady(int axis, bool on)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Removing first keeps at most one entry per axis, however often it is switched on.
    m_neverReady.removeAll(axis);
    if (on)
        m_neverReady.append(axis);
}

void SimOperation::registerWritten(SimDrive &drive, int axis, int area, int index, quint32 value)
{
    if (area != RegArea_Op)
        return;
    const quint32 mode = drive.value(axis, RegArea_Op, kModeIndex);
    if (index == kModeIndex) {
        // Only a running axis drops to base block; an alarm status survives mode 0.
        if (value == 0 && drive.value(axis, RegArea_Mon, ServoStatus) == StatusRun)
            drive.setValue(axis, RegArea_Mon, ServoStatus, StatusBaseBlock);
        return;
    }
    if (index != kCommandIndex || mode == 0)
        return;
    if (value == 4) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_neverReady.contains(axis))
                return;
        }
        drive.setValue(axis, RegArea_Mon, ServoStatus, StatusRun);
        return;
    }
    if (value != 1)
        return;

    int leaveMs = 0;
    int backMs = 0;
    bool neverLeave = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Recorded before the mode is looked at, so unknown modes and ignored resets are listed
        // too. The settings are copied out so that the lock is released before the drive and bus
        // are called.
        m_executed.append({axis, mode, drive.elapsedMs()});
        leaveMs = m_leaveMs;
        backMs = m_backMs;
        neverLeave = m_neverLeave;
    }
    switch (mode) {
    case kAlarmReset:
        drive.setValue(axis, RegArea_Mon, AlarmCode, 0);
        // Statuses 0 to 2 become base block; a running axis (7) keeps running.
        if (drive.value(axis, RegArea_Mon, ServoStatus) <= 2)
            drive.setValue(axis, RegArea_Mon, ServoStatus, StatusBaseBlock);
        break;
    case kUserParamInit:
        drive.restoreDefaults(axis, RegArea_Pn);
        break;
    case kSoftwareReset:
        if (axis == 0 && !neverLeave) {
            std::shared_ptr<SimDriveBus> bus = m_bus.lock();
            std::shared_ptr<SimDrive> self = m_drive.lock();
            // With either weak pointer expired, the reset does nothing more than leave its record.
            if (bus && self) {
                // The drive restarts with its operation registers cleared.
                drive.setValue(0, RegArea_Op, kModeIndex, 0);
                drive.setValue(0, RegArea_Op, kCommandIndex, 0);
                bus->unplugLater(self, leaveMs);
                // Both delays count from the command: with 30 and 800 the drive leaves after 30 ms
                // and returns after 830 ms. A negative backMs schedules no return.
                if (backMs >= 0)
                    bus->plugLater(self, leaveMs + backMs);
            }
        }
        break;
    default:
        break;
    }
}
