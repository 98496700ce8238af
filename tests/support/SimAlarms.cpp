/*
 * Gives a simulated drive its alarm registers and black box blocks. Alarms and records go straight
 * into the drive's monitor registers, while blocks are turned into 16-bit words and kept in
 * m_words under their trace buffer index. handleRequest() answers reads from those words, or with
 * an exception set by setHalfFault(), and returns false for requests it leaves to others. m_lock
 * guards both maps.
 */
#include "tests/support/SimAlarms.h"

#include "devicelib/protocol/VirtualAddrCell.h"
#include "tests/support/SimDrive.h"

// Before C++17 a static constexpr array that is looped over or indexed at run time needs this
// definition to link.
constexpr int SimAlarms::Arrays[7];

namespace {

// 852 bytes: a 12-byte head and ten samples of 84 bytes. A half is 213 words.
constexpr int kWords = 426;
constexpr int kHalf = 213;

// Stores v low byte first in as many bytes as its type has: a 16-bit 0x1234 at offset 2 gives 34
// at byte 2 and 12 at byte 3. Changing a field's type therefore changes the bytes written, while
// the offsets stay put.
template <class T> void put(QByteArray &b, int offset, T v)
{
    for (int i = 0; i < int(sizeof(T)); ++i)
        b[offset + i] = char((quint64(v) >> (8 * i)) & 0xFF);
}

} // namespace

QVector<quint16> SimBlackBoxBlock::words() const
{
    QByteArray b(2 * kWords, '\0');
    put(b, 2, runMode);
    put(b, 4, alarmCode);
    put(b, 8, timeStamp);
    for (int j = 0; j < 10; ++j) {
        const SimBlackBoxSample &s = samples[j];
        // The last sample starts at 12 + 84 * 9 = 768 and ends at byte 851, the block's last.
        const int o = 12 + 84 * j;
        put(b, o + 0, s.overload);
        put(b, o + 2, s.regeneration);
        put(b, o + 4, s.busVoltage);
        put(b, o + 6, s.driveTemp);
        put(b, o + 8, s.encoderTemp);
        put(b, o + 10, s.uCurrent);
        put(b, o + 12, s.wCurrent);
        put(b, o + 14, s.encoderErrors);
        put(b, o + 16, s.encoder2Errors);
        put(b, o + 18, s.dCommand);
        put(b, o + 20, s.motorSpeed);
        put(b, o + 24, s.positionSpeed);
        put(b, o + 28, s.speedCommand);
        put(b, o + 32, s.torqueCommand);
        put(b, o + 36, s.positionError);
        put(b, o + 40, s.inputs);
        put(b, o + 44, s.outputs);
        put(b, o + 48, s.singleTurn);
        put(b, o + 52, s.multiTurn);
        put(b, o + 56, s.qCurrent);
        put(b, o + 60, s.statusWord);
        put(b, o + 62, s.controlWord);
        put(b, o + 64, s.modes);
        put(b, o + 66, s.targetTorque);
        put(b, o + 68, s.actualPosition);
        put(b, o + 72, s.targetPosition);
        put(b, o + 76, s.targetSpeed);
        put(b, o + 80, s.ecatInvalid);
        put(b, o + 81, s.ecatErrors);
        put(b, o + 82, s.ecatState);
        put(b, o + 83, s.ecatLink);
    }
    QVector<quint16> w(kWords);
    // The low byte comes first here too, so a 16-bit value at an even offset becomes one word
    // unchanged.
    for (int k = 0; k < kWords; ++k)
        w[k] = quint16(quint8(b.at(2 * k)) | quint8(b.at(2 * k + 1)) << 8);
    return w;
}

void SimAlarms::defineRegisters(SimDrive &drive)
{
    QList<SimRegisterDef> defs;
    for (int array : Arrays) {
        for (int i = 0; i < 10; ++i) {
            SimRegisterDef d;
            d.area = RegArea_Mon;
            d.index = array + i;
            d.dataLen = array == 0x500 ? 2 : 4;
            d.readOnly = true;
            defs.append(d);
        }
    }
    drive.defineRegisters(defs);
}

void SimAlarms::raiseAlarm(SimDrive &drive, int axis, quint16 code, quint32 status)
{
    drive.setValue(axis, RegArea_Mon, Code, code);
    drive.setValue(axis, RegArea_Mon, Status, status);
}

void SimAlarms::setRecord(SimDrive &drive, int axis, int i, const Record &r)
{
    // Paired with Arrays by position, so the two orders must agree; i is the record's place, 0 to
    // 9 as defined above.
    const quint32 values[7] = {r.code, r.runTime, r.speed, r.busVoltage, r.current, r.inputs, r.outputs};
    for (int k = 0; k < 7; ++k)
        drive.setValue(axis, RegArea_Mon, Arrays[k] + i, values[k]);
}

int SimAlarms::blockStart(SimDrive &drive, int axis)
{
    // Blocks lie one after another by axis from the base held in axis 0's register, wrapping at
    // 65536: base 65000 and axis 2 give 65852, hence 316. The register must be set before a block
    // is stored, as stored words do not move with it.
    return int((drive.value(0, RegArea_Op, MaxTraceBuffer) + quint32(kWords * axis)) % 65536u);
}

void SimAlarms::setBlock(SimDrive &drive, int axis, const SimBlackBoxBlock &block)
{
    const int start = blockStart(drive, axis);
    const QVector<quint16> w = block.words();
    std::lock_guard<std::mutex> guard(m_lock);
    for (int k = 0; k < kWords; ++k)
        m_words.insert((start + k) % 65536, w.at(k));
}

void SimAlarms::setHalfFault(SimDrive &drive, int axis, int half, int exceptionCode)
{
    // Keyed by the first word of the half, so only a read starting exactly there fails: with a
    // block at 1000, half 1 is 1213. Code 0 removes the fault.
    const int index = (blockStart(drive, axis) + kHalf * half) % 65536;
    std::lock_guard<std::mutex> guard(m_lock);
    if (exceptionCode)
        m_faults.insert(index, exceptionCode);
    else
        m_faults.remove(index);
}

bool SimAlarms::handleRequest(SimDrive &drive, const SimRequest &req, QByteArray &answer)
{
    Q_UNUSED(drive)
    if (req.function != 0x42 || req.subFunction != 1 || req.busAddrs.size() != 1)
        return false;
    quint8 axis = 0;
    uint area = 0;
    int index = 0;
    // Blocks of all axes are read through axis 0; the index alone tells them apart.
    if (!DecodeVirtualAddr(req.busAddrs.first(), axis, area, index) || area != RegArea_Trace || axis != 0)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    // Looked up before the length and the words, so a half can fail even with no block stored.
    if (m_faults.contains(index)) {
        answer = req.bytes.left(6);
        answer[1] = char(req.function | 0x80);
        answer[5] = char(m_faults.value(index));
        return true;
    }
    if (req.dataLen != 2)
        return false;
    // One unknown word declines the whole read, so an answer is never partly made up of default
    // zeros.
    for (int i = index; i < index + req.count; ++i)
        if (!m_words.contains(i))
            return false; // not a black box: the trace buffer's
    // The request's first 8 bytes are repeated, then each word follows high byte first, unlike in
    // the block: 0x1234 goes out as 12 34, and 213 words make 434 bytes.
    answer = req.bytes.left(8);
    for (int i = index; i < index + req.count; ++i) {
        const quint16 w = m_words.value(i);
        answer.append(char(w >> 8));
        answer.append(char(w & 0xFF));
    }
    return true;
}
