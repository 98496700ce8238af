#pragma once

#include "tests/support/SimBehaviour.h"

#include <QList>
#include <QMap>

#include <mutex>

// What the drive does for the operation tasks beyond the operation registers of SimOperation:
// - origin search (mode 0x1003): a search command (2 or 3) with the servo on sets the done
//   register (operation 48) to 1 after the search time;
// - program jog (mode 0x1004): entering the mode clears the status (operation 49); a run
//   command (2 or 3) sets it to 1 for the run time, then 2; with Pn 0x536 = 0 it runs until command 0; the error knob makes a
//   run end in 3;
// - pole detection (mode 0x1080): command 1 starts a detection: status (operation 50) 1 while
//   the phase (monitor 131) moves to its final value, then 2, with the alarm code (monitor
//   1290) set to the knob's value.
// Write rules refuse chosen writes (not stored): no answer or an exception code; a late rule
// answers after a delay and stores the write. Read rules do the same to reads.
//
// Threads: the hooks run in the driver's thread with the drive locked; knobs and state are
// guarded by their own lock.
class SimTaskMotion : public SimBehaviour
{
public:
    static constexpr int OriginDone = 48;    // operation register
    static constexpr int ProgramStatus = 49; // operation register
    static constexpr int PoleStatus = 50;    // operation register
    static constexpr int PolePhase = 131;    // monitor register
    static constexpr int MoveCount = 0x536;  // Pn

    enum class Refusal { NoAnswer, Exception, Late };

    // The next `times` writes of `value` (any value when value < 0) to the register meet the
    // refusal; `param` is the exception code or the delay in ms.
    void refuseWrite(int axis, int area, int index, qint64 value, Refusal how, int times = 1, int param = 2);
    // The next `times` reads of the register meet the refusal (a late read answers late).
    void refuseRead(int axis, int area, int index, Refusal how, int times = 1, int param = 2);
    void clearRules();
    void setOriginSearchMs(int ms);
    void setProgramRunMs(int ms);
    void setProgramError(bool on);
    void setPoleDetection(int ms, quint32 finalPhase, quint32 alarmCode);

    bool handleRequest(SimDrive &drive, const SimRequest &req, QByteArray &answer) override;
    bool readRegister(SimDrive &drive, int axis, int area, int index, quint32 &value) override;
    void registerWritten(SimDrive &drive, int axis, int area, int index, quint32 value) override;

private:
    struct Rule
    {
        int axis, area, index;
        qint64 value;
        Refusal how;
        int times;
        int param;
        bool write;
    };
    struct Motion
    {
        qint64 searchAt = -1;
        qint64 programAt = -1;
        bool endless = false;
        qint64 poleAt = -1;
        quint32 poleFrom = 0;
    };
    // Brings the axis's registers up to the drive clock.
    void advance(SimDrive &drive, int axis);

    std::mutex m_lock;
    QList<Rule> m_rules;
    QMap<int, Motion> m_motion;
    int m_searchMs = 600;
    int m_programMs = 1200;
    bool m_programError = false;
    int m_poleMs = 900;
    quint32 m_poleFinal = 1234;
    quint32 m_poleAlarm = 0;
};
