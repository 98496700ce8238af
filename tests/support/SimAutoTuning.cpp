/*
 * Plays the drive's tuning runs as one state machine per axis that moves only when the host
 * touches registers. Writes to a mode or command register reach registerWritten, which resets,
 * starts, holds or releases the axis's Run. Reads of Progress or EndCode reach readRegister, which
 * counts down and, at zero, steps the run and stores the new values in the drive's registers. No
 * timer is involved, so a run that nobody polls stands still. Outcomes are looked up when a step
 * is taken, so a changed script also affects a run under way.
 */
#include "tests/support/SimAutoTuning.h"

#include "devicelib/protocol/VirtualAddrCell.h"
#include "tests/support/SimDrive.h"

namespace {
using namespace simtuning;
constexpr quint32 kServoOn = 4, kServoOff = 0, kTune = 2, kContinue = 1, kAccept = 7;
// Indexes into kWalk, not progress codes: stage 0 shows 65, stage 1 shows 81 and stage 3 shows
// 128. A change to the order of kWalk must be followed here.
constexpr int kHeld81 = 1, kHeld65 = 0, kLastWalkStage = 3;
const int kWalk[] = {65, 81, 96, 128};
const QList<int> kOneParamIndexes{0x100, 0x101, 0x102, 0x103, 0x121, 0x123, 0x124, 0x125, 0x140, 0x141, 0x142, 0x143,
                                  0x144, 0x147, 0x160, 0x161, 0x162, 0x163, 0x401, 0x408, 0x409, 0x40A, 0x40C, 0x40D};
} // namespace

SimAutoTuning::SimAutoTuning()
{
    m_scripts.insert(AutoTune, Script{1, 1, 0, 1, 1});
    m_scripts.insert(RefAutoTune, Script{1, 1, 0, 1, 1});
    m_scripts.insert(OneParam, Script{0, 2, 0, 1, 1});
}

void SimAutoTuning::setScript(quint32 mode, const Script &script)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_scripts.insert(mode, script);
}

bool SimAutoTuning::takeScript(quint32 mode, int outcome, int polls)
{
    if (mode != AutoTune && mode != RefAutoTune && mode != OneParam)
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    Script &s = m_scripts[mode];
    s.outcome = outcome;
    s.polls = qMax(1, polls);
    // A failed auto-tuning reports the inertia error, the drive's usual complaint.
    s.resultCode = mode != OneParam && outcome != 1 ? -5 : 0;
    return true;
}

QList<SimAutoTuning::Accept> SimAutoTuning::accepts() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_accepts;
}

bool SimAutoTuning::servoOn(int axis) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_runs.value(axis).servo;
}

QList<quint32> SimAutoTuning::tunedGains()
{
    return {612, 1480, 655, 240, 733};
}

const QList<int> &SimAutoTuning::tunedIndexes()
{
    static const QList<int> indexes{0x100, 0x101, 0x102, 0x103, 0x141};
    return indexes;
}

quint32 SimAutoTuning::oneParamGain(quint32 level1, quint32 level2)
{
    return qBound(10u, 100 + 7 * level1 + level2, 20000u);
}

void SimAutoTuning::setProgress(SimDrive &drive, int axis, const Run &run, int code)
{
    // Stage 1 with code 81 (0x51) gives 0x0251. A finished walk has stage 4, so success reads
    // 0x0501.
    drive.setValue(axis, RegArea_Op, Progress, quint32(run.stage + 1) << 8 | quint32(code & 0xFF));
}

void SimAutoTuning::advanceWalk(SimDrive &drive, int axis, Run &run)
{
    const Script s = m_scripts.value(run.mode);
    if (run.stage == kLastWalkStage && s.outcome == Never)
        return;
    ++run.stage;
    // The read that causes the step already returns the new code and counts as the stage's first,
    // hence one less. With polls 3, two more reads show the code and the next one steps on. Reads
    // during a hold do not count.
    run.polls = s.polls - 1;
    if (run.stage <= kLastWalkStage) {
        run.paused = run.stage == kHeld81; // until command 2 comes again
        setProgress(drive, axis, run, kWalk[run.stage]);
        return;
    }
    run.phase = Done;
    setProgress(drive, axis, run, s.outcome);
    if (s.outcome == 1) {
        drive.setValue(axis, RegArea_Op, ResultCode, 0);
        const QList<quint32> gains = tunedGains();
        for (int i = 0; i < gains.size(); ++i)
            drive.setValue(axis, RegArea_Pn, tunedIndexes().at(i), gains.at(i));
    } else {
        // The signed code is stored as 16 bits: -5 becomes 0xFFFB.
        drive.setValue(axis, RegArea_Op, ResultCode, quint32(s.resultCode) & 0xFFFFu);
    }
}

void SimAutoTuning::finishOneParam(SimDrive &drive, int axis, Run &run)
{
    const Script s = m_scripts.value(run.mode);
    if (s.outcome == Never)
        return;
    run.phase = Done;
    drive.setValue(axis, RegArea_Op, EndCode, quint32(s.outcome));
    if (s.outcome != 0)
        return;
    for (int index : kOneParamIndexes) {
        if (index == 0x408)
            continue; // a switch word, left as set
        drive.setValue(axis, RegArea_Pn, index, drive.value(axis, RegArea_Pn, index) + 1);
    }
    // Has to follow the loop, which also added 1 to Pn100: this value replaces that one. Levels 20
    // and 5 give 100 + 140 + 5 = 245.
    drive.setValue(axis, RegArea_Pn, 0x100,
                   oneParamGain(drive.value(axis, RegArea_Op, 0x051), drive.value(axis, RegArea_Op, 0x052)));
}

void SimAutoTuning::advanceOneParam(SimDrive &drive, int axis, Run &run)
{
    // Here the read that finds zero does the step. With polls 1 after command 4, the first read
    // only counts, the second reports the detection, the third counts and the fourth ends the gain
    // setting.
    if (run.polls > 0) {
        --run.polls;
        return;
    }
    const Script s = m_scripts.value(run.mode);
    if (run.phase == Setting) {
        finishOneParam(drive, axis, run);
        return;
    }
    // Detection: the stages report.
    if (s.stageResult == Never)
        return;
    // Stage 1 reports in bits 4 to 7, stage 2 in bits 8 to 11, so a failure (2) of stage 2 is
    // stored as 0x200. The store also clears the 1 written when the detection began.
    const int shift = s.notchStage == 2 ? 8 : 4;
    drive.setValue(axis, RegArea_Op, NotchStatus, quint32(s.stageResult) << shift);
    drive.setValue(axis, RegArea_Op, ATypeStatus, quint32(s.stageResult) << 4);
    if (s.stageResult == 1) {
        run.phase = Setting;
        run.polls = s.polls;
    } else {
        run.phase = Idle;
    }
}

bool SimAutoTuning::readRegister(SimDrive &drive, int axis, int area, int index, quint32 &value)
{
    Q_UNUSED(value)
    if (area != RegArea_Op || (index != Progress && index != EndCode))
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    Run &run = m_runs[axis];
    if (index == Progress && run.phase == Walking && !run.paused) {
        if (run.polls > 0)
            --run.polls;
        else if (!(run.mode == RefAutoTune && run.stage == kHeld65 && run.paused))
            advanceWalk(drive, axis, run);
    } else if (index == EndCode && run.mode == OneParam && (run.phase == Detecting || run.phase == Setting)) {
        advanceOneParam(drive, axis, run);
    }
    return false; // the register memory holds the value
}

void SimAutoTuning::registerWritten(SimDrive &drive, int axis, int area, int index, quint32 value)
{
    if (area != RegArea_Op || (index != kModeA && index != kCommandA && index != kModeB && index != kCommandB))
        return;
    const bool channelB = index == kModeB || index == kCommandB;
    // The write is already stored, so a command finds the mode last written on its own channel;
    // the other channel's mode plays no part.
    const quint32 mode = drive.value(axis, RegArea_Op, channelB ? kModeB : kModeA);
    std::lock_guard<std::mutex> lock(m_lock);
    Run &run = m_runs[axis];
    if (index == kModeA || index == kModeB) {
        // Writing one of these modes, even the same one again, begins a fresh Run and so forgets
        // the servo state too. Other values leave the run as it is.
        if (value == 0 || value == AutoTune || value == RefAutoTune || value == OneParam)
            run = Run();
        if (value == RefAutoTune) {
            // The host's motion starts the tuning with the mode; it waits at 65 for command 1.
            run.mode = RefAutoTune;
            run.phase = Walking;
            run.polls = m_scripts.value(RefAutoTune).polls - 1;
            run.paused = true;
            setProgress(drive, axis, run, kWalk[0]);
        }
        return;
    }
    if (mode != AutoTune && mode != RefAutoTune && mode != OneParam)
        return;
    if (value == kAccept) {
        m_accepts.append({axis, mode});
        return;
    }
    if (mode == OneParam) {
        run.mode = mode;
        if (value == kServoOn) {
            run.phase = Detecting;
            run.polls = m_scripts.value(mode).polls;
            drive.setValue(axis, RegArea_Op, NotchStatus, 1);
            drive.setValue(axis, RegArea_Op, ATypeStatus, 1);
            drive.setValue(axis, RegArea_Op, EndCode, Busy);
        } else if (value == kContinue) {
            run.phase = Setting;
            run.polls = m_scripts.value(mode).polls;
            drive.setValue(axis, RegArea_Op, EndCode, Busy);
        }
        return;
    }
    run.mode = mode;
    switch (value) {
    case kServoOn:
        run.servo = true;
        break;
    case kServoOff:
        run.servo = false;
        if (run.phase == Walking)
            run.paused = true;
        break;
    case kTune:
        // Command 2 releases the hold at 81, starts a walk under 0x1201 when none is under way
        // (also after a finished one), or resumes a walk that command 0 paused. Under 0x1202 it
        // never starts one; only writing the mode does.
        if (run.phase == Walking && run.stage == kHeld81) {
            run.paused = false;
        } else if (run.phase != Walking && mode == AutoTune) {
            run.phase = Walking;
            run.stage = 0;
            run.polls = m_scripts.value(mode).polls;
            run.paused = false;
            drive.setValue(axis, RegArea_Op, ResultCode, 0);
            setProgress(drive, axis, run, kWalk[0]);
        } else if (run.phase == Walking) {
            run.paused = false;
        }
        break;
    case kContinue:
        // Past stage 0 this command does not change the run, so it cannot release the hold at 81.
        if (run.phase == Walking && run.stage == kHeld65)
            run.paused = false;
        break;
    default:
        break;
    }
}
