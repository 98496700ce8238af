#pragma once

#include "devicelib/records/CommuPackets.h"
#include "devicelib/records/RequestOutcome.h"
#include "devicelib/records/S_RegResult.h"

#include <QObject>
#include <QTime>

#include <atomic>
#include <future>
#include <memory>

class IAnswerReceiver;
class RequestChain;
class WaitedRequest;

// Common part of every MEMOBUS frame: created, encoded and decoded in the master's thread;
// the promise hands the decoded result to whichever thread waits on the future.
class BaseDataFrame : public QObject, public std::enable_shared_from_this<BaseDataFrame>
{
    Q_OBJECT
public:
    enum E_FrameType { DFMemobusType = 0, DFReadCon42Type = 1, DFWriteCon42Type = 2, DFReadInv42Type = 3, DFWriteInv42Type = 4 };

    BaseDataFrame(int frameType, quint8 slave, int priority, quint16 maxWaitTime);

    int frameType = 0;
    int priority = 1;
    quint16 maxWaitTime = 10000;
    quint8 slave = 1;
    QTime rxTime;
    quint16 queueWaitMs = 0;
    quint16 answerMs = 0;
    int errorCode = 0;

    std::promise<S_RegResult> promise;
    std::atomic_bool answered{false};
    // Queued as an end frame (ahead of the rest); set before the frame is queued.
    bool endFrame = false;

    // Who applies the answer to a register model, set before the frame is queued: the
    // receiver in its thread, or the waiting caller (ApplyByCaller) until it hands the frame
    // over (ApplyOpen). Whoever claims it first applies it, once.
    enum ApplyState { ApplyOpen = 0, ApplyByCaller = 1, ApplyDone = 2 };
    IAnswerReceiver *answerReceiver = nullptr;
    std::atomic_int applyState{ApplyOpen};
    bool claimApply(int expected) { return applyState.compare_exchange_strong(expected, ApplyDone); }
    // The waiting caller's request, settled when the answer is there ("DriverMaster Thread" only).
    std::shared_ptr<WaitedRequest> waiter;
    // The run this frame's request belongs to, told of its answer ("DriverMaster Thread" only).
    std::shared_ptr<RequestChain> chain;
    // When the waiting caller's request queued it, in ns of the master's clock ("DriverMaster
    // Thread" only).
    qint64 waitedSince = -1;

    // Whoever waits on the frame gives it up: unless the driver has taken it up for sending
    // already, it is never sent and reports itself unanswered. True when the frame never
    // reaches the drive (withdrawn now or before); false when it is on the link or answered.
    // Any thread.
    bool withdraw();
    // The driver took the frame up for the link (it may have reached the drive). Any thread.
    bool wasTaken() const { return m_marks->stage.load() == CommuIF::PkgTaken; }
    // Withdrawn before the driver took it up: it never reaches the drive. Any thread.
    bool wasWithdrawn() const { return m_marks->stage.load() == CommuIF::PkgWithdrawn; }
    // Whether the driver wrote the frame's bytes to the link (a withdrawn or refused frame never
    // was). Any thread.
    bool wasSent() const { return m_marks->sent.load(); }
    // When the driver took the frame up to write it on the link (the steady clock's time in ns);
    // -1 while it waits unsent. Any thread.
    qint64 sentAtNs() const { return m_marks->sentAt.load(); }

    // The promise's future may be taken once; later calls hand out the same shared future.
    std::shared_future<S_RegResult> future();

    // A number of its own, counted up over the process, for logs and the frame ledger.
    const quint64 serial;
    // What became of the request (see RequestOutcome): Pending until the driver reported the
    // packet; Unknown may still turn Answered when a good answer comes late. Any thread.
    RequestOutcome outcome() const { return RequestOutcome(m_outcome.load()); }
    // The driver reported the packet with `rs` ("DriverMaster Thread"): sets the outcome.
    void settleOutcome(const S_RegResult &rs, bool unsent, bool ambiguous);
    // A good answer of this frame came after it had timed out ("DriverMaster Thread"): the drive
    // did it. Its result is kept (lateResult) and the outcome turns Answered.
    void answerLate(const S_RegResult &rs);
    bool answeredLate() const { return m_late.load(); }
    // The late answer's result; valid once answeredLate(). Any thread.
    S_RegResult lateResult() const;

public slots:
    virtual CommuIF::S_CommuPkgTx encodeFrame() = 0;
    virtual S_RegResult decodeFrame(const CommuIF::S_CommuPkgRx &rxPkg) = 0;

signals:
    void signal_DataFrameReceived(S_RegResult rs);

protected:
    // Header of a function-0x42 request with room reserved for `bodyBytes` and the CRC.
    QByteArray header42(quint8 subFunction, quint8 dataLen, quint16 count, int bodyBytes) const;
    // `answerLength`: length of the normal answer of a register frame, 0 for a generic frame.
    CommuIF::S_CommuPkgTx makePacket(QByteArray &bytes, int answerLength = 0);
    // Status, length, CRC and exception checks shared by every kind; fills the common fields.
    S_RegResult checkAnswer(const CommuIF::S_CommuPkgRx &rxPkg);
    S_RegResult finish(S_RegResult &rs);
    // Length rule of a function-0x42 answer after an accepted check; reads also unpack their values.
    void checkLength42(S_RegResult &rs, const QByteArray &answer, quint8 subFunction, int count, quint8 dataLen) const;

private:
    std::shared_future<S_RegResult> m_future;
    bool m_futureTaken = false;
    // What the frame's sender and the driver tell each other about its packet: one allocation,
    // handed to the packet as aliasing pointers.
    struct Marks
    {
        std::atomic_int stage{CommuIF::PkgQueued};
        std::atomic_bool sent{false};
        std::atomic<qint64> sentAt{-1};
    };
    const std::shared_ptr<Marks> m_marks = std::make_shared<Marks>();
    std::atomic_int m_outcome{int(RequestOutcome::Pending)};
    std::atomic_bool m_late{false};
    S_RegResult m_lateResult; // written once before m_late is set
};

void appendBE(QByteArray &out, quint32 value, int bytes);
