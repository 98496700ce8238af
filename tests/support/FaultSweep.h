#pragma once

// The pieces every fault sweep shares: frames named by content and occurrence, the three fault
// kinds, learning an action's frames from a clean run, arming the simulated drive at one frame,
// the frame ledger's check that nothing reached the drive after its request was withdrawn or
// given up, the generated rows and the known-fault marks. A sweep brings its own rig, catalogue
// and the checks of what its windows show.
// The test's GUI thread, apart from the fault filter, which runs in the drive's thread.

#include "devicelib/download/BootLoaderCommands.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/nodes/ZKServoMaster.h"
#include "devicelib/protocol/FrameLedger.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "devicelib/transport/BaseCommuDriver.h"
#include "tests/support/SimDrive.h"

#include <QMap>
#include <QMetaType>
#include <QStringList>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>

namespace faultsweep {

// The link's least answer time in the sweeps: a lost answer costs this, not half a second.
constexpr int kAnswerFloorMs = 150;
// A late answer comes this long after its request: past every answer time of the link.
constexpr int kLateMs = 1500;
// The slow drive answers every frame this late, while the monitor polls both axes' fast lists.
constexpr int kSlowDriveMs = 200;
// The pause before a run's identity reads.
constexpr int kIdentityPauseMs = 20;

enum class Fault { RequestLost, AnswerLost, AnswerLate };

inline QString faultName(Fault f)
{
    switch (f) {
    case Fault::RequestLost:
        return QStringLiteral("request lost");
    case Fault::AnswerLost:
        return QStringLiteral("answer lost");
    case Fault::AnswerLate:
        return QStringLiteral("answer late");
    }
    return QString();
}

inline SimFault simFault(Fault f)
{
    return f == Fault::RequestLost ? SimFault::RequestLost : f == Fault::AnswerLost ? SimFault::NoAnswer : SimFault::LateAnswer;
}

inline const QList<Fault> &allFaults()
{
    static const QList<Fault> all{Fault::RequestLost, Fault::AnswerLost, Fault::AnswerLate};
    return all;
}

// The boot loader's block frames (flash write, EEPROM read and write, controller image write):
// their data starts with four zero bytes, the block's length and its address.
inline bool isBootBlockCode(quint16 sub)
{
    return sub == BootSub_FlashWrite || sub == BootSub_EEPROMRead || sub == BootSub_EEPROMWrite
           || sub == BootSub_WriteXml;
}

// A frame named by what it carries: "W a0 op:0=0x1002", "R a1 mon:1307"; a function-0x50
// frame by its sub-code, a block frame also by its address ("F50/05 @98000400"); other codes
// by the function alone ("F43"). Every non-0x42 key starts with "F" and the function.
inline QString frameKey(const SimRequest &req)
{
    if (req.function == BootFunctionCode && req.bytes.size() >= 4) {
        QString key = QStringLiteral("F50/%1").arg(req.subFunCode, 2, 16, QLatin1Char('0'));
        // Slave, function and sub-code, then the block header; the CRC after the data.
        if (isBootBlockCode(req.subFunCode) && req.bytes.size() >= 4 + 10 + 2)
            key += QStringLiteral(" @%1").arg(SimDrive::readBE(req.bytes, 4 + 6, 4), 8, 16, QLatin1Char('0'));
        return key;
    }
    if (req.function != 0x42)
        return QStringLiteral("F%1").arg(req.function, 2, 16, QLatin1Char('0'));
    const bool write = !req.values.isEmpty();
    QStringList parts;
    for (int i = 0; i < req.busAddrs.size(); ++i) {
        quint8 axis = 0;
        uint area = 0;
        int index = -1;
        DecodeVirtualAddr(req.busAddrs.at(i), axis, area, index);
        QString p = QStringLiteral("a%1 %2:%3").arg(axis).arg(area).arg(index);
        if (write && i < req.values.size())
            p += QStringLiteral("=0x%1").arg(req.values.at(i), 0, 16);
        parts << p;
    }
    if (write && req.busAddrs.size() == 1 && req.values.size() > 1) {
        QStringList values;
        for (quint32 v : req.values)
            values << QStringLiteral("0x%1").arg(v, 0, 16);
        parts = QStringList{parts.first().section('=', 0, 0) + QLatin1Char('=') + values.join(QLatin1Char('/'))};
    }
    return (write ? QStringLiteral("W ") : QStringLiteral("R ")) + parts.join(QStringLiteral(", "));
}

// Frames of the drive's log from `from` on with this key, lost ones too.
inline int framesWithKey(const SimDrive &drive, int from, const QString &key)
{
    const QList<SimRequest> log = drive.frameLog();
    int n = 0;
    for (int i = from; i < log.size(); ++i)
        n += frameKey(log.at(i)) == key ? 1 : 0;
    return n;
}

// The drive meets `fault` at the next `frames` frames (-1: every one) whose key is one of `keys`.
inline void faultAtKeys(SimDrive &drive, const QStringList &keys, SimFault fault, int frames = -1)
{
    drive.setFaultFilter([keys](const SimRequest &r) { return keys.contains(frameKey(r)); });
    drive.setFault(fault, frames);
}

// One frame of an action: its content and which occurrence of that content it is (1-based).
struct FramePos
{
    QString key;
    int occurrence = 1;
    QString name() const { return occurrence == 1 ? key : QStringLiteral("%1 #%2").arg(key).arg(occurrence); }
    // A register write: a frame that changes what the drive does, swept again on the slow
    // drive (the boot loader's frames are not).
    bool isWrite() const { return key.startsWith(QLatin1String("W ")); }
};

// The frames of the drive's log from `from` on that were queued between t0 and t1 (ledger
// time), polling apart, named in order.
inline QList<FramePos> framesQueuedBetween(const SimDrive &drive, int from, qint64 t0, qint64 t1)
{
    QList<FramePos> out;
    const QList<SimRequest> log = drive.frameLog();
    QMap<QString, int> seen;
    for (int i = from; i < log.size(); ++i) {
        const SimRequest &req = log.at(i);
        const FrameLedger::Entry e = FrameLedger::entry(req.hostSerial);
        if (e.serial == 0 || e.periodic || e.queuedNs < t0 || e.queuedNs > t1)
            continue;
        const QString key = frameKey(req);
        out.append({key, ++seen[key]});
    }
    return out;
}

// The drive meets `fault` at the frame `pos` among the frames queued from now on (polling
// apart); `lateMs` is how late a late answer comes. Undone by SimFaultOff or the next arm.
class Armed
{
public:
    Armed(SimDrive &drive, const FramePos &pos, Fault fault, int lateMs)
        : m_drive(drive), m_lateMs(lateMs), m_late(fault == Fault::AnswerLate)
    {
        const qint64 t0 = FrameLedger::nowNs();
        auto count = std::make_shared<std::atomic<int>>(0);
        auto hit = m_hit;
        const QString key = pos.key;
        const int nth = pos.occurrence;
        drive.setFaultFilter([=](const SimRequest &req) {
            const FrameLedger::Entry e = FrameLedger::entry(req.hostSerial);
            if (e.serial == 0 || e.periodic || e.queuedNs < t0 || frameKey(req) != key)
                return false;
            if (count->fetch_add(1) + 1 != nth)
                return false;
            hit->store(req.serial);
            return true;
        });
        drive.setFault(simFault(fault), 1, m_late ? lateMs : 0);
    }
    // The faulted frame reached the drive.
    bool reached() const { return m_hit->load() != 0; }
    // A late answer has left the drive (at once true for the other faults). False when it did
    // not within a generous bound.
    bool lateAnswerOut() const
    {
        if (!m_late || !reached())
            return true;
        qint64 sentAtMs = -1;
        for (const SimRequest &req : m_drive.frameLog())
            if (req.serial == m_hit->load())
                sentAtMs = req.atMs;
        return QTest::qWaitFor([&] { return m_drive.elapsedMs() > sentAtMs + m_lateMs; }, m_lateMs * 4);
    }

private:
    SimDrive &m_drive;
    int m_lateMs = 0;
    bool m_late = false;
    std::shared_ptr<std::atomic<quint64>> m_hit = std::make_shared<std::atomic<quint64>>(0);
};

// Invariant 2: no frame of the drive's log from `from` on reached the drive after it was
// withdrawn, or was sent after its waiter gave it up.
inline QStringList ledgerViolations(const QList<SimRequest> &log, int from)
{
    QStringList v;
    for (int i = from; i < log.size(); ++i) {
        const SimRequest &req = log.at(i);
        if (req.hostSerial == 0)
            continue;
        const FrameLedger::Entry e = FrameLedger::entry(req.hostSerial);
        if (e.withdrawnNs >= 0)
            v << QStringLiteral("(2) %1 reached the drive %2 ms after it was withdrawn")
                     .arg(frameKey(req))
                     .arg(double(req.atNs - e.withdrawnNs) / 1e6, 0, 'f', 1);
        else if (e.givenUpNs >= 0 && e.takenNs > e.givenUpNs)
            v << QStringLiteral("(2) %1 was sent %2 ms after its waiter gave it up")
                     .arg(frameKey(req))
                     .arg(double(e.takenNs - e.givenUpNs) / 1e6, 0, 'f', 1);
    }
    return v;
}

// The frames of the log from `from` on, one a line, for a failing row's output.
inline void printFrames(const QList<SimRequest> &log, int from)
{
    for (int i = from; i < log.size(); ++i) {
        const FrameLedger::Entry e = FrameLedger::entry(log.at(i).hostSerial);
        qInfo("  %6lld ms %s%s%s%s", log.at(i).atMs, qPrintable(frameKey(log.at(i))), e.periodic ? " (poll)" : "",
              e.ahead ? " (end)" : "", log.at(i).lost ? " (lost)" : "");
    }
}

// The suite's settings: the link's short answer-time floor (a lost answer costs that, not half a
// second) and the frame ledger on; `end` puts both back.
inline void begin(int answerFloorMs)
{
    BaseCommuDriver::setAnswerTimeFloorMs(answerFloorMs);
    // A simulated drive answers as soon as it is plugged: each run's identification need not
    // wait for a real drive to settle.
    ZKServoMaster::setIdentityPauseMs(kIdentityPauseMs);
    FrameLedger::setEnabled(true);
}
inline void end()
{
    FrameLedger::setEnabled(false);
    BaseCommuDriver::setAnswerTimeFloorMs(BaseCommuDriver::kAnswerTimeFloorMs);
    ZKServoMaster::setIdentityPauseMs(ZKServoMaster::kIdentityPauseMs);
}

// (5) The GUI thread's longest gap while an action ran, against one answer time of the link and
// its pause after a lost answer, both as the link stands after the action. Told for every run; a
// violation from twice that on, where a click waited out answers one after another, and not
// where a busy host was merely slow to come back to the thread. No bound once the link is gone.
inline QStringList guiGapViolation(double gapMs, const CommuNode *node)
{
    const int bound = node ? node->actionAnswerMs() + node->lostAnswerPauseMs() : 0;
    qInfo("GUI gap %.0f ms (one answer time and the pause: %d ms)", gapMs, bound);
    if (bound <= 0 || gapMs <= 2.0 * bound)
        return {};
    return {QStringLiteral("(5) the GUI thread was held %1 ms, over twice one answer time and the link's pause (%2 ms)")
                .arg(gapMs, 0, 'f', 0)
                .arg(bound)};
}

// One line per learned action: its frames in order.
inline void printLearned(const QString &action, const QList<FramePos> &frames)
{
    QStringList names;
    for (const FramePos &p : frames)
        names << p.name();
    qInfo("%s: %d frames: %s", qPrintable(action), int(frames.size()), qPrintable(names.join(QStringLiteral("; "))));
}

// The columns of a sweep's table.
inline void addColumns()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("slow");
}

// An action's rows: each learned frame × every fault on the normal drive, the writes again ×
// `slowFaults` on the slow drive. Returns the rows added.
inline int addRows(const QString &action, const QList<FramePos> &frames, const QList<Fault> &slowFaults)
{
    int runs = 0;
    for (const FramePos &p : frames) {
        for (Fault f : allFaults()) {
            QTest::newRow(qPrintable(QStringLiteral("%1 | %2 | %3").arg(action, p.name(), faultName(f))))
                << action << p.key << p.occurrence << int(f) << false;
            ++runs;
        }
        // The frames that change what the drive does, again on the slow drive.
        if (!p.isWrite())
            continue;
        for (Fault f : slowFaults) {
            QTest::newRow(qPrintable(QStringLiteral("%1 | %2 | %3 | slow drive").arg(action, p.name(), faultName(f))))
                << action << p.key << p.occurrence << int(f) << true;
            ++runs;
        }
    }
    return runs;
}

// The current row of a sweep's table.
struct Row
{
    QString action; // empty: no action of the catalogue in this process
    FramePos pos;
    Fault fault = Fault::RequestLost;
    bool slow = false;
};

inline Row currentRow()
{
    QFETCH(QString, action);
    QFETCH(QString, key);
    QFETCH(int, occurrence);
    QFETCH(int, fault);
    QFETCH(bool, slow);
    return {action, {key, occurrence}, Fault(fault), slow};
}

// The row of an action whose clean run failed: it fails with the reason.
inline void addCleanRow(const QString &action)
{
    QTest::newRow(qPrintable(action + QStringLiteral(" | clean"))) << action << QString() << 0 << int(Fault::RequestLost)
                                                                  << false;
}

inline void addEmptyRow()
{
    QTest::newRow("no action picked") << QString() << QString() << 0 << int(Fault::RequestLost) << false;
}

// The catalogue's entries this process runs: ZK_SWEEP_ACTIONS (names, comma separated) picks
// by name, else every n-th entry of the shard (TestShard).
template <class Action, class Takes>
QList<Action> picked(const QList<Action> &all, Takes takes)
{
    const QStringList names =
        QString::fromUtf8(qgetenv("ZK_SWEEP_ACTIONS")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    QList<Action> out;
    for (int i = 0; i < all.size(); ++i)
        if (names.isEmpty() ? takes(i) : names.contains(all.at(i).name))
            out << all.at(i);
    return out;
}

// A known product fault a row meets: the row stays, marked, until the fault is mended.
struct KnownFault
{
    QString action;
    QString frame;     // the frame key's start ("" any)
    QString fault;     // faultName ("" any)
    QString violation; // the start of the violation texts it shows ('|' between several)
    QString reason;
};

// The reason of the known fault that explains every violation of the row; empty when none.
inline QString knownReason(const QList<KnownFault> &faults, const QString &action, const QString &key, Fault fault,
                           const QStringList &violations)
{
    for (const KnownFault &k : faults) {
        if (k.action != action || !key.startsWith(k.frame) || (!k.fault.isEmpty() && k.fault != faultName(fault)))
            continue;
        const QStringList starts = k.violation.split(QLatin1Char('|'));
        const bool all = !violations.isEmpty()
                         && std::all_of(violations.begin(), violations.end(), [&](const QString &x) {
                                return std::any_of(starts.begin(), starts.end(),
                                                   [&](const QString &st) { return x.startsWith(st); });
                            });
        if (all)
            return k.reason;
    }
    return QString();
}

// The row's verdict: no violation, or only those of a known fault (marked as expected).
inline void verdict(const QList<KnownFault> &faults, const Row &row, const QStringList &violations)
{
    const QString known = knownReason(faults, row.action, row.pos.key, row.fault, violations);
    if (!known.isEmpty())
        QEXPECT_FAIL("", qPrintable(known), Continue);
    QVERIFY2(violations.isEmpty(), qPrintable(violations.join(QStringLiteral("\n"))));
}

} // namespace faultsweep
