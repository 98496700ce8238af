#pragma once

#include <QByteArray>
#include <QMetaType>

#include <atomic>
#include <memory>

namespace CommuIF {

enum E_DFPriority {
    DFPriority_High = 0,
    DFPriority_Normal = 1,
    DFPriority_Low = 2,
};

// Where a queued packet stands; only the two exchanges Queued→Taken (the driver, before it
// writes the bytes) and Queued→Withdrawn (its sender, or the driver dropping it) move it.
enum PkgStage { PkgQueued = 0, PkgTaken = 1, PkgWithdrawn = 2 };

// One request packet for a transport driver.
struct S_CommuPkgTx
{
    void *id = nullptr;          // the frame that built the packet; returned unchanged
    quint8 priority = 2;
    quint16 maxWaitTime = 10000; // ms the driver waits for the answer once sent
    QByteArray bytes;            // complete request including CRC
    // Length of the normal answer of a register frame; 0 for a generic frame, whose answer
    // is taken whatever its function code and length (see MemobusAnswerBelongs).
    int answerLength = 0;
    // Where the packet stands (PkgStage): its sender withdraws it and the driver takes it up by
    // one exchange each, so a packet whose sender stopped waiting is never sent later. Null:
    // never withdrawn.
    std::shared_ptr<std::atomic_int> stage;
    // The frame's serial (BaseDataFrame::serial), for logs and tests; 0: none.
    quint64 serial = 0;
    // A polling frame (monitor, status, trace): served only when no other packet waits.
    bool periodic = false;
    // The frame carries its own answer limit (EEPROM blocks, boot-loader steps): the link's
    // answer time does not shorten it.
    bool ownWait = false;
    // Set once the work that queued it ended: dropped as a withdrawn packet. Null: no such work.
    std::shared_ptr<const std::atomic_bool> ownerEnded;
    // A stop's end frame: queued in front of every other packet (behind earlier end frames).
    bool ahead = false;
    // Set by the driver once the packet's bytes left the host. Null: nobody asks.
    std::shared_ptr<std::atomic_bool> sent;
    // Set when the driver takes the packet up to write it: the steady clock's time in ns; -1
    // until then. Null: nobody asks.
    std::shared_ptr<std::atomic<qint64>> sentAt;
};

// A driver's report on one packet; status 0 hands over answer bytes.
struct S_CommuPkgRx
{
    quint8 status = 0;
    quint16 queueWaitMs = 0;
    quint16 answerMs = 0;
    QByteArray bytes;
    // The packet was never written to the link (withdrawn, dropped or flushed unsent).
    bool unsent = false;
    // The answer came while the late answer of an earlier write of the same shape could still
    // come: it may be that one's, so it tells nothing for sure.
    bool ambiguous = false;
    // The frame's serial, as its packet carried it.
    quint64 serial = 0;
};

} // namespace CommuIF

Q_DECLARE_METATYPE(CommuIF::S_CommuPkgTx)
Q_DECLARE_METATYPE(CommuIF::S_CommuPkgRx)
