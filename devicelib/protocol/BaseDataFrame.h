#pragma once

#include "devicelib/records/CommuPackets.h"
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
    // already, it is never sent and reports itself unanswered. Any thread.
    void withdraw() { m_withdrawn->store(true); }
    // Whether the driver wrote the frame's bytes to the link (a withdrawn or refused frame never
    // was). Any thread.
    bool wasSent() const { return m_sent->load(); }

    // The promise's future may be taken once; later calls hand out the same shared future.
    std::shared_future<S_RegResult> future();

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
    std::shared_ptr<std::atomic_bool> m_withdrawn = std::make_shared<std::atomic_bool>(false);
    std::shared_ptr<std::atomic_bool> m_sent = std::make_shared<std::atomic_bool>(false);
};

void appendBE(QByteArray &out, quint32 value, int bytes);
