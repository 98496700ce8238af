#pragma once

#include "tests/support/SimBehaviour.h"

#include <QHash>
#include <QVector>

#include <chrono>
#include <functional>
#include <mutex>

// Raw value of one trace register over the samples of a recording.
struct SimTraceGenerator
{
    enum Kind { Sine, Ramp, Square, Constant, Function };
    Kind kind = Constant;
    double amplitude = 0;   // raw units
    double offset = 0;
    int periodSamples = 100;
    int phaseSamples = 0;
    std::function<double(qint64 sample)> function; // kind Function: the raw value, rounded

    qint64 valueAt(qint64 sample) const;

    static SimTraceGenerator sine(double amplitude, int periodSamples, double offset = 0);
    // Saw tooth from offset - amplitude up to just below offset + amplitude.
    static SimTraceGenerator ramp(double amplitude, int periodSamples, double offset = 0);
    static SimTraceGenerator square(double amplitude, int periodSamples, double offset = 0);
    static SimTraceGenerator constant(double value);
    static SimTraceGenerator of(const std::function<double(qint64 sample)> &function);
};

// One trace bit over the samples of a recording: high for `highSamples` of every period.
struct SimIoPattern
{
    int periodSamples = 2;
    int highSamples = 1;
    int phaseSamples = 0;

    bool valueAt(qint64 sample) const;
};

// The drive's trace side: records into its trace buffer as the trace registers of axis 0
// say, and serves consecutive reads of the trace area.
//
// Recording starts when register 7 is written 1 while register 6 holds 0x200A (continuous)
// or 0x2000 (triggered); any write of register 6 ends it. Each sample period (register 260 x
// register 259, in 0.1 us) every slot below the channel count gets a word (two for 32-bit
// data) from the generators of its value register (ValChAxis/ValChIndex) and IO bit
// (IoChAxis/IoChIndex), in the format of register 257. Register 518 reads the write pointer
// (low 16 bits, words) and the completed passes (high 16 bits). A triggered recording reports
// 1 in register 517, evaluates its triggers (registers 513, 514, 520, 521, 522) once the
// pre-trigger samples of register 512 exist, reports 2 and the trigger's ring position in
// samples in register 516 when one fires, and 3 once the ring holds the pre-trigger part
// and the rest after the trigger; it then stops writing.
//
// Time runs on the wall clock from the start, or on a manual clock that only `advance`
// moves. Until a recording has started, the buffer holds a fixed pattern of every slot
// (`ringWord`), computed from the configuration registers at the time of the read.
//
// Thread-safe: the drive's hooks run in the driver's thread, tests call in from theirs.
class SimTraceBuffer : public SimBehaviour
{
public:
    // Format codes as the drive holds them in register 0x101.
    enum Mode { Bits16 = 1, Bits32 = 2, Bits16Merged = 3, Bits32Merged = 4 };
    enum ClockKind { WallClock, ManualClock };
    enum TriggerMode { TriggerOnConditions, TriggerNever };

    // The fixed pattern: signed value of sample `sample` of value slot `channel` in the given mode.
    static qint64 sampleValue(int mode, int channel, int sample);
    // The fixed pattern's IO bit of sample `sample` of slot `channel`.
    static bool sampleIo(int channel, int sample);
    // The fixed pattern's raw word at ring position `pos` of `channel`, `channels` being the slot count.
    static quint16 ringWord(int mode, int channels, int channel, int pos);

    // Replaces the word at trace index `index` in every read.
    void pokeWord(int index, quint16 word);
    // Every poked word back to what the recording or the fixed pattern holds.
    void clearPokes();

    // Generators by register: value register (axis, index) and trace bit (axis, bit number).
    // Registers without one get a ramp or a square wave that depends on the register.
    void setGenerator(int axis, int regIndex, const SimTraceGenerator &generator);
    void setIoPattern(int axis, int bit, const SimIoPattern &pattern);
    SimTraceGenerator generator(int axis, int regIndex) const;
    SimIoPattern ioPattern(int axis, int bit) const;

    void setClock(ClockKind clock);
    // Manual clock: records up to `samples` more samples now.
    void advance(qint64 samples);
    void setTriggerMode(TriggerMode mode);
    // Fires the trigger at the next sample that has its pre-trigger part before it.
    void fireTrigger();
    // Fault: register 518 reports the write pointer `words` further on than written.
    void skewWritePointer(int words);
    // The writer held just behind the reader: before each read of the trace area the drive
    // records (on any clock) up to `gapSamples` short of the oldest sample the reads have not
    // reached in some slot; a negative gap writes that many samples over unread ones. Each
    // slot's reader is where its newest word read stands. Off with `on` false.
    void holdWriterBehindReader(bool on, int gapSamples = 1);
    // Fault: a completed triggered recording (register 517 stays 3) takes up writing again at the
    // first read of the trace area after it, over the capture being read (wall clock).
    void writeOnWhileRead(bool on);

    struct Status
    {
        bool recording = false;  // samples are being written
        bool started = false;    // a recording has been started since the drive came up
        bool triggered = false;  // the recording is a triggered one
        int slotCount = 0;
        int dataLength = 0;
        bool notMerged = false;
        int ringWords = 0;       // words per slot
        int ringSamples = 0;     // samples per slot
        qint64 samples = 0;      // samples written since the start
        int state = 0;           // register 517
        int triggerPos = 0;      // register 516: ring position of the trigger, in samples
        qint64 triggerSample = -1; // index of the trigger sample since the start
        int preSamples = 0;      // register 512 at the start
        quint16 writePtr = 0;
        quint16 passes = 0;
        double stepMs = 0;
        // The oldest a sample was, in samples, at a write-pointer read while it was unread or
        // read since the last one: the reader can only know a word was read before the writer
        // came round to it by that read, so from a ring's worth on it has to give it up.
        qint64 longestCheckSamples = 0;
    };
    Status status() const;

    // What the running or last recording wrote, decoded as the tool decodes it: the value of
    // value slot `slot` and the IO bit of IO slot `ioSlot` at sample `sample`.
    qint64 recordedValue(int slot, qint64 sample) const;
    bool recordedIo(int ioSlot, qint64 sample) const;

    bool handleRequest(SimDrive &drive, const SimRequest &req, QByteArray &answer) override;
    bool readRegister(SimDrive &drive, int axis, int area, int index, quint32 &value) override;
    void registerWritten(SimDrive &drive, int axis, int area, int index, quint32 value) override;

private:
    using Clock = std::chrono::steady_clock;

    struct Recording
    {
        bool triggered = false;
        int slotCount = 0;
        int dataLength = 1;
        bool notMerged = false;
        int ringWords = 0;
        int ringSamples = 0;
        qint64 periodNs = 0;
        qint16 valAxis[16] = {};
        qint16 valIndex[16] = {};
        qint16 ioAxis[16] = {};
        qint16 ioIndex[16] = {};
        int preSamples = 0;
        quint16 triggerWord[2] = {0, 0};
        qint64 level[2] = {0, 0};
        int multiMode = 0;
    };

    void start(SimDrive &drive, bool triggered);
    // Moves the held writer up to the reader, then notes the read of trace words [index, end).
    void holdUpTo();
    void noteRead(int index, int end);
    void noteAge(int index, int end);
    void closeGaps(int slot);
    void catchUp();
    void recordUntil(qint64 due);
    void writeSample(qint64 n);
    bool fires(qint64 n) const;
    bool condition(int which, qint64 n) const;
    quint32 packedSample(int slot, qint64 n) const;
    qint64 fieldValue(int slot, qint64 n) const;
    bool ioBit(int ioSlot, qint64 n) const;
    SimTraceGenerator valueGenerator(int axis, int regIndex) const;
    SimIoPattern bitPattern(int axis, int bit) const;

    mutable std::mutex lock;
    QHash<int, quint16> pokes;
    QHash<quint32, SimTraceGenerator> generators;
    QHash<quint32, SimIoPattern> ioPatterns;
    ClockKind clockKind = WallClock;
    TriggerMode triggerMode = TriggerOnConditions;
    bool manualFire = false;
    int pointerSkew = 0;
    bool writeOn = false;
    bool holdBehind = false;
    int holdGap = 1;
    qint64 readTo[16] = {}; // per slot: the sample up to which every one was read
    qint64 pointerCount = 0;     // samples written at the last write-pointer read
    qint64 oldestUnchecked = -1; // oldest sample read since then, -1 when none
    qint64 longestCheck = 0;
    QVector<QPair<qint64, qint64>> readAhead[16]; // per slot: samples read beyond a gap

    Recording rec;
    bool started = false;
    bool recording = false;
    QVector<quint16> ring;  // slot s, word p at s * ringWords + p
    qint64 count = 0;       // samples written
    Clock::time_point startTime;
    int state = 0;
    int triggerPos = 0;
    qint64 triggerSample = -1;
    qint64 stopAt = -1;
};
