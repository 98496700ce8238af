/*
 * Plays the drive's side of current zero adjustment and motor identification by reacting to
 * register traffic. The constructor puts the registers into the drive's table; after that, stored
 * writes reach registerWritten, which starts a run or steps an offset, and reads pass
 * readRegister, which can delay the answer or replace the value. The hooks take m_lock while the
 * drive's mutex is already held, so a setter holding m_lock must not call into the drive.
 */
#include "tests/support/SimCommissioning.h"

#include "devicelib/protocol/VirtualAddrCell.h"
#include "tests/support/SimDrive.h"

namespace {

constexpr int kOpMode = 0;
constexpr int kOpExecute = 1;
constexpr int kOpManualMode = 4;
constexpr int kOpManualCommand = 5;
constexpr quint32 kAutoMode = 0x100E;
constexpr quint32 kManualMode = 0x100F;
constexpr quint32 kIdentifyMode = 0x1211;
constexpr int kIdentState = 0x70;
constexpr int kIdentFlag = 0x72;
constexpr int kIdentResults = 0x73;
const quint32 kResults[] = {1250, 4300, 5100, 57, 1234};

} // namespace

SimCommissioning::SimCommissioning(SimDrive &drive)
{
    QList<SimRegisterDef> defs;
    // The operation registers take the codes of these operations whatever their range.
    QList<int> ops{kOpMode, kOpExecute, kOpManualMode, kOpManualCommand};
    for (int index = kIdentState; index < kIdentResults + 5; ++index)
        ops << index;
    for (int index : ops) {
        {
            SimRegisterDef d;
            d.area = RegArea_Op;
            d.index = index;
            d.defaults = {0};
            defs << d;
        }
    }
    // Offsets the drive already has keep their definition and value, because defining a register
    // again replaces both.
    for (int index : {OffsetU, OffsetV, OffsetSpare}) {
        if (!drive.hasRegister(RegArea_Pn, index)) {
            SimRegisterDef d;
            d.area = RegArea_Pn;
            d.index = index;
            d.defaults = {0};
            defs << d;
        }
    }
    drive.defineRegisters(defs);
}

void SimCommissioning::setMeasurement(int measureMs, quint32 offsetU, quint32 offsetV)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_measureMs = measureMs;
    m_offsetU = offsetU;
    m_offsetV = offsetV;
}

void SimCommissioning::setWrongLengthOffsetRead(bool on)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_wrongLength = on;
}

void SimCommissioning::setSlowRegister(int area, int index, int delayMs)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The two areas are folded into one key here and in the hooks' lookups; an unfolded key would
    // never be found.
    m_slow[{area == RegArea_PnEEPROM ? RegArea_Pn : area, index}] = delayMs;
}

void SimCommissioning::setSlowWrite(int area, int index, int delayMs)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_slowWrite[{area == RegArea_PnEEPROM ? RegArea_Pn : area, index}] = delayMs;
}

void SimCommissioning::setIdentification(int pollsUntilDone)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_pollsUntilDone = pollsUntilDone;
}

int SimCommissioning::identificationPolls() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_polls;
}

bool SimCommissioning::readRegister(SimDrive &drive, int axis, int area, int index, quint32 &value)
{
    Q_UNUSED(axis)
    std::lock_guard<std::mutex> lock(m_lock);
    // Delays add up within one request: a read of two registers set to 20 ms each is answered 40
    // ms later.
    if (const int ms = m_slow.value({area == RegArea_PnEEPROM ? RegArea_Pn : area, index}))
        drive.addAnswerDelayUs(qint64(ms) * 1000);
    if (area != RegArea_Op)
        return false;
    // In a block read of 0x70 to 0x72 the poll is counted before the flag is worked out, so with 3
    // polls set the third such read already reports 2.
    if (index == kIdentState && m_identifying)
        ++m_polls;
    if (index == kIdentFlag) {
        value = m_identifying && m_pollsUntilDone >= 0 && m_polls >= m_pollsUntilDone ? 2 : 1;
        return true;
    }
    return false;
}

bool SimCommissioning::handleRequest(SimDrive &drive, const SimRequest &req, QByteArray &answer)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A listed read (sub-function 3) of two registers.
    if (!m_wrongLength || req.function != 0x42 || req.subFunction != 3 || req.busAddrs.size() != 2)
        return false;
    quint8 axis = 0;
    uint area = 0;
    int index = 0;
    if (!DecodeVirtualAddr(req.busAddrs.first(), axis, area, index))
        return false;
    // Cleared only after the address decodes, so an undecodable request leaves the knob set for
    // the next one.
    m_wrongLength = false;
    // The first value only.
    const quint32 v = drive.value(axis, int(area), index);
    // The copied header still announces two registers, but one value follows: with 4-byte data 12
    // bytes instead of 16, before the CRC.
    answer = req.bytes.left(8);
    for (int shift = 8 * (req.dataLen - 1); shift >= 0; shift -= 8)
        answer.append(char((v >> shift) & 0xFF));
    return true;
}

// Runs after the value is stored, so one frame may write mode and command together. Results go in
// through setValue, which calls no hooks; a nested call would block on m_lock.
void SimCommissioning::registerWritten(SimDrive &drive, int axis, int area, int index, quint32 value)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const std::pair<int, int> key{area == RegArea_PnEEPROM ? RegArea_Pn : area, index};
    // The larger delay counts, not the sum: 20 ms and 50 ms give 50 ms.
    if (const int ms = qMax(m_slow.value(key), m_slowWrite.value(key)))
        drive.addAnswerDelayUs(qint64(ms) * 1000);
    if (area != RegArea_Op)
        return;
    if (index == kOpExecute && value == 1 && drive.value(axis, RegArea_Op, kOpMode) == kIdentifyMode) {
        m_identifying = true;
        m_polls = 0;
        for (int i = 0; i < 5; ++i)
            drive.setValue(axis, RegArea_Op, kIdentResults + i, kResults[i]);
        return;
    }
    if (index == kOpMode && value == 0)
        m_identifying = false;
    if (index == kOpExecute && value == 1 && drive.value(axis, RegArea_Op, kOpMode) == kAutoMode) {
        // Only the answer waits for the measuring time; the offsets are in the table at once.
        drive.addAnswerDelayUs(qint64(m_measureMs) * 1000);
        drive.setValue(axis, RegArea_Pn, OffsetU, m_offsetU);
        drive.setValue(axis, RegArea_Pn, OffsetV, m_offsetV);
        return;
    }
    if (index != kOpManualCommand || drive.value(axis, RegArea_Op, kOpManualMode) != kManualMode)
        return;
    if (value == 5 || value == 6) {
        m_phaseV[axis] = value == 6;
    } else if (value == 2 || value == 3) {
        // An axis that has had neither 5 nor 6 steps the U offset.
        const int reg = m_phaseV.value(axis) ? OffsetV : OffsetU;
        const quint32 now = drive.value(axis, RegArea_Pn, reg);
        drive.setValue(axis, RegArea_Pn, reg, value == 2 ? now + 1 : now - 1);
    }
}
