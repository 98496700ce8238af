#pragma once

#include "devicelib/master/AnswerRoute.h"
#include "devicelib/records/CommuPackets.h"
#include "devicelib/records/CommuState.h"
#include "devicelib/master/RegTaskFuture.h"
#include "devicelib/records/S_BandWidth.h"
#include "devicelib/records/S_RegResult.h"
#include "devicelib/records/S_ServoBaseInfo.h"
#include "devicelib/registers/ServoModel.h"
#include "devicelib/protocol/VirtualAddrCell.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSharedPointer>
#include <QUuid>
#include <QVarLengthArray>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class DriverMaster;
class RegisterCell;
class RequestChain;
class WaitedRequest;
class ZKServoNode;
struct S_TraceOriData;
struct S_TraceSetting;

// The register gateway of one drive node: register calls (CommuNode.cpp), the link state with
// the drive's identification (CommuNodeLink.cpp), and access to the drive's trace buffer
// (CommuNodeTrace.cpp). Lives in its node's "commuNodeThread"; register calls run in the
// caller's thread. The answers of the node's own requests reach its register model once:
// in the caller's thread for the waiting calls, which apply the answers they waited for
// themselves (no hop through another thread), else through slot_S_RegResult in the node's thread.
class CommuNode : public QObject, public IAnswerReceiver
{
    Q_OBJECT
public:
    using Priority = CommuIF::E_DFPriority;

    explicit CommuNode(ZKServoNode *node);
    ~CommuNode() override;

    // Forwarded to the communication master under the bound driver's id.
    QSharedPointer<RegTaskFuture> ReadConRegister42(VirtualAddrCell addr, uint8_t dataLen, uint16_t dataNum,
                                                    Priority prio, uint16_t maxWaiteTime);
    QSharedPointer<RegTaskFuture> ReadRegisterInv42(QList<VirtualAddrCell> addrList, uint32_t dataLen,
                                                    Priority prio, uint16_t maxWaiteTime);
    QSharedPointer<RegTaskFuture> WriteConRegister42(VirtualAddrCell addr, uint8_t dataLen, QList<uint32_t> values,
                                                     Priority prio, uint16_t maxWaiteTime);
    QSharedPointer<RegTaskFuture> SentModbusFuture(uint8_t mainFunCode, uint16_t subFunCode, QList<uint8_t> data,
                                                   Priority prio, uint16_t maxWaiteTime);

    // Register calls; the Block forms wait for the answers.
    bool ReadRegisterCell(RegisterCell *cell, Priority prio, uint16_t maxWaiteTime);
    bool ReadOneParam(uint8_t axis, int area, uint index, Priority prio, uint16_t maxWaiteTime);
    void ReadParamList(QList<VirtualAddrCell> addrList);
    // The same listed reads with the caller's priority and answer time.
    void ReadParamList(const QList<VirtualAddrCell> &addrList, Priority prio, uint16_t maxWaiteTime);
    // One frame per register, as ReadOneParam sends it, for each register of the list; the
    // whole list goes to the master's thread in one hop and nothing waits for the answers.
    // Registers the model lacks are skipped.
    void ReadEachParam(const QList<VirtualAddrCell> &addrList, Priority prio, uint16_t maxWaiteTime);
    QSharedPointer<RegTaskFuture> ReadRegCellList(QList<RegisterCell *> cells, bool eeprom, Priority prio,
                                                  uint16_t maxWaiteTime);
    bool ReadRegCellListBlock(QList<RegisterCell *> cells, bool eeprom, Priority prio, uint16_t maxWaiteTime);
    bool ReadOneParamBlock(VirtualAddrCell addr, int *out, Priority prio, uint16_t maxWaiteTime);
    bool ReadOneParmBlock(QList<uint32_t> &out, VirtualAddrCell addr, uint8_t dataLen, uint16_t dataNum,
                          Priority prio, uint16_t maxWaiteTime);
    bool WriteOneParam(uint8_t axis, int area, uint index, uint32_t value, bool eeprom, int flag, Priority prio,
                       uint16_t maxWaiteTime);
    bool WriteOneParamBlock(VirtualAddrCell addr, int value, Priority prio, uint16_t maxWaiteTime);
    bool WriteOneParmBlock(VirtualAddrCell addr, QList<uint32_t> values, uint8_t dataLen, Priority prio,
                           uint16_t maxWaiteTime);
    QSharedPointer<RegTaskFuture> WriteRegCellList(QList<QPair<RegisterCell *, uint32_t>> cells, bool eeprom,
                                                   Priority prio, uint16_t maxWaiteTime);
    bool WriteRegCellListBlock(QList<QPair<RegisterCell *, uint32_t>> cells, bool eeprom, Priority prio,
                               uint16_t maxWaiteTime);
    QList<uint8_t> SentMemobusBlock(uint8_t mainFunCode, uint16_t subFunCode, QList<uint8_t> data, Priority prio,
                                    uint16_t maxWaiteTime);
    // SentMemobusBlock in two steps, so that a caller can work on one answer while the next
    // request is on the link or waits behind the one there (the link still carries one request
    // at a time). The wait for the answer starts when it is taken. A posted block is taken
    // once; dropped untaken, its request is never sent unless the master already took it up,
    // and its answer is then dropped. With `chain`, the block is taken up only in its turn in
    // that run and `proceed` says whether the run goes on after its answer: a block posted
    // behind a refused or stopped one never reaches the drive. Posting and taking: any thread.
    class PostedBlock
    {
    public:
        PostedBlock() = default;
        PostedBlock(PostedBlock &&other) noexcept;
        PostedBlock &operator=(PostedBlock &&other) noexcept;
        PostedBlock(const PostedBlock &) = delete;
        PostedBlock &operator=(const PostedBlock &) = delete;
        ~PostedBlock();

    private:
        friend class CommuNode;
        void abandon();
        std::shared_ptr<WaitedRequest> request;
        QUuid own;
        uint16_t maxWaiteTime = 0;
    };
    PostedBlock postMemobusBlock(uint8_t mainFunCode, uint16_t subFunCode, QList<uint8_t> data, Priority prio,
                                 uint16_t maxWaiteTime, const std::shared_ptr<RequestChain> &chain = nullptr,
                                 std::function<bool(const S_RegResult &)> proceed = nullptr);
    // The posted block's answer (empty on a failure or a refusal); any thread, once.
    QList<uint8_t> takeMemobusBlock(PostedBlock &posted);
    // WriteRegCellListBlock in two steps, so that writes posted one behind the other reach the
    // link without a wait between them (the stop phase's end writes: command 0 of every axis,
    // then mode 0). Taking waits until `deadline` (within the wait limit) and answers whether
    // every register was written; `confirmed` gets the registers whose write the drive
    // answered without error. A posted list dropped untaken is never sent unless the driver
    // already took it up. Any thread, taken once.
    class PostedWrites
    {
    public:
        PostedWrites() = default;
        PostedWrites(PostedWrites &&other) noexcept = default;
        PostedWrites &operator=(PostedWrites &&other) noexcept;
        PostedWrites(const PostedWrites &) = delete;
        PostedWrites &operator=(const PostedWrites &) = delete;
        ~PostedWrites();

    private:
        friend class CommuNode;
        void abandon();
        QList<std::shared_ptr<WaitedRequest>> requests;
        QSharedPointer<RegTaskFuture> refusals;
        QUuid own;
        bool allSent = false;
    };
    PostedWrites postWriteList(const QList<QPair<RegisterCell *, uint32_t>> &cells, bool eeprom, Priority prio,
                               uint16_t maxWaiteTime);
    // `refused`, when given, gets the registers whose write the drive refused (an exception).
    bool takeWriteList(PostedWrites &posted, QDeadlineTimer deadline, QList<VirtualAddrCell> *confirmed = nullptr,
                       QList<VirtualAddrCell> *refused = nullptr);
    RegisterCell *getRegisterCell(uint8_t axis, int area, uint index) const;

    // One step of an end (command 0, mode 0, ...): registers and the value each gets.
    using EndStep = QList<QPair<RegisterCell *, quint32>>;
    // How long an end is tried when its caller sets no bound of its own (ms), on a drive that
    // answers at once.
    static constexpr int kEndBoundMs = 2000;
    // The bound of an end of `steps` steps on this link (ms): kEndBoundMs, or what the link
    // needs where it is slower: every step's answer one behind the other, one of them lost (its
    // answer time and the link's pause after it) and its retry (a read-back and the write
    // again), each answer counted twice the drive's recent longest for a loaded host, and
    // `pauseMs` between steps where the drive needs one. A drive answering every frame in 200 ms
    // gets 4.2 s for four steps. Every end uses it.
    int endBoundMs(int steps, int pauseMs = 0) const;
    QDeadlineTimer endBound(int steps, int pauseMs = 0) const
    {
        return QDeadlineTimer(endBoundMs(steps, pauseMs), Qt::PreciseTimer);
    }
    // Writes the steps in order as end frames (in front of whatever else waits for the link,
    // from whatever thread this runs in), each try given one answer time. A write the drive
    // did not confirm by its answer is read back: a register that holds its value is confirmed
    // by that, the others are written again, until everything is confirmed or `bound` passed.
    // `confirmed` gets, step by step, the registers confirmed. True when all were. Any thread
    // but the node's own.
    // `pauseMs` between steps where the drive needs one (slept by `sleep` when given).
    using Sleep = std::function<void(int ms)>;
    // `refused`, when given, tells whether the drive refused a write (it is not tried again).
    bool endWrites(const QList<EndStep> &steps, QDeadlineTimer bound,
                   QList<QList<VirtualAddrCell>> *confirmed = nullptr, int pauseMs = 0, const Sleep &sleep = {},
                   bool *refused = nullptr);
    // endWrites for the operation registers of one axis (index, value), step by step.
    bool endOpWrites(uint8_t axis, const QList<QList<QPair<int, quint32>>> &steps, QDeadlineTimer bound,
                     int pauseMs = 0, const Sleep &sleep = {});
    // What the drive holds in the registers, read in one go: the values when the read was
    // answered, else empty (the state is not known). Any thread but the node's own.
    QList<quint32> readBack(const QList<RegisterCell *> &cells, QDeadlineTimer deadline);
    // How a write that changes what the drive does ended, as the drive tells it.
    enum class WriteOutcome { Taken, Refused, NotTaken, Unknown };
    // Settles a waited write of `written` that did not succeed, called right after it on the
    // same thread: Refused when the drive answered it with an error or a running transfer kept it
    // from the drive (runningTransfer). Without an answer the drive
    // may have taken it, so the registers are read back (one answer time): Taken when they hold
    // the values (compared as words: a signed register reads back sign-extended), NotTaken when
    // not, Unknown when the read-back went unanswered too or a register is missing. Any thread
    // but the node's own.
    WriteOutcome settleWrite(const QList<QPair<RegisterCell *, quint32>> &written);

    // The drive node that owns this link (the one it was built for).
    ZKServoNode *getServoNode() const { return node; }

    // Link state and identification.
    void bindDevice(QUuid uuid, S_ServoBaseInfo info);
    // Whether a drive was ever bound to this node (its identity then stays its own).
    bool hasHadDrive() const { return hadDrive.load(); }
    // The bound drive's id without waiting for a running identification.
    QUuid boundUuid() const;
    // Opening a link that is not online also identifies again what lost answers left behind:
    // this node's drive when its identification failed, and drives present whose identity was
    // never read (both in the drive objects' thread).
    bool switchDeviceCommuBlock(bool open);
    void setCommuState(int state);
    int getCommuState() const;
    QUuid getUuid() const;
    // Where the bound drive sits on its bus (UsbId::positionText); empty where the link gives
    // no place. Asks the communication master's thread and waits for it.
    QString busPosition() const;
    S_ServoBaseInfo getServoBaseInfo() const;
    bool readServoInfo();
    bool rebootBlock(bool waitBoot);
    void reflashBaseInfo();
    void setBandWidth(S_BandWidth bandwidth);
    S_BandWidth getBandWidth() const;
    // How long rebootBlock waits for the drive to go away and to come back (ms).
    void setRebootWaitLimits(int disconnectMs, int reconnectMs);

    // While a limit is set, every waited call of this node waits at most until it, also one
    // that was already waiting when the limit came: the stop phase of a project close bounds its
    // end writes, and the run steps it waits for, this way. The limit also marks the link as
    // stopping: its coming online is announced only once the limit is cleared and the link is
    // still online (the phase closes it first, so nothing starts on it meanwhile). Any thread.
    void limitWaits(QDeadlineTimer until);
    void clearWaitLimit();
    bool waitsLimited() const { return waitLimitMs.load() >= 0; }
    // Since limitWaits, frames of waited calls that went to the drive and got no good answer
    // in time (a refused answer counts too): an end write the drive never confirmed. Any thread.
    // lateLimitedWaits: those of them the drive answered well since, after their wait ended.
    // `sinceLimit`: only frames sent after the limit was set (not an answer lost before it).
    // `endOnly`: only end frames (queued ahead of the rest), the stop's own writes.
    int failedLimitedWaits(bool sinceLimit = false, bool endOnly = false) const;
    int lateLimitedWaits(bool sinceLimit = false, bool endOnly = false) const;
    // Since limitWaits, requests of waited calls that never reached the drive (given up before
    // the driver sent them, refused before sending). Any thread.
    int unsentLimitedWaits() const;
    // Since limitWaits, ends (endWrites) the drive did not confirm within their bound, of
    // callers that do not name the registers left themselves (window leaves). Any thread.
    int unconfirmedLimitedEnds() const { return limitedEndsUnconfirmed.load(); }
    // Whether the calling thread's last waited call was answered by the drive in time, every
    // frame of it (an error answer counts as answered): false when it ran out of time or never
    // reached the drive. A window making several waited calls in a row stops at a silent drive
    // instead of waiting once per call.
    static bool lastCallAnswered();

    // A user's action run in the GUI thread (a window's button, a tool bar action): while one
    // lives on the calling thread, each waited call of that thread gives the drive the link's
    // answer time (actionAnswerMs) to answer, not the call's own limit, and waits at most
    // actionWaitMs, enough for a lost answer's pause of the link before it. One lost answer
    // then holds the thread about one answer time and the link's pause, not the 5 s limit of
    // an operation write, and the calls after it still go. It counts the frames the drive left
    // unanswered and those it refused, so the action tells a lost answer (the drive may have
    // done it) from a refusal. A frame counts in every scope living on the thread. Lives on
    // the calling thread's stack.
    class ActionWaits
    {
    public:
        ActionWaits();
        ~ActionWaits();
        ActionWaits(const ActionWaits &) = delete;
        ActionWaits &operator=(const ActionWaits &) = delete;
        // Frames that reached the drive and got no answer in time.
        int unanswered() const { return m_unanswered; }
        // Frames the drive answered with an error, and calls that never reached it.
        int refused() const { return m_refused; }
        // Some answer was lost and the drive refused nothing: the action may have been done.
        bool onlyUnanswered() const { return m_unanswered > 0 && m_refused == 0; }
        // Adds what a worker's scope counted for this thread's action (its frames ran there)
        // to every scope living on the calling thread.
        static void count(int unanswered, int refused);

    private:
        friend class CommuNode;
        ActionWaits *m_outer = nullptr;
        int m_unanswered = 0;
        int m_refused = 0;
    };
    // The least answer time an action's call gives the drive (ms).
    static constexpr int kActionAnswerMs = 500;
    // The link's answer time: four times its longest recent answer, at least kActionAnswerMs.
    int actionAnswerMs() const;
    // How long an action's call waits at most: the link's pause after a lost answer (twice its
    // answer time, within 0.2-1 s, as the driver waits for a late answer) and two answer times.
    int actionWaitMs() const;
    // The link's pause after a lost answer alone (ms).
    int lostAnswerPauseMs() const;

    // Trace buffer.
    bool writeTraceConfigBlock(const S_TraceSetting &setting);
    bool readTraceConfigBlock(S_TraceSetting &setting);
    bool readTraceChannelData(const S_TraceSetting &setting, int start, int count, double *timeBase,
                              S_TraceOriData *out);
    // As readTraceChannelData, with a span that may run past the ring's end and go on at its
    // start (count at most one ring), read as readTraceWords reads it.
    bool readTraceRing(const S_TraceSetting &setting, int start, int count, double *timeBase, S_TraceOriData *out);
    // The raw words of `count` ring words from `start` of slots firstSlot .. firstSlot +
    // slotCount - 1, one list per slot; a span past the ring's end goes on at its start. One
    // frame per slot: a slot's tail together with the next slot's head, after the first
    // slot's head. False (logged) when any frame did not come whole.
    bool readTraceWords(const S_TraceSetting &setting, int firstSlot, int slotCount, int start, int count,
                        QList<QList<quint32>> *words);

signals:
    void signal_commuStateChanged(int commuState);
    void signal_S_RegResult(const S_RegResult &rs);
    void signal_BandwidthToUp(double culTimePer, double culTimeMax, int rw, int rwmax);

public slots:
    void slot_S_RegResult(const QUuid &uuid, const S_RegResult &rs);
    // A link's load report: kept and handed on when it is this node's link. Any thread.
    void slot_S_BandWidth(QUuid uuid, S_BandWidth bandwidth);

public:
    // From the communication master, in its thread: an answer to one of this node's requests.
    void answerArrived(const QUuid &uuid, const S_RegResult &rs, const std::shared_ptr<BaseDataFrame> &frame) override;
    void answersArrived(const std::vector<Arrived> &answers) override;
    void loadReported(const QUuid &uuid, const S_BandWidth &load) override;

private:
    // While a firmware download or motor data job runs on the drive its boot loader would take
    // a register write: the write is refused (logged with `where`; the writing thread's
    // writeRefusal names the transfer).
    bool transferHoldsDrive(const char *where) const;
    using Lock = std::lock_guard<std::recursive_mutex>;
    // Registers a list call cannot send: not in the model, or of a data length other than 2 or 4.
    struct Skipped
    {
        QList<VirtualAddrCell> unknown;
        QList<VirtualAddrCell> badLength;
        QList<uint32_t> unknownValues;   // writes only
        QList<uint32_t> badLengthValues; // writes only
        bool isEmpty() const { return unknown.isEmpty() && badLength.isEmpty(); }
    };
    // A read of a register's consecutive words, as the model defines the register.
    struct WholeRead
    {
        VirtualAddrCell addr;
        uint8_t dataLen = 0;
        uint16_t count = 1;
    };
    // False when the model lacks the register.
    bool wholeReadOf(const VirtualAddrCell &addr, WholeRead *out) const;
    // Whole-register reads of registers that follow each other in the drive without a gap,
    // joined into one consecutive read each: the model spreads an answer's words over the
    // registers from the first on.
    QList<WholeRead> joinAdjacent(const QList<WholeRead> &reads) const;
    // A refused or unanswered consecutive read marks every register it covered, not only the
    // first.
    void markCoveredFailed(const QUuid &uuid, const S_RegResult &rs, const std::shared_ptr<BaseDataFrame> &frame);
    // Hands unwaited reads (list frames of two- and four-byte registers, then whole-register
    // reads) to the master's thread in one hop.
    void postReads(const char *name, const QList<QList<VirtualAddrCell>> &twoByte,
                   const QList<QList<VirtualAddrCell>> &fourByte, const QList<WholeRead> &whole, Priority prio,
                   uint16_t maxWaiteTime);
    // Registers a listed read frame carries at most.
    static constexpr int MaxGroupRead = 11;
    struct ReadGroups
    {
        QList<QList<VirtualAddrCell>> twoByte;
        QList<QList<VirtualAddrCell>> fourByte;
        // The two- and four-byte group being filled; closeGroups moves it into the lists above.
        QVarLengthArray<VirtualAddrCell, MaxGroupRead> open[2];
        QList<VirtualAddrCell> arrays;
        Skipped skipped;
        // With keepCells, the cells of the grouped registers, group by group: each the cell
        // its answer word goes to, or null where the model stores it its own way.
        bool keepCells = false;
        QList<QList<RegisterCell *>> twoByteCells;
        QList<QList<RegisterCell *>> fourByteCells;
        // With keepCells, the cells to mark as being read once the requests are posted.
        QList<RegisterCell *> toMark;
    };
    // What a waiting list read keeps of the groups it posted, in posting order: each group's
    // request, its registers, and the cells their answer words go to (null where the model
    // stores a word its own way), found in `model`.
    struct WaitedReads
    {
        // Set once the link took the list; the registers skipped while sorting are kept here
        // instead of in a future.
        bool started = false;
        Skipped skipped;
        std::vector<std::shared_ptr<WaitedRequest>> requests;
        QList<QList<VirtualAddrCell>> addrs;
        QList<QList<RegisterCell *>> cells;
        const ServoModel *model = nullptr;
    };
    // The cells a waiting list read found for one group, in the model they belong to.
    struct AnswerCells
    {
        const ServoModel *model;
        const QList<RegisterCell *> *cells;
    };
    struct WriteGroups
    {
        QList<QList<RegisterCell *>> cells2;
        QList<QList<uint32_t>> values2;
        QList<QList<RegisterCell *>> cells4;
        QList<QList<uint32_t>> values4;
        Skipped skipped;
    };

    QPointer<ServoModel> model() const;
    bool linkUsable() const;
    // Calls the master for this node's driver, with this node as the answers' receiver.
    // `sentTo`, when given, receives the id the request went to.
    template <class Call>
    QSharedPointer<RegTaskFuture> forward(Call call, bool callerApplies = false, QUuid *sentTo = nullptr);
    // The waiting calls' form of forward: the request goes to the master's thread without a
    // blocking hop, and its answer is the caller's to apply. `call` is one of the master's i*
    // calls and runs in the master's thread, so it takes its arguments by value.
    // With `chain`, the request goes in its turn in that run (see RequestChain).
    template <class Call>
    std::shared_ptr<WaitedRequest> forwardWaited(const char *name, Call call, QUuid *sentTo = nullptr,
                                                 const std::shared_ptr<RequestChain> &chain = nullptr,
                                                 std::function<bool(const S_RegResult &)> proceed = nullptr);
    // The waited requests of one list call, posted to the master's thread in batches.
    class WaitedPost;
    // When a waiting call stops waiting: maxWaiteTime from now, within the stop phase's limit.
    QDeadlineTimer waitDeadline(uint16_t maxWaiteTime) const;
    // `deadline` within the limit in force now.
    QDeadlineTimer limited(QDeadlineTimer deadline) const;
    // Waits for a waited request until `deadline`, or until a limit set meanwhile.
    bool waitLimited(WaitedRequest &request, QDeadlineTimer deadline) const;
    // Under a limit: a frame of a waited call without a good answer in time (null: a request
    // that never got a frame).
    void noteLimitedFailure(const DataFramePtr &frame);
    // A frame noted under the limit that the driver sent (with `sinceLimit`, after the limit
    // was set).
    bool sentUnderLimit(const DataFramePtr &frame, bool sinceLimit) const;
    // Whether a limit is in force and has passed.
    bool waitLimitPassed() const;
    // Reads the trace-area stretches `frames` (index, words), one frame each, asked in this
    // order; their words in `words`. False (logged) when any did not come whole in time.
    bool readTraceFrames(const S_TraceSetting &setting, const QVector<QPair<int, int>> &frames,
                         QList<QList<quint32>> *words);
    // When the answers of a trace read's requests are due (see readTraceChannelData).
    QDeadlineTimer traceAnswersDue(const QList<std::shared_ptr<WaitedRequest>> &requests,
                                   QDeadlineTimer linkDeadline) const;
    // Waits for a waited request until `deadline`; its future, null when the master refused
    // it or it was never sent. `settled` tells whether its answer (or refusal) is there.
    QSharedPointer<RegTaskFuture> awaitSent(const std::shared_ptr<WaitedRequest> &request, QDeadlineTimer deadline,
                                            bool *settled = nullptr);
    // Waits for the requests in order; `arrived` gets each answer as soon as it is there.
    // Returns their futures joined, then `tail`; `allSent` turns false for one never sent.
    using FrameArrived = std::function<void(const DataFramePtr &frame, const S_RegResult &rs)>;
    QSharedPointer<RegTaskFuture> awaitAll(const QList<std::shared_ptr<WaitedRequest>> &requests,
                                           const QSharedPointer<RegTaskFuture> &tail, QDeadlineTimer deadline,
                                           const FrameArrived &arrived, bool *allSent);
    QSharedPointer<RegTaskFuture> readListed(const QList<VirtualAddrCell> &addrList, uint32_t dataLen, Priority prio,
                                             uint16_t maxWaiteTime, bool callerApplies);
    QSharedPointer<RegTaskFuture> readConsecutive(const VirtualAddrCell &addr, uint8_t dataLen, uint16_t dataNum,
                                                  Priority prio, uint16_t maxWaiteTime, bool callerApplies,
                                                  QUuid *sentTo = nullptr);
    // Applies a waited-for answer unless the node's thread already has; hands the unanswered
    // frames over to the node's thread.
    void applyOwnAnswer(const QUuid &own, const S_RegResult &rs, const DataFramePtr &frame,
                        const AnswerCells &cells = AnswerCells{nullptr, nullptr});
    // slot_S_RegResult's work; a listed read's words go straight into `cells` where given.
    void storeRegResult(const QUuid &uuid, const S_RegResult &rs, const AnswerCells &cells);
    void handOverUnapplied(const QUuid &own, const QList<DataFramePtr> &frames);
    template <class Take>
    bool collect(const QSharedPointer<RegTaskFuture> &future, QDeadlineTimer deadline, Take take,
                 const RegTaskFuture::Arrived &arrived = RegTaskFuture::Arrived());
    // collect for a request sent with callerApplies: each answer goes into the model as it
    // arrives, in the caller's thread; the rest is handed over to the node's thread.
    template <class Take>
    bool collectOwn(const QSharedPointer<RegTaskFuture> &future, const QUuid &own, QDeadlineTimer deadline, Take take);
    // A single waited request: sent, waited for and collected; false (with the log line of
    // `where`) when it was never sent.
    template <class Call, class Take>
    bool waitOne(const char *where, const VirtualAddrCell &addr, uint16_t maxWaiteTime, Call call, Take take);
    static void logClosedLink(const char *where, const VirtualAddrCell &addr);
    static void logNullFuture(const char *where, const VirtualAddrCell &addr);
    ReadGroups classifyRegisterCellRead(const QList<VirtualAddrCell> &addrList) const;
    // Moves the open groups that are full (with `all`, every open group) into the group lists.
    // Returns whether a two-byte group was closed.
    bool closeGroups(ReadGroups &groups, bool all) const;
    // The address list of a group: the one a read of the same registers used before, when there
    // is one, so that a polled list builds no new lists and the master's thread reads addresses
    // it read before.
    QList<VirtualAddrCell> groupList(const VirtualAddrCell *addrs, int count) const;
    // `given`, when set, is the caller's cell for `addr`, used as is when the model places it there.
    static void classifyOneRead(ReadGroups &out, const ServoModel *model, const VirtualAddrCell &addr,
                                RegisterCell *given = nullptr);
    // Registers whose read never left the host: their drive value counts as not read.
    static void markNotRead(ServoModel *model, const QList<VirtualAddrCell> &addrs);
    // The answers a list call gives for the registers it skipped (refused, never sent).
    static void addRefusals(QList<QSharedPointer<RegTaskFuture>> &parts, const Skipped &skipped, int frameType,
                            Priority prio);
    // A single-register call's data length: the address's, else its register's in the model.
    uint8_t dataLenOf(const VirtualAddrCell &addr) const;
    WriteGroups classifyRegisterCellWrite(const QList<VirtualAddrCell> &addrList, const QList<uint32_t> &values) const;
    // Sends the grouped requests; `allSent` tells whether every group got a future.
    // With `waited`, the groups go as waited requests and the skipped registers are kept
    // there; no future is returned.
    QSharedPointer<RegTaskFuture> sendReadList(const QList<RegisterCell *> &cells, bool eeprom, Priority prio,
                                               uint16_t maxWaiteTime, bool *allSent, WaitedReads *waited = nullptr);
    QSharedPointer<RegTaskFuture> sendWriteList(const QList<QPair<RegisterCell *, uint32_t>> &cells, bool eeprom,
                                                Priority prio, uint16_t maxWaiteTime, bool *allSent,
                                                QList<std::shared_ptr<WaitedRequest>> *waited = nullptr,
                                                QUuid *sentTo = nullptr);
    QSharedPointer<RegTaskFuture> WriteInvRegister42(QList<VirtualAddrCell> addrList, uint8_t dataLen,
                                                     QList<uint32_t> values, Priority prio, uint16_t maxWaiteTime,
                                                     bool callerApplies = false, QUuid *sentTo = nullptr);
    S_TraceRegCells refreshTraceCells();

    ZKServoNode *node;
    QPointer<DriverMaster> master;
    std::unique_ptr<std::recursive_mutex> mutex;
    QUuid uuid;
    // Read without the node lock: identification holds that lock for seconds, and the GUI asks
    // for the state on every tick.
    std::atomic<int> commuState{CommuState_Unable};
    std::atomic<bool> hadDrive{false};
    S_ServoBaseInfo identity;
    mutable std::mutex loadLock; // the master's thread sets the load without the node lock
    S_BandWidth bandwidth;
    // The bound id for the answer slots, which must not wait for a running identification.
    mutable std::mutex uuidLock;
    QUuid slotUuid;
    // groupList's lists, by a hash of their addresses (any caller's thread).
    mutable std::mutex groupsLock;
    mutable QHash<uint, QList<VirtualAddrCell>> groupLists;
    std::mutex traceLock;
    S_TraceRegCells traceCells;
    std::atomic<qint64> waitLimitMs{-1}; // QDeadlineTimer::deadline() of the limit; -1 none
    // The frames noteLimitedFailure saw, by their sent flags, and the requests without a frame.
    mutable std::mutex limitedLock;
    std::vector<DataFramePtr> limitedFrames;
    int limitedUnsent = 0;
    std::atomic_int limitedEndsUnconfirmed{0};
    // When the limit was set, in ns of the steady clock (as BaseDataFrame::sentAtNs).
    std::atomic<qint64> limitSinceNs{0};
    // An online state reached under the limit, not announced yet.
    std::atomic<bool> heldOnline{false};
    int rebootDisconnectMs = 5000;
    int rebootReconnectMs = 10000;
    // The longest recent answer time of the link's frames (ms), decaying with each answer.
    std::atomic<int> recentAnswerMs{0};
    // An action's limits for a waited call that asks for `maxWaiteTime`: its frames' answer
    // limit and how long it waits (the call's own when no ActionWaits lives on this thread).
    uint16_t frameLimit(uint16_t maxWaiteTime) const;
    // Counts a frame's outcome into the thread's ActionWaits, if any: `lost`, it reached the
    // drive and no answer came; else, not `ok`, refused (an error answer, or never sent).
    static void noteActionFrame(bool ok, bool lost);
};
