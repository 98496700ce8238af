/*
 * Plays the drive's side of three tuning modes by reacting to register traffic. A write to a
 * command register starts a run, logs a save or computes gains at once; reads of the result
 * register then count the run down, and the poll after the last busy one stores the outcome and
 * any parameters it brings. Progress therefore depends on polls, not on time. Runs are kept per
 * axis and shared by both channels, while results go through the drive's register memory.
 */
#include "tests/support/SimTuning.h"

#include "devicelib/protocol/VirtualAddrCell.h"
#include "tests/support/SimDrive.h"

#include <QString>

using namespace simtuning;

SimTuning::SimTuning(SimDrive &drive)
{
    QList<SimRegisterDef> defs;
    for (int index : {kModeA, kCommandA, kModeB, kCommandB}) {
        SimRegisterDef d;
        d.area = RegArea_Op;
        d.index = index;
        d.defaults = {0};
        defs << d;
    }
    drive.defineRegisters(defs);
    m_scripts.insert(Rigidity, Script{0, 0});
    m_scripts.insert(Mfc, Script{0, 2});
    m_scripts.insert(VibDetect, Script{0, 2});
    setMeasuredFrequency(drive, 456);
}

void SimTuning::setScript(quint32 mode, const Script &script)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_scripts.insert(mode, script);
}

SimTuning::Script SimTuning::script(quint32 mode) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A mode without a script yields a default one: outcome 0 after two busy polls.
    return m_scripts.value(mode);
}

void SimTuning::setMeasuredFrequency(SimDrive &drive, quint32 tenthHz)
{
    for (int axis = 0; axis < drive.axisCount(); ++axis)
        drive.setValue(axis, RegArea_Mon, MeasuredFreq, tenthHz);
}

void SimTuning::setDetectedFrequency(quint32 hz)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_detectedHz = hz;
}

QList<SimTuning::Save> SimTuning::saves() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_saves;
}

// Levels outside 1 to 30 are clamped first, which also keeps the divisions away from zero. Level
// 10 gives 600, 2000, 480 and 30.
QList<quint32> SimTuning::gains(quint32 level)
{
    const quint32 l = qBound(1u, level, 30u);
    return {100 + 50 * l, 20000 / l, 80 + 40 * l, 300 / l};
}

// The frequency is clamped to 10..2500 before use, and the last value is capped at 2500 too: 456
// gives 0x11, 912, 456 and 476.
QList<quint32> SimTuning::mfcParams(quint32 tenthHz)
{
    const quint32 f = qBound(10u, tenthHz, 2500u);
    return {0x0011, f > 5000 ? 10000u : qMax(10u, 2 * f), f, qMin(2500u, f + 20)};
}

bool SimTuning::parseScript(const QString &text, quint32 *mode, Script *script)
{
    const int eq = text.indexOf(QLatin1Char('='));
    const int colon = text.indexOf(QLatin1Char(':'), eq + 1);
    if (eq <= 0 || colon < 0)
        return false;
    bool okMode = false, okOutcome = true, okPolls = false;
    // Base 0 lets the mode be written in hex: "0x1205=0:2" gives mode 0x1205, outcome 0 and two
    // busy polls.
    const quint32 m = text.left(eq).toUInt(&okMode, 0);
    const QString outcome = text.mid(eq + 1, colon - eq - 1).trimmed();
    Script s;
    s.outcome = outcome.compare(QLatin1String("never"), Qt::CaseInsensitive) == 0 ? Never : outcome.toInt(&okOutcome);
    s.busyPolls = text.mid(colon + 1).toInt(&okPolls);
    // The outputs are written only after every check has passed, so a rejected text leaves the
    // caller's values as they were.
    if (!okMode || !okOutcome || !okPolls || s.busyPolls < 0 || s.busyPolls > 100000 || (s.outcome < 0 && s.outcome != Never))
        return false;
    *mode = m;
    *script = s;
    return true;
}

// Expects m_lock to be held by the caller, so it reads m_scripts directly: script() would lock the
// same non-recursive mutex again.
void SimTuning::finish(SimDrive &drive, int axis, Run &run, int resultRegister)
{
    const Script s = m_scripts.value(run.mode);
    // polls stays at 0 here, so each later poll comes back and looks the script up again; one
    // replaced by setScript can still end the run.
    if (s.outcome == Never) {
        drive.setValue(axis, RegArea_Op, resultRegister, Busy);
        return;
    }
    run.polls = -1;
    drive.setValue(axis, RegArea_Op, resultRegister, quint32(s.outcome));
    if (s.outcome != 0)
        return;
    if (run.mode == Mfc) {
        // The frequency is read when the run ends, not when it was applied.
        const QList<quint32> p = mfcParams(drive.value(axis, RegArea_Op, MfcFreq));
        const int pn[] = {0x140, 0x141, 0x145, 0x146};
        for (int i = 0; i < 4; ++i)
            drive.setValue(axis, RegArea_Pn, pn[i], p.at(i));
    } else if (run.mode == VibDetect) {
        drive.setValue(axis, RegArea_Pn, 0x409, m_detectedHz);
        // Only bit 0 is set; the other bits keep their value.
        drive.setValue(axis, RegArea_Pn, 0x408, drive.value(axis, RegArea_Pn, 0x408) | 1u);
    }
}

bool SimTuning::readRegister(SimDrive &drive, int axis, int area, int index, quint32 &value)
{
    Q_UNUSED(value)
    if (area != RegArea_Op || (index != MfcResult && index != VibState))
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    Run &run = m_runs[axis];
    const bool mine = (index == MfcResult && run.mode == Mfc) || (index == VibState && run.mode == VibDetect);
    if (!mine || run.polls < 0)
        return false;
    // With busyPolls 2, polls one and two answer Busy and the third stores the outcome.
    if (run.polls > 0) {
        --run.polls;
        drive.setValue(axis, RegArea_Op, index, Busy);
    } else {
        finish(drive, axis, run, index);
    }
    return false; // the register memory holds the value
}

void SimTuning::registerWritten(SimDrive &drive, int axis, int area, int index, quint32 value)
{
    if (area != RegArea_Op || (index != kModeA && index != kCommandA && index != kModeB && index != kCommandB))
        return;
    const bool channelB = index == kModeB || index == kCommandB;
    const quint32 mode = drive.value(axis, RegArea_Op, channelB ? kModeB : kModeA);
    std::lock_guard<std::mutex> lock(m_lock);
    Run &run = m_runs[axis];
    if (index == kModeA || index == kModeB) {
        // The run is shared per axis, so a mode write on one channel also drops a run started on
        // the other.
        run = Run(); // a new mode ends whatever ran under the old one
        return;
    }
    if (mode != Rigidity && mode != Mfc && mode != VibDetect)
        return;
    // A save leaves the run alone, so a busy apply goes on counting.
    if (value == kSave) {
        m_saves.append({axis, mode});
        return;
    }
    if (value != kApply)
        return;
    switch (mode) {
    case Rigidity: {
        const QList<quint32> g = gains(drive.value(axis, RegArea_Op, RigidityLevel));
        const int pn[] = {0x100, 0x101, 0x102, 0x401};
        for (int i = 0; i < 4; ++i)
            drive.setValue(axis, RegArea_Pn, pn[i], g.at(i));
        break;
    }
    case Mfc:
    case VibDetect: {
        const int reg = mode == Mfc ? MfcResult : VibState;
        run.mode = mode;
        // Applying again during a run restarts the count from the script.
        run.polls = m_scripts.value(mode).busyPolls;
        drive.setValue(axis, RegArea_Op, reg, Busy);
        break;
    }
    default:
        break;
    }
}
