#pragma once

#include "tests/support/SimBehaviour.h"

#include <QList>

#include <memory>
#include <mutex>

class SimDriveBus;

// The drive's operation registers (area 2): index 0 takes the operation mode, index 1 the
// command. Command 4 under a mode switches the servo on (monitor 1307 becomes 7, RUN) and
// mode 0 switches it off again (6, BB). Command 1 carries out the one-shot operations:
// alarm reset 0x2001 (clears alarm monitor 1290, an alarm status becomes BB), user parameter
// initialisation 0x1005 (the axis's Pn back to their defaults) and software reset 0x2006 on
// axis 0 (the drive leaves the bus and comes back). Tests follow what was carried out and
// set how a reset behaves.
//
// Threads: the hooks run in the driver's thread with the drive locked; the knobs and the
// record are guarded by their own lock.
class SimOperation : public SimBehaviour
{
public:
    static constexpr int ServoStatus = 1307; // monitor register
    static constexpr int AlarmCode = 1290;   // monitor register
    enum Status { StatusAlarm = 1, StatusBaseBlock = 6, StatusRun = 7 };

    struct Executed
    {
        int axis = 0;
        quint32 mode = 0;
        qint64 atMs = 0; // drive clock
    };

    // The drive and bus are held weakly: the drive owns its behaviours.
    SimOperation(const std::shared_ptr<SimDrive> &drive, const std::shared_ptr<SimDriveBus> &bus);

    // Software reset: the drive leaves the bus after leaveMs and is back after backMs more;
    // backMs -1 keeps it away, neverLeave ignores the reset altogether.
    void setResetTiming(int leaveMs, int backMs, bool neverLeave = false);
    QList<Executed> executed() const;
    // The axis's servo never reports RUN: command 4 leaves the status as it is.
    void setNeverReady(int axis, bool on);

    void registerWritten(SimDrive &drive, int axis, int area, int index, quint32 value) override;

private:
    std::weak_ptr<SimDrive> m_drive;
    std::weak_ptr<SimDriveBus> m_bus;
    mutable std::mutex m_lock;
    int m_leaveMs = 30;
    int m_backMs = 800;
    bool m_neverLeave = false;
    QList<Executed> m_executed;
    QList<int> m_neverReady;
};
