#pragma once

#include "devicelib/records/CommuPackets.h"
#include "devicelib/records/S_BandWidth.h"
#include "devicelib/records/S_DriverConfig.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUuid>

class QTimer;

namespace CommuIF {

// A driver's record of one queued or sent packet.
struct S_CommuPkg
{
    qint64 stamp = 0;        // ms: queuing time, replaced by the sending time when sent
    void *id = nullptr;
    quint8 priority = 2;
    quint16 maxWaitTime = 0;
    QByteArray txBytes;
    int answerLength = 0;    // as in S_CommuPkgTx
    quint8 status = 0;
    quint16 queueWaitMs = 0;
    quint16 answerMs = 0;
    QByteArray rxBytes;
    bool written = false;    // its bytes actually left the host
    bool unsent = false;     // reported without being written
    bool ambiguous = false;  // as in S_CommuPkgRx
    std::shared_ptr<std::atomic_int> stage;             // as in S_CommuPkgTx
    std::shared_ptr<const std::atomic_bool> ownerEnded; // as in S_CommuPkgTx
    bool ahead = false;                                  // as in S_CommuPkgTx
    bool periodic = false;                               // as in S_CommuPkgTx
    bool ownWait = false;                                // as in S_CommuPkgTx
    quint64 serial = 0;                                  // as in S_CommuPkgTx
    std::shared_ptr<std::atomic_bool> sent;            // as in S_CommuPkgTx
    std::shared_ptr<std::atomic<qint64>> sentAt;       // as in S_CommuPkgTx
};

} // namespace CommuIF

// Abstract transport driver: three priority queues and a polling queue, one packet in flight,
// answer time-outs on a 10 ms tick that counts from each write and runs only while a packet
// waits or the link resyncs (an answer within a tick costs no wake-up of its own), and
// a load report once a second. Every packet that enters a queue is reported exactly once through
// signal_FbkDataFrame.
// - A packet is taken up for the link by one exchange on its stage (PkgQueued→PkgTaken) just
//   before its bytes are written; its sender withdraws it by the other (PkgQueued→PkgWithdrawn).
//   A withdrawn packet, or one whose work ended, is reported unsent and never written.
// - An answer is awaited for the link's answer time (answerTimeMs: four times the longest of the
//   recent answers, at least answerTimeFloorMs), or the packet's own limit when shorter or when
//   it carries its own (ownWait). A packet whose answer times out leaves the link usable: the
//   next packet waits until the late answer came or a short grace passed, and for a while longer
//   the link drops whatever the device still holds before each write. A late answer that comes
//   is handed on (signal_LateAnswer); an answer that may be such a late one of an earlier write
//   of the same shape is reported ambiguous.
// - An end frame (`ahead`) goes in front of every other queued packet. Polling packets
//   (`periodic`) go only when no other packet waits, and one in flight whose answer is overdue
//   is given up as soon as another packet waits.
// - While the device stops (serveEndFirst), a packet whose answer is overdue does not hold the
//   link: it is given up and the next goes at once, without the resync wait. A packet of work
//   that has ended is overdue once the drive's recent answers say its answer should have come
//   (endedWorkWaitMs), not only after the answer time: nothing acts on its answer, and the
//   end frames wait behind it. Its late answer is still known and dropped.
class BaseCommuDriver : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultQueueExpiryMs = 10000;

    BaseCommuDriver(const QUuid &uuid, const CommuIF::S_DriverConfig &config, QObject *parent = nullptr);
    ~BaseCommuDriver() override;

    void addPkg(const CommuIF::S_CommuPkgTx &pkg);
    QUuid getUuid() const { return uuid; }
    quint8 getAddress() const { return address; }
    QString getDriverName() const { return name; }
    void setEnable(bool on);

    // How long a packet may wait unsent before the driver gives up on the link.
    void setQueueExpiryMs(int ms) { queueExpiryMs = ms; }
    int queuedCount() const { return queue0.size() + queue1.size() + queue2.size() + queueP.size(); }
    bool hasPacketInFlight() const { return inFlight != nullptr; }

    // The device's stop begins (on) or is over; see the class comment. Driver's thread.
    void serveEndFirst(bool on);
    // The link's answer time (ms): four times the longest of the drive's last answers, at least
    // answerTimeFloorMs(). A packet whose answer takes longer is unanswered (unless ownWait);
    // while the device stops, and for a polling packet that another waits behind, it is overdue.
    int answerTimeMs() const;
    // The least answer time of every link: room for a drive that is busy and a host that is
    // loaded. Tests with many lost answers may lower it (any thread).
    static int answerTimeFloorMs();
    static void setAnswerTimeFloorMs(int ms);
    static constexpr int kAnswerTimeFloorMs = 500;
    // The answer time a link gets from its longest recent answer (ms).
    static int answerTimeFor(int longestRecentMs);
    // While the device stops, how long a packet of ended work (its `ownerEnded` set) holds the
    // link: twice the drive's longest recent answer, at least kEndedWorkWaitFloorMs (a few of
    // the wait check's ticks), at most the answer time. Given up sooner, its answer could only
    // make the next answer ambiguous, which a read-back settles.
    int endedWorkWaitMs() const;
    static constexpr int kEndedWorkWaitFloorMs = 100;

    // Longest answer the link can carry in one piece; 0 when it has no such limit.
    virtual int maxAnswerBytes() const { return 0; }
    // Where the device sits on its bus, a text that sorts by position; empty where not known.
    virtual QString busPosition() const { return QString(); }

    // A link closed on the user's request stays closed until it is opened on request again:
    // the factory's scan neither replaces nor reopens it.
    void setHeldClosed(bool held);
    bool isHeldClosed();

public slots:
    virtual bool OpenDevice() = 0;
    virtual void CloseDevice() = 0;
    virtual bool isOpen() = 0;
    virtual bool isAvailable() = 0;
    // Sends one packet; returns true only when the bytes left the host. Answer bytes are
    // accepted only for a packet that was really written.
    virtual bool dataWrite(const QByteArray &bytes) = 0;
    virtual void slot_timeout();

protected:
    // The grace after a time-out is over (or its late answer came): the link must take the
    // next request; the derived driver drops what the device still holds first.
    virtual void answerTimedOut() {}
    // A timed-out packet's late answer may still come: drop what the device holds before a write.
    bool lateAnswerMayCome() const { return lateUntilMs >= 0 && nowMs() < lateUntilMs; }

signals:
    void signal_FbkDataFrame(void *id, CommuIF::S_CommuPkgRx rxPkg);
    // The answer of a packet reported unanswered before came after all (`id` as reported then).
    void signal_LateAnswer(void *id, CommuIF::S_CommuPkgRx rxPkg);
    void signal_Bandwidth(S_BandWidth bandWidth);

protected:
    // Hands bytes from the link to the packet in flight. Bytes are taken only by a packet that
    // was really written and only when they belong to it (MemobusAnswerBelongs); anything else
    // is dropped and the packet keeps waiting for its answer. True when the bytes were taken.
    bool answerReceived(const QByteArray &bytes);
    // A written packet waits for its answer.
    bool awaitingAnswer() const { return inFlight && inFlight->written; }
    // Whether bytes can be the answer of the packet in flight; logs those that cannot.
    bool answerBelongs(const QByteArray &bytes) const;
    void disposePkgList();
    void flushPkgList();
    bool isEnabled();
    qint64 nowMs() const { return clock.elapsed(); }
    // The serial of the packet whose bytes dataWrite is writing now (0: none); a simulated link
    // logs it beside the request.
    quint64 sendingSerial() const { return m_sendingSerial; }

    QMutex mutex;
    bool enable = false;
    bool heldClosed = false;
    quint8 address = 1;
    QString name;
    QUuid uuid;
    CommuIF::S_DriverConfig config;
    // The wait check, every tickMs from a write while a packet waits or the link resyncs.
    QTimer *timer = nullptr;
    // The load report, once a second.
    QTimer *loadTimer = nullptr;
    int tickMs = 10;
    int busyMs = 0;
    S_BandWidth bandWidth;
    CommuIF::S_CommuPkg *inFlight = nullptr;
    QList<CommuIF::S_CommuPkg *> queue0;
    QList<CommuIF::S_CommuPkg *> queue1;
    QList<CommuIF::S_CommuPkg *> queue2;
    QList<CommuIF::S_CommuPkg *> queueP; // polling packets

private:
    void report(CommuIF::S_CommuPkg *pkg);
    // Reports the queued packets whose senders withdrew them, without sending them.
    void dropWithdrawn();
    // Takes up the next packet for the link and writes it; packets withdrawn meanwhile are
    // reported unsent on the way. False when nothing was left to send.
    bool sendNext();
    // Reports a queued packet unsent (withdrawn, its work ended, or flushed); `status` 1 reads
    // as no answer, 0 (a flush) as an empty answer.
    void reportUnsent(CommuIF::S_CommuPkg *pkg, int status = 1);
    // The wait a packet in flight gets for its answer now.
    qint64 waitFor(const CommuIF::S_CommuPkg *pkg) const;
    bool othersWaiting() const { return !queue0.isEmpty() || !queue1.isEmpty() || !queue2.isEmpty(); }
    // A packet was queued behind one whose answer is overdue (a poll, or any packet while the
    // device stops): that one is given up.
    void giveUpOverdue();
    int longestRecentAnswerMs() const;
    // A timed-out packet's answer came after all: handed on once (signal_LateAnswer).
    void handOnLate(const QByteArray &bytes);
    // Runs the wait check while a packet waits or the link resyncs, and only then.
    void watchWait();
    void reportLoad();
    void startResync(const CommuIF::S_CommuPkg *timedOut);
    void endResync();
    quint16 elapsedSince(qint64 stamp) const;

    QElapsedTimer clock;
    int queueExpiryMs = DefaultQueueExpiryMs;
    bool disposing = false;
    // After a time-out: nothing is sent before resyncUntilMs, and until lateUntilMs bytes shaped
    // like the answer of lateTx are that packet's late answer (ms of `clock`; -1: none).
    qint64 resyncUntilMs = -1;
    qint64 lateUntilMs = -1;
    QByteArray lateTx;
    int lateAnswerLength = 0;
    void *lateId = nullptr; // the timed-out packet's id while its late answer may come
    quint64 lateSerial = 0;
    quint64 m_sendingSerial = 0;
    // serveEndFirst is on.
    bool endFirst = false;
    // The answer times (ms) of the last answered packets, a ring.
    static constexpr int kRecentAnswers = 8;
    quint16 recentAnswerMs[kRecentAnswers] = {};
    int recentAnswerNext = 0;
};
