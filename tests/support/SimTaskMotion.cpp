/*
 * Plays the timed side of three drive tasks and spoils chosen requests on demand. A mode or
 * command write reaches registerWritten, which notes the start time of a motion per axis. No timer
 * runs: advance compares those times with the drive clock whenever a watched register is read or a
 * mode or command is written, and stores the results in the drive's register memory. handleRequest
 * works apart from this and only checks requests against the rule list. Motions, knobs and rules
 * share m_lock.
 */
#include "tests/support/SimTaskMotion.h"

#include "devicelib/protocol/VirtualAddrCell.h"
#include "tests/support/SimDrive.h"
#include "tests/support/SimOperation.h"

namespace {
constexpr int kModeIndex = 0;
constexpr int kCommandIndex = 1;
constexpr quint32 kOriginSearch = 0x1003;
constexpr quint32 kProgramJog = 0x1004;
constexpr quint32 kPoleDetection = 0x1080;
} // namespace

void SimTaskMotion::refuseWrite(int axis, int area, int index, qint64 value, Refusal how, int times, int param)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_rules.append({axis, area, index, value, how, times, param, true});
}

void SimTaskMotion::refuseRead(int axis, int area, int index, Refusal how, int times, int param)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The value -1 is a filler, since handleRequest compares values for writes only.
    m_rules.append({axis, area, index, -1, how, times, param, false});
}

void SimTaskMotion::clearRules()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_rules.clear();
}

void SimTaskMotion::setOriginSearchMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_searchMs = ms;
}

void SimTaskMotion::setProgramRunMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_programMs = ms;
}

void SimTaskMotion::setProgramError(bool on)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_programError = on;
}

void SimTaskMotion::setPoleDetection(int ms, quint32 finalPhase, quint32 alarmCode)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_poleMs = ms;
    m_poleFinal = finalPhase;
    m_poleAlarm = alarmCode;
}

// Checks each register of the request against the rules in the order they were added. The first
// rule that fits decides for the whole request, so one refused register refuses a multi-register
// write completely. False lets the request go on as usual.
bool SimTaskMotion::handleRequest(SimDrive &drive, const SimRequest &req, QByteArray &answer)
{
    const bool write = req.function == 0x42 && (req.subFunction == 2 || req.subFunction == 4);
    const bool read = req.function == 0x42 && (req.subFunction == 1 || req.subFunction == 3);
    if (!write && !read)
        return false;
    const bool consecutive = req.subFunction == 1 || req.subFunction == 2;
    const int registers = write ? req.values.size() : req.count;
    std::lock_guard<std::mutex> lock(m_lock);
    for (int k = 0; k < registers; ++k) {
        quint8 axis = 0;
        uint area = 0;
        int index = 0;
        // Consecutive requests carry one address and count up from it, so register k is that index
        // plus k; the other subfunctions carry an address for each register.
        if (!DecodeVirtualAddr(req.busAddrs.value(consecutive ? 0 : k), axis, area, index))
            continue;
        index += consecutive ? k : 0;
        for (int r = 0; r < m_rules.size(); ++r) {
            Rule &rule = m_rules[r];
            if (rule.write != write || rule.axis != axis || rule.area != int(area) || rule.index != index
                || (write && rule.value >= 0 && quint32(rule.value) != req.values.at(k)))
                continue;
            // The rule is copied because removing it from the list would leave the reference
            // dangling. A rule with times = 2 drops to 1 and stays; the next hit removes it.
            const Rule hit = rule;
            if (--rule.times <= 0)
                m_rules.removeAt(r);
            switch (hit.how) {
            case Refusal::Late:
                // A late rule only adds its delay, converted from ms to us. Returning false keeps
                // the normal handling, which is why a late write is still stored.
                drive.addAnswerDelayUs(qint64(hit.param) * 1000);
                return false;
            case Refusal::NoAnswer:
                drive.dropAnswer();
                answer = QByteArray(1, char(req.slave));
                return true;
            case Refusal::Exception:
                // The exception frame has six bytes: slave, 0xC2 for function 0x42, 0xFF, 0, the
                // subfunction and the code.
                answer.clear();
                answer.append(char(req.slave));
                answer.append(char(req.function | 0x80));
                answer.append(char(0xFF));
                answer.append(char(0x00));
                answer.append(char(req.subFunction));
                answer.append(char(hit.param));
                return true;
            }
        }
    }
    return false;
}

// Needs m_lock held. A start time of -1 means that nothing runs. The knobs are read here and not
// at the start, so a changed duration also applies to a motion already under way.
void SimTaskMotion::advance(SimDrive &drive, int axis)
{
    const qint64 now = drive.elapsedMs();
    Motion &m = m_motion[axis];
    if (m.searchAt >= 0 && now - m.searchAt >= m_searchMs) {
        drive.setValue(axis, RegArea_Op, OriginDone, 1);
        m.searchAt = -1;
    }
    if (m.programAt >= 0 && !m.endless && now - m.programAt >= m_programMs) {
        drive.setValue(axis, RegArea_Op, ProgramStatus, 2);
        m.programAt = -1;
    }
    if (m.poleAt >= 0) {
        const qint64 spent = now - m.poleAt;
        if (spent >= m_poleMs) {
            drive.setValue(axis, RegArea_Mon, PolePhase, m_poleFinal);
            drive.setValue(axis, RegArea_Mon, SimOperation::AlarmCode, m_poleAlarm);
            drive.setValue(axis, RegArea_Op, PoleStatus, 2);
            m.poleAt = -1;
        } else {
            const double f = m_poleMs > 0 ? double(spent) / m_poleMs : 1.0;
            // Moves in a straight line from the phase at the start: from 0 to 1234 in 900 ms, it
            // reads 617 after 450 ms. The subtraction is done in doubles because a falling phase,
            // such as 2000 to 1234, would wrap around in quint32.
            const double phase = double(m.poleFrom) + (double(m_poleFinal) - double(m.poleFrom)) * f;
            drive.setValue(axis, RegArea_Mon, PolePhase, quint32(qRound(phase)));
        }
    }
}

bool SimTaskMotion::readRegister(SimDrive &drive, int axis, int area, int index, quint32 &value)
{
    Q_UNUSED(value)
    const bool watched = (area == RegArea_Op && (index == OriginDone || index == ProgramStatus || index == PoleStatus))
        || (area == RegArea_Mon && (index == PolePhase || index == SimOperation::AlarmCode));
    if (watched) {
        std::lock_guard<std::mutex> lock(m_lock);
        advance(drive, axis);
    }
    return false; // the register memory holds the brought-up value
}

void SimTaskMotion::registerWritten(SimDrive &drive, int axis, int area, int index, quint32 value)
{
    if (area != RegArea_Op || (index != kModeIndex && index != kCommandIndex))
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    // Must come before the mode is handled: a motion whose time is already up still gets its
    // result stored, while one that is unfinished is dropped by the reset below.
    advance(drive, axis);
    Motion &m = m_motion[axis];
    if (index == kModeIndex) {
        // A new mode ends whatever ran under the old one.
        m = Motion();
        if (value == kOriginSearch)
            drive.setValue(axis, RegArea_Op, OriginDone, 0);
        if (value == kPoleDetection)
            drive.setValue(axis, RegArea_Op, PoleStatus, 0);
        // Entering the program jog reports idle, not the end of an earlier run.
        if (value == kProgramJog)
            drive.setValue(axis, RegArea_Op, ProgramStatus, 0);
        return;
    }
    const quint32 mode = drive.value(axis, RegArea_Op, kModeIndex);
    const qint64 now = drive.elapsedMs();
    switch (mode) {
    case kOriginSearch:
        // Without the servo running the command is ignored. A repeated search command restarts the
        // search time.
        if ((value == 2 || value == 3) && drive.value(axis, RegArea_Mon, SimOperation::ServoStatus) == SimOperation::StatusRun) {
            drive.setValue(axis, RegArea_Op, OriginDone, 0);
            m.searchAt = now;
        }
        break;
    case kProgramJog:
        // A run command during a run is ignored, so it does not prolong the run.
        if ((value == 2 || value == 3) && m.programAt < 0) {
            if (m_programError) {
                drive.setValue(axis, RegArea_Op, ProgramStatus, 3);
                break;
            }
            m.programAt = now;
            m.endless = drive.value(axis, RegArea_Pn, MoveCount) == 0;
            drive.setValue(axis, RegArea_Op, ProgramStatus, 1);
        } else if (value == 0 && m.programAt >= 0) {
            // Command 0 ends a run early with the same status 2 as a run that finished, and it is
            // the way out of an endless one within this mode.
            m.programAt = -1;
            drive.setValue(axis, RegArea_Op, ProgramStatus, 2);
        }
        break;
    case kPoleDetection:
        if (value == 1) {
            m.poleAt = now;
            // The detection starts from whatever phase the monitor register holds now, so a second
            // one begins where the first ended.
            m.poleFrom = drive.value(axis, RegArea_Mon, PolePhase);
            drive.setValue(axis, RegArea_Mon, SimOperation::AlarmCode, 0);
            drive.setValue(axis, RegArea_Op, PoleStatus, 1);
        }
        break;
    default:
        break;
    }
}
