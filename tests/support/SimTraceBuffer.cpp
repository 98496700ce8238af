/*
 * Simulates the drive's trace memory: generated signals are recorded into a slot-major ring and
 * trace reads are answered from it. A write to the start register calls start, which takes a
 * snapshot of the configuration into rec. Time then moves lazily: with the wall clock, register
 * accesses and trace reads call catchUp, and with the manual clock advance is called; both end in
 * recordUntil, which writes samples and runs the trigger. handleRequest also notes what was read,
 * to pace the writer and to measure how late a reader checks its data. Public methods take the
 * lock; the private helpers rely on it being held.
 */
#include "tests/support/SimTraceBuffer.h"

#include "devicelib/protocol/MemobusProtocol.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "tests/support/SimDrive.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int RegMode = 0x006;
constexpr int RegStart = 0x007;
constexpr int RegSlots = 0x100;
constexpr int RegFormat = 0x101;
constexpr int RegMultiple = 0x103;
constexpr int RegSampTime = 0x104;
constexpr int RegRingWords = 0x10A;
constexpr int RegPre = 0x200;
constexpr int RegTrigA = 0x201;
constexpr int RegLevelA = 0x202;
constexpr int RegTrigPos = 0x204;
constexpr int RegState = 0x205;
constexpr int RegPointer = 0x206;
constexpr int RegMulti = 0x208;
constexpr int RegTrigB = 0x209;
constexpr int RegLevelB = 0x20A;
constexpr quint32 ModeContinuous = 0x200A;
constexpr quint32 ModeTriggered = 0x2000;

// Width of the value field. The unmerged formats give up their top bit to the IO signal, leaving
// 15 or 31 bits; the merged ones keep the full word and put the IO bits into the last channel.
int valueBits(int mode)
{
    switch (mode) {
    case SimTraceBuffer::Bits16: return 15;
    case SimTraceBuffer::Bits32: return 31;
    case SimTraceBuffer::Bits16Merged: return 16;
    default: return 32;
    }
}

bool wide(int mode)
{
    return mode == SimTraceBuffer::Bits32 || mode == SimTraceBuffer::Bits32Merged;
}

// The fixed pattern's sample as the drive packs it: value field plus IO bit, or the merged IO word.
quint32 patternSample(int mode, int channels, int channel, int sample)
{
    const int bits = valueBits(mode);
    // The shift is done in 64 bits because bits can be 32, where shifting a 32-bit one would be
    // undefined.
    const quint64 mask = (quint64(1) << bits) - 1;
    const bool merged = mode == SimTraceBuffer::Bits16Merged || mode == SimTraceBuffer::Bits32Merged;
    if (merged && channel == channels - 1) {
        quint32 io = 0;
        for (int i = 0; i < channels; ++i)
            io |= quint32(SimTraceBuffer::sampleIo(i, sample)) << i;
        return io;
    }
    quint32 v = quint32(quint64(SimTraceBuffer::sampleValue(mode, channel, sample)) & mask);
    if (!merged && SimTraceBuffer::sampleIo(channel, sample))
        v |= quint32(1) << bits;
    return v;
}

// Two's complement value of the low `bits` bits.
qint64 signExtend(quint64 raw, int bits)
{
    const quint64 mask = bits >= 64 ? ~quint64(0) : (quint64(1) << bits) - 1;
    raw &= mask;
    if (bits < 64 && (raw >> (bits - 1)) & 1)
        return qint64(raw) - (qint64(1) << bits);
    return qint64(raw);
}

// Packs the axis above a 16-bit index. The masks matter because start stores indexes as qint16:
// 0x9000 becomes negative there and still finds the generator set for 0x9000.
quint32 key(int axis, int index)
{
    return quint32(axis & 0xFF) << 16 | quint32(index & 0xFFFF);
}

// Keeps the result in 0..m-1 for negative a as well, where % alone would keep the sign: -1 with m
// = 8 gives 7.
qint64 floorMod(qint64 a, qint64 m)
{
    const qint64 r = a % m;
    return r < 0 ? r + m : r;
}

} // namespace

qint64 SimTraceGenerator::valueAt(qint64 sample) const
{
    // A period below 1 counts as 1, which avoids a division by zero. x is the position within the
    // period, 0 to period - 1.
    const qint64 period = qMax(1, periodSamples);
    const qint64 x = floorMod(sample + phaseSamples, period);
    switch (kind) {
    case Sine:
        return qRound64(offset + amplitude * std::sin(2.0 * M_PI * double(x) / double(period)));
    case Ramp:
        // Climbs from offset - amplitude and drops back one step short of the top: amplitude 1000
        // over 64 samples runs from -1000 to 969 in steps of 31.25.
        return qRound64(offset - amplitude + 2.0 * amplitude * double(x) / double(period));
    case Square:
        return qRound64(x < period / 2 ? offset + amplitude : offset - amplitude);
    case Function:
        // The function gets the plain sample number, without phase or period; an empty function
        // gives 0.
        return function ? qRound64(function(sample)) : 0;
    case Constant:
        break;
    }
    return qRound64(offset);
}

SimTraceGenerator SimTraceGenerator::sine(double amplitude, int periodSamples, double offset)
{
    return {Sine, amplitude, offset, periodSamples, 0, {}};
}

SimTraceGenerator SimTraceGenerator::ramp(double amplitude, int periodSamples, double offset)
{
    return {Ramp, amplitude, offset, periodSamples, 0, {}};
}

SimTraceGenerator SimTraceGenerator::square(double amplitude, int periodSamples, double offset)
{
    return {Square, amplitude, offset, periodSamples, 0, {}};
}

SimTraceGenerator SimTraceGenerator::constant(double value)
{
    // The value travels in the offset, which is what valueAt returns for this kind.
    return {Constant, 0, value, 1, 0, {}};
}

SimTraceGenerator SimTraceGenerator::of(const std::function<double(qint64 sample)> &function)
{
    return {Function, 0, 0, 1, 0, function};
}

bool SimIoPattern::valueAt(qint64 sample) const
{
    // High for the first highSamples of each period, counted after the phase shift.
    return floorMod(sample + phaseSamples, qMax(1, periodSamples)) < highSamples;
}

// A repeatable pseudo-random value computed from its arguments alone. In Bits16 the range is
// 32768: channel 0, sample 0 gives x = 7919, the product leaves 10073, and taking off 16384 yields
// -6311. The multiplier is odd and the range a power of two, so different x give different values.
qint64 SimTraceBuffer::sampleValue(int mode, int channel, int sample)
{
    const int bits = valueBits(mode);
    const qint64 range = qint64(1) << bits;
    const qint64 x = (qint64(channel + 1) * 7919 + qint64(sample) * 613 + qint64(channel) * sample * 31) % range;
    // Spread over the whole signed range, negative values included.
    return ((x * 40503) % range) - range / 2;
}

bool SimTraceBuffer::sampleIo(int channel, int sample)
{
    return (sample * 3 + channel * 5) % 7 < 3;
}

quint16 SimTraceBuffer::ringWord(int mode, int channels, int channel, int pos)
{
    // Wide samples take two words, the low one first: position 5 is the high word of sample 2.
    if (wide(mode)) {
        const quint32 v = patternSample(mode, channels, channel, pos / 2);
        return quint16(pos % 2 == 0 ? v & 0xFFFF : v >> 16);
    }
    return quint16(patternSample(mode, channels, channel, pos));
}

void SimTraceBuffer::pokeWord(int index, quint16 word)
{
    std::lock_guard<std::mutex> guard(lock);
    // A poke replaces the word in read answers only; the ring, recordedValue and trigger checks do
    // not see it. The index counts words through the whole trace area, across slots.
    pokes.insert(index, word);
}

void SimTraceBuffer::clearPokes()
{
    std::lock_guard<std::mutex> guard(lock);
    pokes.clear();
}

void SimTraceBuffer::setGenerator(int axis, int regIndex, const SimTraceGenerator &generator)
{
    std::lock_guard<std::mutex> guard(lock);
    generators.insert(key(axis, regIndex), generator);
}

void SimTraceBuffer::setIoPattern(int axis, int bit, const SimIoPattern &pattern)
{
    std::lock_guard<std::mutex> guard(lock);
    ioPatterns.insert(key(axis, bit), pattern);
}

SimTraceGenerator SimTraceBuffer::generator(int axis, int regIndex) const
{
    std::lock_guard<std::mutex> guard(lock);
    // Goes through valueGenerator because code that already holds the lock needs the same lookup,
    // and a std::mutex cannot be locked twice by one thread.
    return valueGenerator(axis, regIndex);
}

SimIoPattern SimTraceBuffer::ioPattern(int axis, int bit) const
{
    std::lock_guard<std::mutex> guard(lock);
    return bitPattern(axis, bit);
}

SimTraceGenerator SimTraceBuffer::valueGenerator(int axis, int regIndex) const
{
    auto it = generators.constFind(key(axis, regIndex));
    if (it != generators.constEnd())
        return *it;
    // Small ramps that differ per register and axis, inside every format's value field.
    const int i = regIndex & 0xFFFF;
    // Register 3 on axis 1, for example, gets amplitude 1850 and a period of 91 samples.
    return SimTraceGenerator::ramp(1000 + 250 * (i % 8) + 100 * axis, 64 + 8 * (i % 16) + 3 * axis);
}

SimIoPattern SimTraceBuffer::bitPattern(int axis, int bit) const
{
    auto it = ioPatterns.constFind(key(axis, bit));
    if (it != ioPatterns.constEnd())
        return *it;
    const int period = 6 + (bit & 0xFF) % 7 + axis;
    return SimIoPattern{period, period / 2, bit & 0xFF};
}

void SimTraceBuffer::setClock(ClockKind clock)
{
    std::lock_guard<std::mutex> guard(lock);
    clockKind = clock;
}

void SimTraceBuffer::advance(qint64 samples)
{
    std::lock_guard<std::mutex> guard(lock);
    // Does nothing with the wall clock or while no recording runs, so a test has to start the
    // recording first.
    if (clockKind == ManualClock && recording)
        recordUntil(count + samples);
}

void SimTraceBuffer::setTriggerMode(TriggerMode mode)
{
    std::lock_guard<std::mutex> guard(lock);
    triggerMode = mode;
}

void SimTraceBuffer::fireTrigger()
{
    std::lock_guard<std::mutex> guard(lock);
    // The request stays pending until a triggered recording has its pre-trigger samples, and it
    // works with TriggerNever too. start clears it, so it has to come after the start.
    manualFire = true;
}

void SimTraceBuffer::skewWritePointer(int words)
{
    std::lock_guard<std::mutex> guard(lock);
    // Shifts just the pointer register's low word; status() goes on reporting the true position.
    pointerSkew = words;
}

void SimTraceBuffer::writeOnWhileRead(bool on)
{
    std::lock_guard<std::mutex> guard(lock);
    writeOn = on;
}

void SimTraceBuffer::holdWriterBehindReader(bool on, int gapSamples)
{
    std::lock_guard<std::mutex> guard(lock);
    holdBehind = on;
    holdGap = gapSamples;
}

// Moves the writer to holdGap samples short of overwriting the oldest sample that some slot has
// not read yet. With a ring of 1000, a gap of 10 and everything before sample 5000 read, it
// records up to 5990. The writer is never moved back.
void SimTraceBuffer::holdUpTo()
{
    if (!holdBehind || !recording || rec.slotCount < 1)
        return;
    // What the writer already went over is not waited for.
    for (int slot = 0; slot < rec.slotCount; ++slot) {
        // The ring holds the last ringSamples samples, so anything before count - ringSamples is
        // lost; without this step a slot nobody reads would hold the writer for good.
        readTo[slot] = std::max(readTo[slot], count - rec.ringSamples);
        closeGaps(slot);
    }
    const qint64 oldest = *std::min_element(readTo, readTo + rec.slotCount);
    const qint64 due = oldest + rec.ringSamples - holdGap;
    if (due > count)
        recordUntil(due);
}

// Advances readTo over spans that touch or overlap it. With readTo at 10 and the spans 20-30 and
// 10-20, the second moves it to 20, and only then does the first fit and move it to 30. That is
// why the search restarts after each hit; it ends because each hit removes a span.
void SimTraceBuffer::closeGaps(int slot)
{
    QVector<QPair<qint64, qint64>> &spans = readAhead[slot];
    for (bool merged = true; merged;) {
        merged = false;
        for (int k = 0; k < spans.size(); ++k) {
            if (spans.at(k).first <= readTo[slot]) {
                readTo[slot] = std::max(readTo[slot], spans.at(k).second);
                spans.removeAt(k);
                merged = true;
                break;
            }
        }
    }
}

void SimTraceBuffer::noteRead(int index, int end)
{
    if (!started || rec.ringWords < 1 || count < 1)
        return;
    const qint64 S = rec.ringSamples;
    // The sample the ring holds at word `pos` of a slot.
    auto held = [this, S](int pos) { return (count - 1) - floorMod(count - 1 - pos / rec.dataLength, S); };
    for (int slot = index / rec.ringWords; slot < rec.slotCount && slot * rec.ringWords < end; ++slot) {
        // A read can run across slots, so the part inside each slot is cut out and turned into
        // positions from that slot's start. The end is exclusive, hence the - 1.
        const int first = std::max(index, slot * rec.ringWords) - slot * rec.ringWords;
        const int last = std::min(end, (slot + 1) * rec.ringWords) - 1 - slot * rec.ringWords;
        // Samples read out of order wait until the reads before them close the gap.
        QVector<QPair<qint64, qint64>> &spans = readAhead[slot];
        spans.append({held(first), held(last) + 1});
        closeGaps(slot);
    }
}

// Reports without catching up, so with the wall clock the numbers are those of the last access
// that moved the recording.
SimTraceBuffer::Status SimTraceBuffer::status() const
{
    std::lock_guard<std::mutex> guard(lock);
    Status s;
    s.recording = recording;
    s.started = started;
    s.triggered = rec.triggered;
    s.slotCount = rec.slotCount;
    s.dataLength = rec.dataLength;
    s.notMerged = rec.notMerged;
    s.ringWords = rec.ringWords;
    s.ringSamples = rec.ringSamples;
    s.samples = count;
    s.state = state;
    s.triggerPos = triggerPos;
    s.triggerSample = triggerSample;
    s.preSamples = rec.preSamples;
    if (rec.ringSamples > 0) {
        // The position is in words, the count of passes in whole rings; both are cut to 16 bits
        // like the pointer register.
        s.writePtr = quint16((count % rec.ringSamples) * rec.dataLength);
        s.passes = quint16(count / rec.ringSamples);
    }
    s.stepMs = rec.periodNs / 1e6;
    s.longestCheckSamples = longestCheck;
    return s;
}

qint64 SimTraceBuffer::recordedValue(int slot, qint64 sample) const
{
    std::lock_guard<std::mutex> guard(lock);
    // Computed again from the generator and not read from the ring, so it also works for samples
    // long overwritten. Changing a generator after the recording changes this answer.
    return fieldValue(slot, sample);
}

bool SimTraceBuffer::recordedIo(int ioSlot, qint64 sample) const
{
    std::lock_guard<std::mutex> guard(lock);
    return ioBit(ioSlot, sample);
}

// Value slot `slot` at sample n, cut to the format's value field as the drive stores it.
qint64 SimTraceBuffer::fieldValue(int slot, qint64 n) const
{
    // In the merged formats the last slot carries IO bits and has no value of its own.
    if (slot < 0 || slot >= rec.slotCount || (rec.notMerged && slot == rec.slotCount - 1))
        return 0;
    const SimTraceGenerator g = valueGenerator(rec.valAxis[slot], rec.valIndex[slot]);
    const int bits = rec.notMerged ? 16 * rec.dataLength : 16 * rec.dataLength - 1;
    return signExtend(quint64(g.valueAt(n)), bits);
}

bool SimTraceBuffer::ioBit(int ioSlot, qint64 n) const
{
    if (ioSlot < 0 || ioSlot >= rec.slotCount)
        return false;
    return bitPattern(rec.ioAxis[ioSlot], rec.ioIndex[ioSlot]).valueAt(n);
}

quint32 SimTraceBuffer::packedSample(int slot, qint64 n) const
{
    // With one IO bit per sample, a 16-bit value of -1 is stored as 0x7FFF while the IO signal is
    // low and as 0xFFFF while it is high.
    const int bits = rec.notMerged ? 16 * rec.dataLength : 16 * rec.dataLength - 1;
    const quint64 mask = (quint64(1) << bits) - 1;
    if (rec.notMerged && slot == rec.slotCount - 1) {
        quint32 io = 0;
        for (int i = 0; i < rec.slotCount; ++i)
            io |= quint32(ioBit(i, n)) << i;
        return io;
    }
    quint32 v = quint32(quint64(fieldValue(slot, n)) & mask);
    if (!rec.notMerged && ioBit(slot, n))
        v |= quint32(1) << bits;
    return v;
}

void SimTraceBuffer::writeSample(qint64 n)
{
    // Sample n lands at n modulo the ring length, at the same position in each slot.
    const int pos = int(n % rec.ringSamples) * rec.dataLength;
    for (int s = 0; s < rec.slotCount; ++s) {
        const quint32 v = packedSample(s, n);
        quint16 *slotWords = ring.data() + s * rec.ringWords;
        slotWords[pos] = quint16(v & 0xFFFF);
        if (rec.dataLength == 2)
            slotWords[pos + 1] = quint16(v >> 16);
    }
}

bool SimTraceBuffer::condition(int which, qint64 n) const
{
    // The trigger word holds the condition in bits 4-7, the slot in bits 8-11 and the choice of IO
    // signal over value in bit 12. 0x121F thus means a rising edge of the IO signal of slot 2.
    const quint16 word = rec.triggerWord[which];
    const int cond = (word >> 4) & 0xF;
    const int slot = (word >> 8) & 0xF;
    if ((word >> 12) & 1) {
        const bool cur = ioBit(slot, n);
        // Sample 0 has no predecessor and is compared with itself, so it can never be an edge.
        const bool prev = n > 0 ? ioBit(slot, n - 1) : cur;
        switch (cond) {
        case 0: return true;
        case 1: return !prev && cur;
        case 2: return prev && !cur;
        case 3: return prev != cur;
        default: return false;
        }
    }
    if (slot >= rec.slotCount || (rec.notMerged && slot == rec.slotCount - 1))
        return false;
    const qint64 level = rec.level[which];
    const qint64 cur = fieldValue(slot, n);
    const qint64 prev = n > 0 ? fieldValue(slot, n - 1) : cur;
    // Reaching the level counts as crossing it: with level 100, 99 followed by 100 is rising, but
    // 100 followed by 101 is not.
    const bool rising = prev < level && cur >= level;
    const bool falling = prev > level && cur <= level;
    switch (cond) {
    case 0: return true;
    case 1: return rising;
    case 2: return falling;
    case 3: return rising || falling;
    case 4: return cur > level;
    case 5: return cur < level;
    default: return false;
    }
}

// A trigger without a channel takes no part; A AND B needs both on the same sample.
bool SimTraceBuffer::fires(qint64 n) const
{
    // A manual trigger comes first, so it works whatever the trigger mode and the trigger words
    // say.
    if (manualFire)
        return true;
    if (triggerMode == TriggerNever)
        return false;
    const bool hasA = (rec.triggerWord[0] & 0xF) == 0xF;
    // The second trigger takes part only when the multi mode is not 0.
    const bool hasB = (rec.triggerWord[1] & 0xF) == 0xF && rec.multiMode != 0;
    if (!hasA && !hasB)
        return false;
    const bool a = hasA && condition(0, n);
    const bool b = hasB && condition(1, n);
    if (rec.multiMode == 1 && hasA && hasB)
        return a && b;
    return a || b;
}

// Records up to, but not including, sample due. A triggered recording goes from state 1, waiting,
// to 2, triggered, to 3, finished; a continuous one stays in 0 and goes on until it is stopped
// from outside.
void SimTraceBuffer::recordUntil(qint64 due)
{
    const qint64 S = rec.ringSamples;
    while (recording && count < due) {
        // Samples the ring cannot keep need not be written, unless a trigger looks at each one.
        const bool watching = rec.triggered && state == 1 && (triggerMode == TriggerOnConditions || manualFire);
        if (!watching) {
            // After a long pause only the last ring's worth is written. In state 2 the limit is
            // stopAt, since jumping beyond it would lose the samples around the trigger.
            const qint64 limit = rec.triggered && state == 2 ? qMin(due, stopAt) : due;
            if (limit - count > S)
                count = limit - S;
        }
        const qint64 n = count;
        if (rec.triggered) {
            // No trigger is accepted before preSamples samples exist, so the part before the
            // trigger is complete.
            if (state == 1 && n >= rec.preSamples && fires(n)) {
                state = 2;
                triggerSample = n;
                triggerPos = int(n % S);
                // The ring ends with preSamples from before the trigger and the rest from it
                // onwards. With S = 1000, 200 pre samples and a trigger at 5300, recording stops
                // at 6100, the ring holds 5100 to 6099 and triggerPos is 300.
                stopAt = n + (S - rec.preSamples);
                manualFire = false;
            }
            // Checked before writing as well: when preSamples equals S, stopAt is the trigger
            // sample itself, and writing it would overwrite the oldest sample.
            if (state == 2 && n >= stopAt) {
                state = 3;
                recording = false;
                break;
            }
        }
        writeSample(n);
        ++count;
        if (rec.triggered && state == 2 && count >= stopAt) {
            state = 3;
            recording = false;
        }
    }
}

void SimTraceBuffer::catchUp()
{
    if (!recording || clockKind != WallClock || rec.periodNs <= 0)
        return;
    // The target is worked out from the start time each time, not added up between calls, so
    // rounding does not build up.
    const qint64 elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - startTime).count();
    recordUntil(elapsed / rec.periodNs);
}

void SimTraceBuffer::start(SimDrive &drive, bool triggered)
{
    auto reg = [&drive](int index) { return drive.value(0, RegArea_Op, index); };
    Recording r;
    r.triggered = triggered;
    r.slotCount = int(reg(RegSlots));
    const int code = int(reg(RegFormat));
    r.dataLength = code == Bits32 || code == Bits32Merged ? 2 : 1;
    // True for the two merged formats, in which the last slot holds the IO bits and values use the
    // full width.
    r.notMerged = code == Bits16Merged || code == Bits32Merged;
    r.ringWords = int(reg(RegRingWords));
    r.ringSamples = r.ringWords / r.dataLength;
    // The sampling time register counts units of 100 ns: 625 with a multiple of 1 gives 62500 ns.
    r.periodNs = qint64(reg(RegSampTime)) * qint64(reg(RegMultiple)) * 100;
    for (int i = 0; i < 16; ++i) {
        r.valAxis[i] = qint16(reg(0x120 + i));
        r.valIndex[i] = qint16(reg(0x130 + i));
        r.ioAxis[i] = qint16(reg(0x140 + i));
        r.ioIndex[i] = qint16(reg(0x150 + i));
    }
    r.preSamples = qMin(int(reg(RegPre)), qMax(0, r.ringSamples));
    r.triggerWord[0] = quint16(reg(RegTrigA));
    r.triggerWord[1] = quint16(reg(RegTrigB));
    r.level[0] = qint32(reg(RegLevelA));
    r.level[1] = qint32(reg(RegLevelB));
    r.multiMode = int(reg(RegMulti) & 0xFFFF);
    const bool valid = code >= Bits16 && code <= Bits32Merged && r.slotCount >= 1 && r.slotCount <= 16
                       && (!r.notMerged || r.slotCount >= 2) && r.ringSamples > 0 && r.periodNs > 0;
    // A bad configuration stops the running recording but leaves rec and the ring as they were, so
    // the old data can still be read. The checks also keep later code from dividing by zero and
    // from passing the end of the 16-entry arrays.
    recording = false;
    if (!valid)
        return;
    rec = r;
    ring.fill(0, rec.slotCount * rec.ringWords);
    count = 0;
    // The reading marks belong to the old sample numbers and have to go back to zero together with
    // count.
    std::fill(readTo, readTo + 16, 0);
    pointerCount = 0;
    oldestUnchecked = -1;
    longestCheck = 0;
    for (auto &spans : readAhead)
        spans.clear();
    startTime = Clock::now();
    state = triggered ? 1 : 0;
    triggerPos = 0;
    triggerSample = -1;
    stopAt = -1;
    manualFire = false;
    started = true;
    recording = true;
}

bool SimTraceBuffer::readRegister(SimDrive &drive, int axis, int area, int index, quint32 &value)
{
    Q_UNUSED(drive)
    if (axis != 0 || area != RegArea_Op || (index != RegTrigPos && index != RegState && index != RegPointer))
        return false;
    std::lock_guard<std::mutex> guard(lock);
    // Before the first recording the registers are left to whatever else provides them.
    if (!started)
        return false;
    catchUp();
    if (index == RegTrigPos) {
        value = quint32(triggerPos);
    } else if (index == RegState) {
        value = quint32(state);
    } else {
        const qint64 S = rec.ringSamples;
        // Measured before the mark is reset: reading the pointer is when a reader can learn
        // whether the samples it fetched had been overwritten, so the age of the oldest one counts
        // up to here.
        if (oldestUnchecked >= 0)
            longestCheck = std::max(longestCheck, count - oldestUnchecked);
        // A sample no read reached yet waits too; from a ring's worth on it is gone unread.
        for (int slot = 0; slot < rec.slotCount; ++slot)
            longestCheck = std::max(longestCheck, count - readTo[slot]);
        oldestUnchecked = -1;
        pointerCount = count;
        // Passes go in the high half and the word position in the low half. With S = 1000, two
        // words per sample and count = 2500, this is 2 passes and position 1000, or 0x000203E8.
        value = quint32(quint16(count / S)) << 16 | quint32(quint16((count % S) * rec.dataLength + pointerSkew));
    }
    return true;
}

void SimTraceBuffer::registerWritten(SimDrive &drive, int axis, int area, int index, quint32 value)
{
    if (axis != 0 || area != RegArea_Op || (index != RegMode && index != RegStart))
        return;
    std::lock_guard<std::mutex> guard(lock);
    // Records what is due up to this moment before the write stops or restarts the recording.
    catchUp();
    if (index == RegMode) {
        // Any mode write stops the recording, even one that repeats the current mode; the ring
        // stays readable.
        recording = false;
        return;
    }
    if (value != 1)
        return;
    const quint32 mode = drive.value(0, RegArea_Op, RegMode);
    if (mode == ModeContinuous || mode == ModeTriggered)
        start(drive, mode == ModeTriggered);
}

bool SimTraceBuffer::handleRequest(SimDrive &drive, const SimRequest &req, QByteArray &answer)
{
    if (req.function != 0x42 || req.subFunction != 1 || req.busAddrs.size() != 1)
        return false;
    quint8 axis = 0;
    uint area = 0;
    int index = 0;
    if (!DecodeVirtualAddr(req.busAddrs.first(), axis, area, index) || area != RegArea_Trace)
        return false;

    // Prepared as an exception, with the function's top bit set and the code to go into byte 5. A
    // valid read replaces it further down.
    answer = req.bytes.left(6);
    answer[1] = char(req.function | 0x80);
    const int channels = int(drive.value(0, RegArea_Op, RegSlots));
    const int mode = int(drive.value(0, RegArea_Op, RegFormat));
    const int ringSize = int(drive.value(0, RegArea_Op, RegRingWords));
    if (req.dataLen != 2) {
        answer[5] = char(MODETYPE_ERROR);
        return true;
    }
    if (ringSize <= 0 || channels < 1 || channels > 16 || mode < Bits16 || mode > Bits32Merged
        || index + req.count > channels * ringSize) {
        answer[5] = char(MEMADRES_ERROR);
        return true;
    }
    answer = req.bytes.left(8);
    std::lock_guard<std::mutex> guard(lock);
    if (writeOn && started && !recording && rec.triggered && state == 3) {
        // On from the next sample, as if it had never stopped.
        writeOn = false;
        recording = true;
        // Moves the start back by the samples already taken, so catchUp goes on from count and
        // does not add the time spent stopped.
        startTime = Clock::now() - std::chrono::nanoseconds(count * rec.periodNs);
    }
    catchUp();
    // The writer moves before the words are taken, and this read is noted only afterwards. It
    // therefore makes room for the writer at the next read, not during its own.
    holdUpTo();
    // The recorded ring while its geometry is the configured one, else the fixed pattern.
    const bool fromRing = started && rec.slotCount == channels && rec.ringWords == ringSize;
    for (int i = index; i < index + req.count; ++i) {
        quint16 w = 0;
        if (pokes.contains(i))
            w = pokes.value(i);
        else if (fromRing)
            w = ring.at(i);
        else
            w = ringWord(mode, channels, i / ringSize, i % ringSize);
        // Words go out high byte first.
        answer.append(char(w >> 8));
        answer.append(char(w & 0xFF));
    }
    if (fromRing) {
        noteRead(index, index + req.count);
        noteAge(index, index + req.count);
    }
    return true;
}

void SimTraceBuffer::noteAge(int index, int end)
{
    if (pointerCount < 1 || rec.ringWords < 1)
        return;
    // A reader given the pointer at `pointerCount` means, at a ring position, the one sample
    // there of the last ring's worth before it: older ones it knows were written over.
    const qint64 S = rec.ringSamples;
    for (int i = index; i < end; ++i) {
        const int pos = (i % rec.ringWords) / rec.dataLength;
        // With S = 100 and a pointer read at 250, position 60 means sample 160. If the writer has
        // since reached 270, that position holds 260, yet the reader still takes it for 160;
        // noteRead, which goes by count, would say 260.
        const qint64 meant = (pointerCount - 1) - floorMod(pointerCount - 1 - pos, S);
        oldestUnchecked = oldestUnchecked < 0 ? meant : std::min(oldestUnchecked, meant);
    }
}
