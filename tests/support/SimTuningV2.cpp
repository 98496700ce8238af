/*
 * Plays a drive's auto-tuning run for tests: the constructor lays down start values, the write
 * hook starts, aborts or clears a run, and the read hook moves it on. Progress is counted in reads
 * of the progress word, so a run stands still while nobody polls it. Both hooks work on the axis's
 * Run under m_lock and pass results on by writing them into the drive's register memory. The mode
 * has to be in its register before the start write, which looks it up there.
 */
#include "tests/support/SimTuningV2.h"

#include "devicelib/protocol/VirtualAddrCell.h"
#include "tests/support/SimDrive.h"

namespace {

constexpr int kMode = 0x000, kCommand = 0x001;
constexpr quint32 kNoHost = 0x1201, kHost = 0x1202;
const int kGains[] = {0x100, 0x101, 0x102, 0x103, 0x141};

struct Chosen
{
    // len becomes the definition's dataLen; 4 stands only at the entry whose value, 0x00010002,
    // does not fit in 16 bits. The distance of -5 is held as its 16-bit pattern 0xFFFB.
    int area, index, len;
    quint32 value;
};

// Inertia choice reported 1 for task 21 (0x090) but 0 in 0x09A, so the two differ; a range of
// 20..300 (0.1 rev) and a distance of -5.
const Chosen kChosen[] = {
    {RegArea_Op, 0x090, 2, 1},      {RegArea_Op, 0x091, 2, 2},    {RegArea_Op, 0x092, 2, 0},
    {RegArea_Op, 0x093, 2, 0},      {RegArea_Op, 0x094, 2, 0},    {RegArea_Op, 0x095, 2, 3},
    {RegArea_Op, 0x096, 2, 0},      {RegArea_Op, 0x097, 2, 0},    {RegArea_Op, 0x098, 2, 300},
    {RegArea_Op, 0x099, 2, 20},     {RegArea_Op, 0x09A, 2, 0},    {RegArea_Op, 0x09B, 2, 0},
    {RegArea_Pn, 0x6B2, 2, 0xFFFB}, {RegArea_Pn, 0x6B3, 2, 2},    {RegArea_Pn, 0x6B4, 2, 1},
    {RegArea_Pn, 0x6B5, 2, 4},      {RegArea_Pn, 0x6B6, 2, 80},   {RegArea_Pn, 0x6B7, 2, 0},
    {RegArea_Pn, 0xF03, 2, 7},      {RegArea_Mon, 0x705, 4, 0x00010002},
    {RegArea_Mon, 0x094, 2, 0}};

} // namespace

SimTuningV2::SimTuningV2(SimDrive &drive)
{
    QList<SimRegisterDef> defs;
    for (const Chosen &c : kChosen) {
        if (drive.hasRegister(c.area, c.index))
            continue;
        SimRegisterDef d;
        d.area = c.area;
        d.index = c.index;
        d.dataLen = c.len;
        d.defaults = {c.value};
        defs << d;
    }
    for (int pn : kGains) {
        if (drive.hasRegister(RegArea_Pn, pn))
            continue;
        SimRegisterDef d;
        d.area = RegArea_Pn;
        d.index = pn;
        d.defaults = {gainAt(pn, 0)};
        defs << d;
    }
    drive.defineRegisters(defs);
    for (int axis = 0; axis < drive.axisCount(); ++axis) {
        // Written even where the drive already had the register, so a start value defined
        // elsewhere does not survive here.
        for (const Chosen &c : kChosen)
            drive.setValue(axis, c.area, c.index, c.value);
        for (int pn : kGains)
            drive.setValue(axis, RegArea_Pn, pn, gainAt(pn, 0));
    }
}

quint32 SimTuningV2::chosen(int area, int index)
{
    for (const Chosen &c : kChosen)
        if (c.area == area && c.index == index)
            return c.value;
    return 0;
}

// Linear in the stage, with stage 0 as the start value: Pn100 goes 400, 425, 450 and reaches 725
// at stage 13, while Pn101 falls from 2000 to 1220. Pn103 stays at 160 from stage 4 on, so it does
// not tell later stages apart.
quint32 SimTuningV2::gainAt(int pn, int stage)
{
    switch (pn) {
    case 0x100: return quint32(400 + 25 * stage);
    case 0x101: return quint32(2000 - 60 * stage);
    case 0x102: return quint32(400 + 20 * stage);
    case 0x103: return quint32(100 + 15 * qMin(stage, 4));
    case 0x141: return quint32(500 + 30 * stage);
    default: return 0;
    }
}

void SimTuningV2::setPollsPerStage(int polls)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_pollsPerStage = qMax(1, polls);
}

// The code is looked up when a stage ends, so a run already under way obeys it too. Only its low
// byte reaches the progress word, so codes need to lie in -128..-1.
void SimTuningV2::setFailure(int code, int atStage)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_failCode = code;
    m_failStage = atStage;
}

int SimTuningV2::runsEntered(int axis) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_entered.value(axis);
}

void SimTuningV2::show(SimDrive &drive, int axis, const Run &run)
{
    // Stage 14 with code -3 gives 0x0EFD.
    drive.setValue(axis, RegArea_Mon, Progress, (quint32(run.stage & 0xFF) << 8) | quint32(quint8(run.code)));
}

bool SimTuningV2::readRegister(SimDrive &drive, int axis, int area, int index, quint32 &value)
{
    Q_UNUSED(value)
    if (area != RegArea_Mon || index != Progress)
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    Run &run = m_runs[axis];
    if (!run.running)
        return false;
    // This read sees the present stage; the run moves on for the next one.
    show(drive, axis, run);
    // The gains follow the stage this read reports, so a poller sees the word and the gains in
    // step.
    if (run.stage <= LastRunStage) {
        for (int pn : kGains)
            drive.setValue(axis, RegArea_Pn, pn, gainAt(pn, run.stage));
    } else {
        // The closing word is in memory now and stays there; later reads leave at the running
        // check above.
        run.running = false;
        return false;
    }
    if (++run.polls >= m_pollsPerStage) {
        run.polls = 0;
        // Asked before the save, so a failure stage of 13 still ends in 14; with a higher one the
        // run saves.
        if (m_failCode < 0 && run.stage >= m_failStage) {
            run.stage = ErrorStage;
            run.code = m_failCode;
        } else if (run.stage >= LastRunStage) {
            run.stage = SavedStage;
        } else {
            ++run.stage;
        }
    }
    return false; // the register memory holds the word
}

void SimTuningV2::registerWritten(SimDrive &drive, int axis, int area, int index, quint32 value)
{
    if (area != RegArea_Op || (index != kMode && index != kCommand && index != StartWrite))
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    Run &run = m_runs[axis];
    if (index == kMode && value == 0) {
        run = Run();
        show(drive, axis, run);
    } else if (index == StartWrite && value == 1) {
        const quint32 mode = drive.value(axis, RegArea_Op, kMode);
        if (mode != kNoHost && mode != kHost)
            return;
        // A start during a run begins again at stage 1 and is counted once more.
        run = Run();
        run.stage = 1;
        run.running = true;
        ++m_entered[axis];
        show(drive, axis, run);
    } else if (index == kCommand && value == 0 && run.running) {
        run.running = false;
        run.stage = AbortedStage;
        run.code = 0;
        show(drive, axis, run);
    }
}
