#pragma once

#include "devicelib/master/AnswerRoute.h"
#include "devicelib/records/CommuPackets.h"
#include "devicelib/records/DriverMsg.h"
#include "devicelib/master/RegTaskFuture.h"
#include "devicelib/records/S_BandWidth.h"
#include "devicelib/records/S_RegResult.h"
#include "devicelib/records/S_ServoBaseInfo.h"
#include "devicelib/protocol/VirtualAddrCell.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class BaseCommuDriver;
class BaseDriverFactory;
class RequestChain;
class WaitedRequest;
class QThread;
class QTimer;

// The process-wide gateway between the rest of the program and the drives. Its frame and
// driver work runs in "DriverMaster Thread"; the public calls hop into that thread only to
// queue a frame and return the future at once.
class DriverMaster : public QObject
{
    Q_OBJECT
public:
    using FactoryCreator = std::function<BaseDriverFactory *(QObject *parent)>;

    // Driver factories are created from this table when the master is constructed,
    // one per communication type key.
    static void registerFactoryType(int key, const FactoryCreator &creator);
    static void unregisterFactoryType(int key);

    static QPointer<DriverMaster> getInstance();
    ~DriverMaster() override;

    DriverMsg OperateDevice(QUuid uuid, DriverOperate operate);
    // The request calls; `route` names who applies the answers to a register model (a node
    // for its own requests), besides the future and signal_RegResult.
    QSharedPointer<RegTaskFuture> ReadConRegister42(QUuid uuid, VirtualAddrCell addr, uint8_t dataLen, uint16_t dataNum,
                                                    CommuIF::E_DFPriority priority, uint16_t maxWaiteTime,
                                                    const AnswerRoute &route = AnswerRoute());
    QSharedPointer<RegTaskFuture> ReadRegisterInv42(QUuid uuid, QList<VirtualAddrCell> addrList, uint32_t dataLen,
                                                    CommuIF::E_DFPriority priority, uint16_t maxWaiteTime,
                                                    const AnswerRoute &route = AnswerRoute());
    QSharedPointer<RegTaskFuture> WriteConRegister42(QUuid uuid, VirtualAddrCell addr, uint8_t dataLen,
                                                     QList<uint32_t> valueList, CommuIF::E_DFPriority priority,
                                                     uint16_t maxWaiteTime, const AnswerRoute &route = AnswerRoute());
    QSharedPointer<RegTaskFuture> WriteInvRegister42(QUuid uuid, QList<VirtualAddrCell> paraIndexList, uint8_t dataLen,
                                                     QList<uint32_t> valueList, CommuIF::E_DFPriority priority,
                                                     uint16_t maxWaiteTime, const AnswerRoute &route = AnswerRoute());
    QSharedPointer<RegTaskFuture> SentModbusFuture(QUuid uuid, uint8_t mainFunCode, uint16_t subFunCode,
                                                   QList<uint8_t> data, CommuIF::E_DFPriority priority,
                                                   uint16_t maxWaiteTime, const AnswerRoute &route = AnswerRoute());

    // The waited form of a request call: `call` (one of the i* calls) runs in the master's
    // thread without holding the caller, which then waits on the request once, for the
    // answer or the refusal. A request whose caller gave up before it ran is never sent.
    // With `chain` it is taken up only in its turn in that run (see RequestChain), and
    // `proceed` says whether the run goes on after its answer.
    std::shared_ptr<WaitedRequest> postWaited(const char *name, std::function<QSharedPointer<RegTaskFuture>()> call,
                                              const std::shared_ptr<RequestChain> &chain = nullptr,
                                              std::function<bool(const S_RegResult &)> proceed = nullptr);
    // Several waited requests in one hop, taken up in the given order: a list call's groups
    // cost the master's thread one wake-up, not one each. Each caller waits on its request
    // as with postWaited; those the master never takes up settle as refused.
    struct WaitedCall
    {
        std::shared_ptr<WaitedRequest> request;
        std::function<QSharedPointer<RegTaskFuture>()> call;
    };
    void postWaited(const char *name, std::vector<WaitedCall> calls);
    // Runs `calls` (i* calls whose futures nobody keeps) in the master's thread without
    // holding the caller: a list of unwaited requests costs one thread hop, not one per frame.
    // Requests posted from one thread are queued in the order they were posted. False (with
    // a log line) when the master's thread does not run.
    bool postUnwaited(const char *name, std::function<void()> calls);

    // Receivers named in answer routes; answers reach only registered ones. Any thread; a
    // receiver removes itself before it goes away.
    static void addAnswerReceiver(IAnswerReceiver *receiver);
    static void removeAnswerReceiver(IAnswerReceiver *receiver);

    // The stop of the drive behind `uuid` begins (on) or is over: its link serves the end first
    // (BaseCommuDriver::serveEndFirst). Any thread; does not wait.
    void serveEndFirst(QUuid uuid, bool on);

    // Waits for the drive's answer; never call it from the master's own thread.
    S_ServoBaseInfo ReadServoBaseInfoBlock(QUuid uuid);
    void CloseAllDevice();


    Q_INVOKABLE DriverMsg iOperateDevice(QUuid uuid, DriverOperate operate);
    Q_INVOKABLE QSharedPointer<RegTaskFuture> iReadConRegister42(QUuid uuid, VirtualAddrCell addr, uint8_t dataLen,
                                                                 uint16_t dataNum,
                                                                 CommuIF::E_DFPriority priority = CommuIF::DFPriority_Normal,
                                                                 uint16_t maxWaiteTime = 50,
                                                                const AnswerRoute &route = AnswerRoute());
    Q_INVOKABLE QSharedPointer<RegTaskFuture> iReadRegisterInv42(QUuid uuid, QList<VirtualAddrCell> addrList,
                                                                 uint32_t dataLen,
                                                                 CommuIF::E_DFPriority priority = CommuIF::DFPriority_Normal,
                                                                 uint16_t maxWaiteTime = 50,
                                                                const AnswerRoute &route = AnswerRoute());
    Q_INVOKABLE QSharedPointer<RegTaskFuture> iWriteConRegister42(QUuid uuid, VirtualAddrCell addr, uint8_t dataLen,
                                                                  QList<uint32_t> valueList,
                                                                  CommuIF::E_DFPriority priority = CommuIF::DFPriority_Normal,
                                                                  uint16_t maxWaiteTime = 50,
                                                                const AnswerRoute &route = AnswerRoute());
    Q_INVOKABLE QSharedPointer<RegTaskFuture> iWriteInvRegister42(QUuid uuid, QList<VirtualAddrCell> paraIndexList,
                                                                  uint8_t dataLen, QList<uint32_t> valueList,
                                                                  CommuIF::E_DFPriority priority = CommuIF::DFPriority_Normal,
                                                                  uint16_t maxWaiteTime = 50,
                                                                const AnswerRoute &route = AnswerRoute());
    Q_INVOKABLE QSharedPointer<RegTaskFuture> iSentModbusFuture(QUuid uuid, uint8_t mainFunCode, uint16_t subFunCode,
                                                                QList<uint8_t> data,
                                                                CommuIF::E_DFPriority priority = CommuIF::DFPriority_Normal,
                                                                uint16_t maxWaiteTime = 50,
                                                                const AnswerRoute &route = AnswerRoute());
    Q_INVOKABLE QList<QUuid> iGetAvailableDevice();
    // Frames queued and not yet dropped by the clean-up.
    Q_INVOKABLE int iPendingFrameCount() const { return pending.size(); }

signals:
    void signal_availableDriverChanged(QList<QUuid> newIDList, QList<QUuid> rmIDList);
    void signal_BandWidth(QUuid uuid, S_BandWidth bandWidth);
    void signal_RegResult(QUuid uuid, S_RegResult rs);

public slots:
    void slot_timeout();
    void slot_availableDriverChanged(QList<QUuid> newIDList, QList<QUuid> rmIDList);
    void slot_FbkDataFrame(void *id, CommuIF::S_CommuPkgRx rxPkg);
    // A timed-out frame's answer came after all: kept on the frame (BaseDataFrame::answerLate).
    void slot_LateAnswer(void *id, CommuIF::S_CommuPkgRx rxPkg);
    void slot_Bandwidth(S_BandWidth bandWidth);

private:
    DriverMaster();
    BaseCommuDriver *findDriver(const QUuid &uuid) const;
    QHash<QUuid, BaseCommuDriver *> getAllDrivers() const;
    // Encodes and queues a frame; null (with a log line) when its answer could not reach
    // the host in one piece.
    // Runs a waited request's call unless its caller gave up; the frame left waiting for its
    // answer, null when there is none (given up, refused or answered at once).
    DataFramePtr takeUp(const std::shared_ptr<WaitedRequest> &request,
                        const std::function<QSharedPointer<RegTaskFuture>()> &call,
                        const std::shared_ptr<RequestChain> &chain);
    // Takes up the waiting requests of `chain` whose turn it is (master's thread).
    void advanceChain(const std::shared_ptr<RequestChain> &chain);
    // The answer of the chained request on the link is in: the run goes on or ends.
    void chainAnswered(const std::shared_ptr<RequestChain> &chain, const S_RegResult &rs);
    QSharedPointer<RegTaskFuture> queueFrame(BaseCommuDriver *driver, const DataFramePtr &frame, const char *method,
                                             const AnswerRoute &route);
    // Holds the answer for its receiver (see heldAnswers).
    void deliverAnswer(BaseDataFrame *frame, const QUuid &uuid, const S_RegResult &rs);
    // Hands the held answers to their receivers, each receiver's in one call.
    void handOverHeld();
    // Drops answered frames no future holds any more.
    void dropAnsweredFrames();
    bool canInvoke() const;
    // Runs fn in the master's thread and hands its result back, blocking the caller until
    // then; false when that is impossible (called from the master's own thread).
    template <class R, class F>
    bool callInMasterThread(F &&fn, R &result);
    // Queues a frame through fn in the master's thread; logs and returns null when impossible.
    template <class F>
    QSharedPointer<RegTaskFuture> queueInMasterThread(const char *name, F &&fn);
    // Runs fn in the master's thread and returns when it is done.
    void runInMasterThread(const std::function<void()> &fn);
    void closeAllDrivers();
    void teardown(QThread *target);

    QList<DataFramePtr> pending;
    int pendingAfterCleanup = 0;
    // How long the recent waited requests took from their queueing to their answer (a moving
    // mean, ns; -1 before the first): when it is shorter than a caller's wake-up, the caller is
    // woken as its request is queued (see WaitedRequest). Master's thread.
    QElapsedTimer clock;
    qint64 waitedAnswerNs = -1;
    QSharedPointer<QThread> masterThread;
    QTimer *cleanupTimer = nullptr;
    // Answers for receivers, held while the link that carried them has more frames queued: a
    // burst of frames wakes a receiver's thread once, not once per frame. Handed over once the
    // link has nothing more queued, or kHoldAnswersMs after the first was held.
    struct HeldAnswer
    {
        IAnswerReceiver *receiver = nullptr;
        IAnswerReceiver::Arrived arrived;
    };
    static constexpr int kHoldAnswersMs = 40;
    std::vector<HeldAnswer> heldAnswers;
    QTimer *holdTimer = nullptr;
    QHash<int, QPointer<BaseDriverFactory>> factories;
};

// Text of register words: high byte then low byte of each word, zero bytes skipped.
QString RegWordsToText(const quint16 *words, int count);
