/*
 * Plays the notch detection and the EasyFFT analysis of a drive for tests. A command write arms a
 * per-axis poll counter and marks the state register busy; reads of that register count it down,
 * and the read that finds it at 0 writes the scripted outcome and its results into the drive's
 * memory. A counter of -1 means nothing is pending. The knobs, the logs and the axis states share
 * m_lock, which the hooks take while the drive is already locked.
 */
#include "tests/support/SimVibration.h"

#include "devicelib/protocol/VirtualAddrCell.h"
#include "tests/support/SimDrive.h"

namespace {
using namespace simtuning;
constexpr quint32 kForward = 2, kReverse = 3, kServo = 4, kDetect = 8;
} // namespace

SimVibration::SimVibration()
{
    m_scripts.insert(NotchA, SimTuning::Script{1, 2});
    m_scripts.insert(Fft, SimTuning::Script{0, 2});
}

void SimVibration::setScript(quint32 mode, const SimTuning::Script &script)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_scripts.insert(mode, script);
}

void SimVibration::setDetected(quint32 freq, quint32 gain)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_detectedFreq = freq;
    m_detectedGain = gain;
}

void SimVibration::setFftResult(const FftResult &result)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_fft = result;
}

void SimVibration::setServoPolls(int polls)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_servoPolls = qMax(0, polls);
}

void SimVibration::dropServo(SimDrive &drive, int axis)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        Axis &a = m_axes[axis];
        a.servoOn = false;
        // A switch still counting down is dropped as well, or a later status read would turn the
        // servo back on.
        a.servoPolls = -1;
    }
    // The drive's lock after ours is let go: the hooks take them the other way round.
    drive.setValue(axis, RegArea_Mon, ServoStatus, 0);
}

QList<SimTuning::Save> SimVibration::saves() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_saves;
}

QList<SimVibration::Analysis> SimVibration::analyses() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_analyses;
}

void SimVibration::finishDetection(SimDrive &drive, int axis, Axis &a)
{
    const SimTuning::Script s = m_scripts.value(NotchA);
    // The counter stays at 0, so the register keeps saying busy and each further read asks again;
    // a script set later can still end the detection.
    if (s.outcome == SimTuning::Never)
        return;
    a.detectionPolls = -1;
    if (s.outcome == 1) {
        drive.setValue(axis, RegArea_Op, NotchFreq, m_detectedFreq);
        drive.setValue(axis, RegArea_Op, NotchGain, m_detectedGain);
    }
    drive.setValue(axis, RegArea_Op, Detection, quint32(s.outcome));
}

void SimVibration::finishAnalysis(SimDrive &drive, int axis, Axis &a)
{
    const SimTuning::Script s = m_scripts.value(Fft);
    if (s.outcome == SimTuning::Never)
        return;
    a.analysisPolls = -1;
    if (s.outcome == 0) {
        drive.setValue(axis, RegArea_Op, Resonance, m_fft.resonance);
        drive.setValue(axis, RegArea_Op, Notch1, m_fft.notch1);
        drive.setValue(axis, RegArea_Op, Notch2, m_fft.notch2);
        // Both enable bits are cleared first, so a notch that was not found ends switched off
        // while the other bits survive: 0x1101 with only the first notch found becomes 0x1001.
        quint32 enable = drive.value(axis, RegArea_Pn, 0x408) & ~0x0101u;
        if (m_fft.notch1) {
            drive.setValue(axis, RegArea_Pn, 0x409, m_fft.notch1);
            enable |= 0x0001u;
        }
        if (m_fft.notch2) {
            drive.setValue(axis, RegArea_Pn, 0x40C, m_fft.notch2);
            enable |= 0x0100u;
        }
        drive.setValue(axis, RegArea_Pn, 0x408, enable);
    }
    drive.setValue(axis, RegArea_Op, FftState, quint32(s.outcome));
}

bool SimVibration::readRegister(SimDrive &drive, int axis, int area, int index, quint32 &value)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Axis &a = m_axes[axis];
    if (area == RegArea_Mon && index == ServoStatus) {
        if (drive.value(axis, RegArea_Op, kModeA) != Fft)
            return false;
        // With a count of 2 the first read still shows the old state and the second the new one;
        // with 1 the first read already shows the change.
        if (a.servoPolls > 0 && --a.servoPolls == 0) {
            a.servoOn = !a.servoOn;
            a.servoPolls = -1;
        }
        value = a.servoOn ? ServoOn : 0;
        drive.setValue(axis, RegArea_Mon, ServoStatus, value);
        return true;
    }
    if (area != RegArea_Op)
        return false;
    // With 2 busy polls, two reads answer busy and the third delivers the outcome; with 0 the
    // first read does. The value goes into memory before the drive answers from there.
    if (index == Detection && a.detectionPolls >= 0) {
        if (a.detectionPolls > 0) {
            --a.detectionPolls;
            drive.setValue(axis, RegArea_Op, Detection, DetectionBusy);
        } else {
            finishDetection(drive, axis, a);
        }
    } else if (index == FftState && a.analysisPolls >= 0) {
        if (a.analysisPolls > 0) {
            --a.analysisPolls;
            drive.setValue(axis, RegArea_Op, FftState, FftBusy);
        } else {
            finishAnalysis(drive, axis, a);
        }
    }
    return false; // the register memory holds the value
}

void SimVibration::registerWritten(SimDrive &drive, int axis, int area, int index, quint32 value)
{
    if (area != RegArea_Op)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    Axis &a = m_axes[axis];
    // Any write to a mode register, even of the mode already set, cancels what was pending on that
    // channel and leaves the other channel alone.
    if (index == kModeB || index == kModeA) {
        if (index == kModeB)
            a.detectionPolls = -1;
        if (index == kModeA) {
            a.analysisPolls = -1;
            a.servoPolls = -1;
            a.servoOn = false;
            // Entering or leaving the mode ends its servo: the status says so from now on.
            drive.setValue(axis, RegArea_Mon, ServoStatus, 0);
        }
        return;
    }
    // A command counts only while its channel's mode register holds the matching mode, so the mode
    // must be written first.
    if (index == kCommandB && drive.value(axis, RegArea_Op, kModeB) == NotchA) {
        switch (value) {
        case kDetect:
            a.detectionPolls = m_scripts.value(NotchA).busyPolls;
            drive.setValue(axis, RegArea_Op, Detection, DetectionBusy);
            break;
        case kApply:
            // Taken from the registers and not from the knobs, so values the host wrote there are
            // applied just like detected ones.
            drive.setValue(axis, RegArea_Pn, 0x161, drive.value(axis, RegArea_Op, NotchFreq));
            drive.setValue(axis, RegArea_Pn, 0x162, drive.value(axis, RegArea_Op, NotchGain));
            drive.setValue(axis, RegArea_Pn, 0x160, drive.value(axis, RegArea_Pn, 0x160) | 1u);
            break;
        case kSave:
            m_saves.append({axis, NotchA});
            break;
        default:
            break;
        }
    } else if (index == kCommandA && drive.value(axis, RegArea_Op, kModeA) == Fft) {
        switch (value) {
        case kServo:
            // The count is copied here, so a later setServoPolls does not touch this switch. A
            // second command before it shows restarts the count and does not add another switch.
            a.servoPolls = m_servoPolls > 0 ? m_servoPolls : -1;
            if (m_servoPolls == 0)
                a.servoOn = !a.servoOn;
            break;
        case kForward:
        case kReverse:
            // The amplitude is noted as it stands at the command, so it has to be written before.
            m_analyses.append({axis, drive.value(axis, RegArea_Op, Amplitude), value == kForward});
            a.analysisPolls = m_scripts.value(Fft).busyPolls;
            drive.setValue(axis, RegArea_Op, FftState, FftBusy);
            break;
        case kSave:
            m_saves.append({axis, Fft});
            break;
        default:
            break;
        }
    }
}
