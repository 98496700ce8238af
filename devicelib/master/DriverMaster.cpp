#include "devicelib/master/DriverMaster.h"
#include "devicelib/protocol/FrameLedger.h"
#include "devicelib/master/WaitedRequest.h"
#include "devicelib/transport/BaseCommuDriver.h"
#include "devicelib/transport/BaseDriverFactory.h"
#include "devicelib/protocol/DFMemobus.h"
#include "devicelib/protocol/DFReadCon42.h"
#include "devicelib/protocol/DFReadInv42.h"
#include "devicelib/protocol/DFWriteCon42.h"
#include "devicelib/protocol/DFWriteInv42.h"
#include "devicelib/protocol/MemobusProtocol.h"
#include "devicelib/usb/CommuDriverUSB.h"

#include <atomic>
#include <QDebug>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <mutex>


namespace {

QPointer<DriverMaster> s_instance;

// Frames added to the pending list since the last clean-up before it runs early.
constexpr int EarlyCleanupGrowth = 1024;
// Frames behind an answered one that its answer looks at for frames nobody holds any more.
constexpr int RecentAnsweredLookBack = 4;
// A waited request's answer expected within this (ns) wakes its caller as it is queued: about
// how long a sleeping thread takes to run again, so the wake-up overlaps the answer's way.
constexpr qint64 AnswerSoonNs = 20000;

QMutex &receiversMutex()
{
    static QMutex m;
    return m;
}

QSet<IAnswerReceiver *> &answerReceivers()
{
    static QSet<IAnswerReceiver *> r;
    return r;
}

QMutex &registryMutex()
{
    static QMutex m;
    return m;
}

QMap<int, DriverMaster::FactoryCreator> &registry()
{
    static QMap<int, DriverMaster::FactoryCreator> r;
    return r;
}

void registerMasterMetaTypes()
{
    qRegisterMetaType<CommuIF::S_CommuPkgTx>("CommuIF::S_CommuPkgTx");
    qRegisterMetaType<CommuIF::S_CommuPkgTx>("CommuIF::S_CommuPkgTx&");
    qRegisterMetaType<CommuIF::S_CommuPkgRx>("CommuIF::S_CommuPkgRx");
    qRegisterMetaType<CommuIF::S_CommuPkgRx>("CommuIF::S_CommuPkgRx&");
    qRegisterMetaType<E_MemobusErrorCode>("E_MemobusErrorCode");
    qRegisterMetaType<VirtualAddrCell>("VirtualAddrCell");
    qRegisterMetaType<VirtualAddrCell>("VirtualAddrCell&");
    qRegisterMetaType<QList<VirtualAddrCell>>("QList<VirtualAddrCell>");
    qRegisterMetaType<S_RegResult>("S_RegResult");
    qRegisterMetaType<S_RegResult>("S_RegResult&");
    qRegisterMetaType<QList<QUuid>>("QList<QUuid>");
    qRegisterMetaType<QList<QUuid>>("QList<QUuid>&");
    qRegisterMetaType<S_ServoBaseInfo>("S_ServoBaseInfo");
    qRegisterMetaType<S_ServoBaseInfo>("S_ServoBaseInfo&");
    qRegisterMetaType<DriverMsg>("DriverMsg");
    qRegisterMetaType<S_BandWidth>("S_BandWidth");
}

} // namespace

void DriverMaster::addAnswerReceiver(IAnswerReceiver *receiver)
{
    QMutexLocker lock(&receiversMutex());
    answerReceivers().insert(receiver);
}

void DriverMaster::removeAnswerReceiver(IAnswerReceiver *receiver)
{
    QMutexLocker lock(&receiversMutex());
    answerReceivers().remove(receiver);
}

void DriverMaster::registerFactoryType(int key, const FactoryCreator &creator)
{
    QMutexLocker lock(&registryMutex());
    registry().insert(key, creator);
}

void DriverMaster::unregisterFactoryType(int key)
{
    QMutexLocker lock(&registryMutex());
    registry().remove(key);
}

QPointer<DriverMaster> DriverMaster::getInstance()
{
    if (s_instance.isNull())
        s_instance = new DriverMaster;
    return s_instance;
}

DriverMaster::DriverMaster()
{
    registerMasterMetaTypes();

    QMap<int, FactoryCreator> creators;
    {
        QMutexLocker lock(&registryMutex());
        creators = registry();
    }
    for (auto it = creators.cbegin(); it != creators.cend(); ++it) {
        BaseDriverFactory *f = it.value()(this);
        if (!f)
            continue;
        f->setParent(this);
        factories.insert(it.key(), f);
        connect(f, &BaseDriverFactory::signal_availableDriverChanged, this, &DriverMaster::slot_availableDriverChanged);
        f->setScanEnable(true);
    }

    clock.start();
    cleanupTimer = new QTimer(this);
    cleanupTimer->setTimerType(Qt::VeryCoarseTimer);
    connect(cleanupTimer, &QTimer::timeout, this, &DriverMaster::slot_timeout);
    cleanupTimer->start(10000);
    holdTimer = new QTimer(this);
    holdTimer->setSingleShot(true);
    holdTimer->setInterval(kHoldAnswersMs);
    connect(holdTimer, &QTimer::timeout, this, &DriverMaster::handOverHeld);

    masterThread = QSharedPointer<QThread>::create();
    masterThread->setObjectName(QStringLiteral("DriverMaster Thread"));
    moveToThread(masterThread.data());
    masterThread->start(QThread::TimeCriticalPriority);
}

DriverMaster::~DriverMaster()
{
    qDebug() << "DriverMaster::~DriverMaster" << QThread::currentThread()->objectName();
    QThread *caller = QThread::currentThread();
    if (masterThread && masterThread->isRunning() && caller != masterThread.data()) {
        // Drivers and timers live in the master's thread: take them down there, so the
        // flush reports every packet while the master still decodes them.
        runInMasterThread([this, caller] { teardown(caller); });
        // The thread's event dispatcher, and with it the wake-up descriptor this thread writes
        // when it posts or quits, goes only once this thread is done with it: finished() runs
        // in the master's thread before the dispatcher is deleted, and waits for the unlock.
        std::mutex waking;
        std::unique_lock<std::mutex> wakingUp(waking);
        const QMetaObject::Connection last = connect(
            masterThread.data(), &QThread::finished, masterThread.data(),
            [&waking] { std::lock_guard<std::mutex> done(waking); }, Qt::DirectConnection);
        masterThread->quit();
        wakingUp.unlock();
        masterThread->wait();
        disconnect(last);
    } else {
        teardown(caller);
        if (masterThread && masterThread->isRunning()) {
            // Deleted from inside its own thread: the thread cannot be waited for here,
            // so its object is kept rather than destroyed while it still runs.
            qCritical() << "DriverMaster::~DriverMaster" << "deleted in its own thread!";
            masterThread->quit();
            new QSharedPointer<QThread>(masterThread);
        }
    }
    masterThread.reset();
    // A request still waiting holds its frame: let go of it (its caller's wait runs out).
    for (const DataFramePtr &f : qAsConst(pending))
        f->waiter.reset();
    pending.clear();
}

void DriverMaster::teardown(QThread *target)
{
    for (const QPointer<BaseDriverFactory> &f : qAsConst(factories))
        delete f.data();
    factories.clear();
    if (cleanupTimer) {
        cleanupTimer->stop();
        delete cleanupTimer;
        cleanupTimer = nullptr;
    }
    handOverHeld();
    delete holdTimer;
    holdTimer = nullptr;
    if (thread() != target)
        moveToThread(target);
}

bool DriverMaster::canInvoke() const
{
    // A blocking hop from the master's own thread (or into a stopped one) would wait forever.
    return masterThread && masterThread->isRunning() && QThread::currentThread() != thread();
}

template <class R, class F>
bool DriverMaster::callInMasterThread(F &&fn, R &result)
{
    if (!canInvoke())
        return false;
    return QMetaObject::invokeMethod(this, [&] { result = fn(); }, Qt::BlockingQueuedConnection);
}

template <class F>
QSharedPointer<RegTaskFuture> DriverMaster::queueInMasterThread(const char *name, F &&fn)
{
    QSharedPointer<RegTaskFuture> future;
    if (!callInMasterThread(std::forward<F>(fn), future)) {
        qCritical() << (QByteArray("DriverMaster::") + name).constData() << "Invoke failed!";
        return {};
    }
    return future;
}

bool DriverMaster::postUnwaited(const char *name, std::function<void()> calls)
{
    if (!masterThread || !masterThread->isRunning()) {
        qCritical() << (QByteArray("DriverMaster::") + name).constData() << "Invoke failed!";
        return false;
    }
    if (QThread::currentThread() == thread())
        calls();
    else
        QMetaObject::invokeMethod(this, std::move(calls), Qt::QueuedConnection);
    return true;
}

std::shared_ptr<WaitedRequest> DriverMaster::postWaited(const char *name,
                                                       std::function<QSharedPointer<RegTaskFuture>()> call,
                                                       const std::shared_ptr<RequestChain> &chain,
                                                       std::function<bool(const S_RegResult &)> proceed)
{
    auto request = std::make_shared<WaitedRequest>();
    if (!canInvoke()) {
        qCritical() << (QByteArray("DriverMaster::") + name).constData() << "Invoke failed!";
        request->dropped();
        return request;
    }
    // Settles the request as refused should the call be dropped unrun (the master went away).
    std::shared_ptr<void> unrun(nullptr, [request](void *) { request->dropped(); });
    QMetaObject::invokeMethod(
        this,
        [this, request, call = std::move(call), unrun, chain, proceed = std::move(proceed)]() mutable {
            if (chain) {
                {
                    std::lock_guard<std::mutex> l(chain->lock);
                    chain->waiting.push_back({request, std::move(call), std::move(proceed), unrun});
                }
                advanceChain(chain);
                return;
            }
            takeUp(request, call, nullptr);
        },
        Qt::QueuedConnection);
    return request;
}

void DriverMaster::postWaited(const char *name, std::vector<WaitedCall> calls)
{
    if (calls.empty())
        return;
    // As the batch goes it settles the requests not taken up as refused (the hop was dropped
    // unrun: the master went away); those taken up are past that state and stay as they are.
    struct Batch
    {
        std::vector<WaitedCall> calls;
        ~Batch()
        {
            for (const WaitedCall &c : calls)
                c.request->dropped();
        }
    };
    auto batch = std::make_shared<Batch>();
    batch->calls = std::move(calls);
    if (!canInvoke()) {
        qCritical() << (QByteArray("DriverMaster::") + name).constData() << "Invoke failed!";
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, batch] {
            for (const WaitedCall &c : batch->calls)
                takeUp(c.request, c.call, nullptr);
        },
        Qt::QueuedConnection);
}

DataFramePtr DriverMaster::takeUp(const std::shared_ptr<WaitedRequest> &request,
                                  const std::function<QSharedPointer<RegTaskFuture>()> &call,
                                  const std::shared_ptr<RequestChain> &chain)
{
    if (!request->begin())
        return {};
    const QSharedPointer<RegTaskFuture> future = call();
    const DataFramePtr frame = future ? future->frames().value(0) : DataFramePtr();
    // A frame can be answered inside the call (a link that is closed reports at once).
    const bool answered = !frame || frame->answered;
    if (!answered) {
        frame->waiter = request;
        frame->chain = chain;
        frame->waitedSince = clock.nsecsElapsed();
    }
    request->queued(future, answered, waitedAnswerNs >= 0 && waitedAnswerNs < AnswerSoonNs);
    return answered ? DataFramePtr() : frame;
}

void DriverMaster::advanceChain(const std::shared_ptr<RequestChain> &chain)
{
    for (;;) {
        RequestChain::Entry next;
        {
            std::lock_guard<std::mutex> l(chain->lock);
            if (chain->busy || chain->waiting.empty())
                return;
            next = std::move(chain->waiting.front());
            chain->waiting.pop_front();
            if (chain->closed) {
                next.request->dropped();
                continue;
            }
            chain->busy = true;
            chain->busyProceed = std::move(next.proceed);
        }
        if (takeUp(next.request, next.call, chain))
            return;
        // Given up by its caller (a hole in the run), refused, or answered inside the call
        // (a closed link): nothing more of the run goes.
        std::lock_guard<std::mutex> l(chain->lock);
        chain->busy = false;
        chain->closed = true;
        chain->busyProceed = nullptr;
    }
}

void DriverMaster::chainAnswered(const std::shared_ptr<RequestChain> &chain, const S_RegResult &rs)
{
    {
        std::lock_guard<std::mutex> l(chain->lock);
        chain->busy = false;
        const RequestChain::Proceed proceed = std::move(chain->busyProceed);
        chain->busyProceed = nullptr;
        if (!chain->closed && (rs.errorCode != 0 || (proceed && !proceed(rs))))
            chain->closed = true;
    }
    advanceChain(chain);
}

void DriverMaster::runInMasterThread(const std::function<void()> &fn)
{
    bool done = false;
    if (!callInMasterThread([&] { fn(); return true; }, done))
        fn();
}

BaseCommuDriver *DriverMaster::findDriver(const QUuid &uuid) const
{
    for (const QPointer<BaseDriverFactory> &f : factories) {
        if (!f)
            continue;
        const auto &hash = f->getDriverHash();
        auto it = hash.constFind(uuid);
        if (it != hash.constEnd())
            return it.value().data();
    }
    return nullptr;
}

QHash<QUuid, BaseCommuDriver *> DriverMaster::getAllDrivers() const
{
    QHash<QUuid, BaseCommuDriver *> all;
    for (const QPointer<BaseDriverFactory> &f : factories) {
        if (!f)
            continue;
        const auto &hash = f->getDriverHash();
        for (auto it = hash.constBegin(); it != hash.constEnd(); ++it)
            all.insert(it.key(), it.value().data());
    }
    return all;
}

DriverMsg DriverMaster::OperateDevice(QUuid uuid, DriverOperate operate)
{
    DriverMsg msg;
    if (!callInMasterThread([&] { return iOperateDevice(uuid, operate); }, msg)) {
        qCritical() << "DriverMaster::OperateDevice" << "Invoke failed!";
        return DriverMsg();
    }
    return msg;
}

QSharedPointer<RegTaskFuture> DriverMaster::ReadConRegister42(QUuid uuid, VirtualAddrCell addr, uint8_t dataLen,
                                                              uint16_t dataNum, CommuIF::E_DFPriority priority,
                                                              uint16_t maxWaiteTime, const AnswerRoute &route)
{
    return queueInMasterThread("ReadConRegister42", [&] { return iReadConRegister42(uuid, addr, dataLen, dataNum, priority, maxWaiteTime, route); });
}

QSharedPointer<RegTaskFuture> DriverMaster::ReadRegisterInv42(QUuid uuid, QList<VirtualAddrCell> addrList,
                                                              uint32_t dataLen, CommuIF::E_DFPriority priority,
                                                              uint16_t maxWaiteTime, const AnswerRoute &route)
{
    return queueInMasterThread("ReadRegisterInv42", [&] { return iReadRegisterInv42(uuid, addrList, dataLen, priority, maxWaiteTime, route); });
}

QSharedPointer<RegTaskFuture> DriverMaster::WriteConRegister42(QUuid uuid, VirtualAddrCell addr, uint8_t dataLen,
                                                               QList<uint32_t> valueList,
                                                               CommuIF::E_DFPriority priority, uint16_t maxWaiteTime,
                                                               const AnswerRoute &route)
{
    return queueInMasterThread("WriteConRegister42", [&] { return iWriteConRegister42(uuid, addr, dataLen, valueList, priority, maxWaiteTime, route); });
}

QSharedPointer<RegTaskFuture> DriverMaster::WriteInvRegister42(QUuid uuid, QList<VirtualAddrCell> paraIndexList,
                                                               uint8_t dataLen, QList<uint32_t> valueList,
                                                               CommuIF::E_DFPriority priority, uint16_t maxWaiteTime,
                                                               const AnswerRoute &route)
{
    return queueInMasterThread("WriteInvRegister42", [&] { return iWriteInvRegister42(uuid, paraIndexList, dataLen, valueList, priority, maxWaiteTime, route); });
}

QSharedPointer<RegTaskFuture> DriverMaster::SentModbusFuture(QUuid uuid, uint8_t mainFunCode, uint16_t subFunCode,
                                                             QList<uint8_t> data, CommuIF::E_DFPriority priority,
                                                             uint16_t maxWaiteTime, const AnswerRoute &route)
{
    return queueInMasterThread("SentModbusFuture", [&] { return iSentModbusFuture(uuid, mainFunCode, subFunCode, data, priority, maxWaiteTime, route); });
}

QSharedPointer<RegTaskFuture> DriverMaster::queueFrame(BaseCommuDriver *driver, const DataFramePtr &frame,
                                                       const char *method, const AnswerRoute &route)
{
    // The work that asked has ended: nothing of it goes to the drive any more.
    if (route.scope.hasEnded()) {
        qDebug() << (QByteArray("DriverMaster::") + method).constData() << "its work has ended, refused";
        return {};
    }
    frame->answerReceiver = route.receiver;
    frame->applyState = route.callerApplies ? BaseDataFrame::ApplyByCaller : BaseDataFrame::ApplyOpen;
    CommuIF::S_CommuPkgTx pkg = frame->encodeFrame();
    pkg.ownerEnded = route.scope.ended;
    pkg.ahead = route.scope.ahead;
    pkg.periodic = route.scope.periodic && !pkg.ahead;
    frame->endFrame = pkg.ahead;
    // Generic frames (boot loader, restart) carry the answer time their step needs.
    pkg.ownWait = pkg.answerLength == 0;
    FrameLedger::queued(frame->serial, frame->frameType, pkg.ahead, pkg.periodic);
    const int limit = driver->maxAnswerBytes();
    if (limit > 0 && pkg.answerLength > limit) {
        // It would arrive in pieces, the rest of it as the answer of the next request.
        qWarning().noquote() << (QByteArray("DriverMaster::") + method).constData()
                             << QStringLiteral("answer of %1 bytes exceeds the %2 bytes the link carries, refused!")
                                    .arg(pkg.answerLength)
                                    .arg(limit);
        return {};
    }
    auto future = QSharedPointer<RegTaskFuture>::create(QList<DataFramePtr>{frame});
    pending.append(frame);
    // Futures dropped early leave answered frames behind: do not let them pile up for 10 s.
    if (pending.size() - pendingAfterCleanup > EarlyCleanupGrowth)
        dropAnsweredFrames();
    driver->addPkg(pkg);
    return future;
}

static BaseCommuDriver *usableDriver(BaseCommuDriver *driver, const char *method)
{
    if (!driver || !driver->isAvailable()) {
        qDebug() << (QByteArray("DriverMaster::") + method).constData() << "BaseCommuDriver is NULL !";
        return nullptr;
    }
    return driver;
}

// Register values travel as 2- or 4-byte words; any other length would encode a frame the
// drive cannot read (and lengths above 4 values that do not fit the 32-bit words).
static bool sendableDataLen(uint32_t dataLen, const char *method)
{
    if (dataLen == 2 || dataLen == 4)
        return true;
    qWarning().noquote() << (QByteArray("DriverMaster::") + method).constData()
                         << QStringLiteral("data length %1 not supported, refused!").arg(dataLen);
    return false;
}

QSharedPointer<RegTaskFuture> DriverMaster::iReadConRegister42(QUuid uuid, VirtualAddrCell addr, uint8_t dataLen,
                                                               uint16_t dataNum, CommuIF::E_DFPriority priority,
                                                               uint16_t maxWaiteTime, const AnswerRoute &route)
{
    BaseCommuDriver *driver = usableDriver(findDriver(uuid), "iReadConRegister42");
    if (!driver || !sendableDataLen(dataLen, "iReadConRegister42"))
        return {};
    return queueFrame(driver,
                      std::make_shared<DFReadCon42>(driver->getAddress(), addr.axis, addr.area, addr.index, dataLen,
                                                    dataNum, priority, maxWaiteTime),
                      "iReadConRegister42", route);
}

QSharedPointer<RegTaskFuture> DriverMaster::iReadRegisterInv42(QUuid uuid, QList<VirtualAddrCell> addrList,
                                                               uint32_t dataLen, CommuIF::E_DFPriority priority,
                                                               uint16_t maxWaiteTime, const AnswerRoute &route)
{
    BaseCommuDriver *driver = findDriver(uuid);
    if (!driver) {
        qDebug() << "DriverMaster::iReadRegisterInv42" << "BaseCommuDriver is NULL !" << QThread::currentThread();
        return {};
    }
    if (!sendableDataLen(dataLen, "iReadRegisterInv42"))
        return {};
    if (!driver->isAvailable()) {
        driver->CloseDevice();
        driver->OpenDevice();
    }
    return queueFrame(driver,
                      std::make_shared<DFReadInv42>(driver->getAddress(), quint8(dataLen), addrList, priority,
                                                    maxWaiteTime),
                      "iReadRegisterInv42", route);
}

QSharedPointer<RegTaskFuture> DriverMaster::iWriteConRegister42(QUuid uuid, VirtualAddrCell addr, uint8_t dataLen,
                                                                QList<uint32_t> valueList,
                                                                CommuIF::E_DFPriority priority, uint16_t maxWaiteTime,
                                                                const AnswerRoute &route)
{
    BaseCommuDriver *driver = usableDriver(findDriver(uuid), "iWriteConRegister42");
    if (!driver || !sendableDataLen(dataLen, "iWriteConRegister42"))
        return {};
    return queueFrame(driver,
                      std::make_shared<DFWriteCon42>(driver->getAddress(), addr.axis, addr.area, addr.index, dataLen,
                                                     quint16(valueList.size()), valueList, priority, maxWaiteTime),
                      "iWriteConRegister42", route);
}

QSharedPointer<RegTaskFuture> DriverMaster::iWriteInvRegister42(QUuid uuid, QList<VirtualAddrCell> paraIndexList,
                                                                uint8_t dataLen, QList<uint32_t> valueList,
                                                                CommuIF::E_DFPriority priority, uint16_t maxWaiteTime,
                                                                const AnswerRoute &route)
{
    BaseCommuDriver *driver = usableDriver(findDriver(uuid), "iWriteInvRegister42");
    if (!driver || !sendableDataLen(dataLen, "iWriteInvRegister42"))
        return {};
    // Without one value per address the frame would write made-up values into the drive.
    if (valueList.size() != paraIndexList.size()) {
        qDebug() << "DriverMaster::iWriteInvRegister42" << "value count mismatch!" << paraIndexList.size()
                 << valueList.size();
        return {};
    }
    return queueFrame(driver,
                      std::make_shared<DFWriteInv42>(driver->getAddress(), dataLen, paraIndexList, valueList, priority,
                                                     maxWaiteTime),
                      "iWriteInvRegister42", route);
}

QSharedPointer<RegTaskFuture> DriverMaster::iSentModbusFuture(QUuid uuid, uint8_t mainFunCode, uint16_t subFunCode,
                                                              QList<uint8_t> data, CommuIF::E_DFPriority priority,
                                                              uint16_t maxWaiteTime, const AnswerRoute &route)
{
    BaseCommuDriver *driver = usableDriver(findDriver(uuid), "iSentModbusFuture");
    if (!driver)
        return {};
    return queueFrame(driver,
                      std::make_shared<DFMemobus>(driver->getAddress(), mainFunCode, subFunCode, data, priority,
                                                  maxWaiteTime),
                      "iSentModbusFuture", route);
}

DriverMsg DriverMaster::iOperateDevice(QUuid uuid, DriverOperate operate)
{
    qDebug() << "DriverMaster::iOperateDevice" << QThread::currentThread();
    DriverMsg msg;
    BaseCommuDriver *driver = findDriver(uuid);
    if (!driver) {
        qDebug() << "DriverMaster::iOperateDevice" << "Driver has destroy!";
        msg.text = QStringLiteral("Driver has destroy!");
        return msg;
    }
    msg.found = true;
    switch (int(operate)) {
    case DriverOperate_Open:
        driver->setHeldClosed(false);
        msg.result = driver->OpenDevice();
        break;
    case DriverOperate_Close:
        // Closed on request: the scans leave it closed until it is opened on request.
        driver->setHeldClosed(true);
        driver->CloseDevice();
        msg.result = true;
        break;
    case DriverOperate_IsOpen:
    case DriverOperate_IsOpen2:
        msg.result = driver->isOpen();
        break;
    case DriverOperate_Query:
        msg.result = true;
        break;
    case DriverOperate_Name:
        msg.text = driver->getDriverName();
        msg.result = true;
        break;
    case DriverOperate_Position:
        msg.text = driver->busPosition();
        msg.result = true;
        break;
    case DriverOperate_ScanOn:
    case DriverOperate_ScanOff:
        for (const QPointer<BaseDriverFactory> &f : qAsConst(factories)) {
            if (f)
                f->setScanEnable(operate == DriverOperate_ScanOn);
        }
        break;
    default:
        break;
    }
    return msg;
}

QList<QUuid> DriverMaster::iGetAvailableDevice()
{
    qDebug() << "DriverMaster::iGetAvailableDevice" << QThread::currentThread();
    return getAllDrivers().keys();
}

void DriverMaster::slot_FbkDataFrame(void *id, CommuIF::S_CommuPkgRx rxPkg)
{
    if (!id)
        return;
    auto *frame = static_cast<BaseDataFrame *>(id);
    if (frame->answered)
        return; // a promise is fulfilled once
    S_RegResult rs = frame->decodeFrame(rxPkg);
    frame->settleOutcome(rs, rxPkg.unsent, rxPkg.ambiguous);
    // Counted over every master, so that a cell outliving one never refuses the next's answers.
    static std::atomic<quint64> answersIn{0};
    rs.answerSeq = ++answersIn;
    // The next request of a run goes on the link before anyone else hears of this answer, even
    // through the promise: waking a thread that waits on it costs this thread microseconds.
    // The driver reports a packet once, so this frame's answer cannot come in again meanwhile.
    if (const std::shared_ptr<RequestChain> chain = std::move(frame->chain))
        chainAnswered(chain, rs);
    frame->promise.set_value(rs);
    frame->answered = true; // other threads take a frame marked answered as settled
    if (frame->waiter) {
        frame->waiter->settle();
        frame->waiter.reset();
        const qint64 took = clock.nsecsElapsed() - frame->waitedSince;
        waitedAnswerNs = waitedAnswerNs < 0 ? took : (7 * waitedAnswerNs + took) / 8;
    }
    auto *driver = qobject_cast<BaseCommuDriver *>(sender());
    const QUuid uuid = driver ? driver->getUuid() : QUuid();
    emit signal_RegResult(uuid, rs);
    deliverAnswer(frame, uuid, rs);
    if (!heldAnswers.empty()) {
        // The next frame of a burst goes as soon as this returns: its answer joins these.
        if (driver && driver->queuedCount() > 0 && holdTimer) {
            if (!holdTimer->isActive())
                holdTimer->start();
        } else {
            handOverHeld();
        }
    }
    // Nothing can claim an answered frame that no future holds: it goes now, not in 10 s. So do
    // the few answered just before it whose futures were let go of since: the next answers then
    // reuse their memory, where fresh pages would cost this thread more than the answer itself.
    int behind = -1; // frames looked at behind this one
    for (int i = pending.size() - 1; i >= 0 && behind < RecentAnsweredLookBack; --i) {
        const bool current = pending.at(i).get() == frame;
        if (!current && behind < 0)
            continue; // queued after it
        ++behind;
        if ((current || pending.at(i)->answered) && pending.at(i).use_count() == 1)
            pending.removeAt(i);
    }
}

void DriverMaster::slot_LateAnswer(void *id, CommuIF::S_CommuPkgRx rxPkg)
{
    // The frame may be gone (nobody held it); a frame at the same address is another one.
    for (const DataFramePtr &frame : qAsConst(pending)) {
        if (frame.get() != id)
            continue;
        if (frame->serial == rxPkg.serial)
            frame->answerLate(frame->decodeFrame(rxPkg));
        return;
    }
}

void DriverMaster::deliverAnswer(BaseDataFrame *frame, const QUuid &uuid, const S_RegResult &rs)
{
    // Only the one who asked gets it, and only while its caller does not apply it itself.
    if (!frame->answerReceiver || frame->applyState.load() != BaseDataFrame::ApplyOpen)
        return;
    heldAnswers.push_back({frame->answerReceiver, {uuid, rs, frame->shared_from_this()}});
}

void DriverMaster::handOverHeld()
{
    if (holdTimer)
        holdTimer->stop();
    if (heldAnswers.empty())
        return;
    std::vector<HeldAnswer> held;
    held.swap(heldAnswers);
    QMutexLocker lock(&receiversMutex());
    std::vector<IAnswerReceiver::Arrived> batch;
    for (size_t i = 0; i < held.size(); ++i) {
        IAnswerReceiver *receiver = held[i].receiver;
        if (!receiver)
            continue; // handed over with an earlier one of its receiver
        batch.clear();
        for (size_t j = i; j < held.size(); ++j) {
            if (held[j].receiver != receiver)
                continue;
            // The caller may have taken the answer up itself meanwhile.
            if (held[j].arrived.frame->applyState.load() == BaseDataFrame::ApplyOpen)
                batch.push_back(std::move(held[j].arrived));
            held[j].receiver = nullptr;
        }
        if (!batch.empty() && answerReceivers().contains(receiver))
            receiver->answersArrived(batch);
    }
}

void DriverMaster::slot_Bandwidth(S_BandWidth bandWidth)
{
    auto *driver = qobject_cast<BaseCommuDriver *>(sender());
    if (!driver) {
        qCritical() << "DriverMaster::slot_Bandwidth" << "ERROR!";
        return;
    }
    const QUuid uuid = findDriver(driver->getUuid()) == driver ? driver->getUuid() : QUuid();
    emit signal_BandWidth(uuid, bandWidth);
    // The nodes take it here: a hop into each node's thread would wake it once a second for
    // a figure the GUI takes up anyway.
    QMutexLocker lock(&receiversMutex());
    for (IAnswerReceiver *receiver : qAsConst(answerReceivers()))
        receiver->loadReported(uuid, bandWidth);
}

void DriverMaster::slot_availableDriverChanged(QList<QUuid> newIDList, QList<QUuid> rmIDList)
{
    for (const QUuid &id : qAsConst(newIDList)) {
        BaseCommuDriver *driver = findDriver(id);
        if (!driver)
            continue;
        connect(driver, &BaseCommuDriver::signal_FbkDataFrame, this, &DriverMaster::slot_FbkDataFrame,
                Qt::UniqueConnection);
        connect(driver, &BaseCommuDriver::signal_Bandwidth, this, &DriverMaster::slot_Bandwidth,
                Qt::UniqueConnection);
        connect(driver, &BaseCommuDriver::signal_LateAnswer, this, &DriverMaster::slot_LateAnswer,
                Qt::UniqueConnection);
    }
    if (!newIDList.isEmpty() || !rmIDList.isEmpty())
        emit signal_availableDriverChanged(newIDList, rmIDList);
}

void DriverMaster::slot_timeout()
{
    dropAnsweredFrames();
}

void DriverMaster::dropAnsweredFrames()
{
    // A frame goes once it is answered and no future holds it any more.
    QList<DataFramePtr> keep;
    keep.reserve(pending.size());
    for (DataFramePtr &f : pending) {
        if (!(f->answered && f.use_count() == 1))
            keep.append(std::move(f));
    }
    pending.swap(keep);
    pendingAfterCleanup = pending.size();
}

void DriverMaster::closeAllDrivers()
{
    for (const QPointer<BaseDriverFactory> &f : qAsConst(factories)) {
        if (!f)
            continue;
        for (const QPointer<BaseCommuDriver> &d : f->getDriverHash()) {
            if (d) {
                d->setHeldClosed(true);
                d->CloseDevice();
            }
        }
    }
}

void DriverMaster::serveEndFirst(QUuid uuid, bool on)
{
    postUnwaited("serveEndFirst", [this, uuid, on] {
        if (BaseCommuDriver *driver = findDriver(uuid))
            driver->serveEndFirst(on);
    });
}

void DriverMaster::CloseAllDevice()
{
    runInMasterThread([this] { closeAllDrivers(); });
}

S_ServoBaseInfo DriverMaster::ReadServoBaseInfoBlock(QUuid uuid)
{
    qDebug() << "DriverMaster::ReadServoBaseInfoBlock" << QThread::currentThread();
    S_ServoBaseInfo info;

    QList<VirtualAddrCell> list;
    for (int index : {0x0000, 0x0005, 0x0006, 0x0845})
        list.append(VirtualAddrCell(0, RegArea_Info, index));
    for (int index : {0x0104, 0x0105, 0x0106, 0x010B})
        list.append(VirtualAddrCell(0, RegArea_Op, index));
    for (int index = 0x0800; index <= 0x0807; ++index)
        list.append(VirtualAddrCell(0, RegArea_Info, index));

    QSharedPointer<RegTaskFuture> future = ReadRegisterInv42(uuid, list, 2, CommuIF::DFPriority_High, 1000);
    if (future.isNull())
        return info;
    if (!future->WaitFinished(5000, 0)) {
        qDebug() << "DriverMaster::ReadServoBaseInfoBlock" << "Read base info timeout!" << QThread::currentThread();
        return info;
    }
    const S_RegResult rs = future->getResult();
    if (rs.errorCode != 0)
        return info;

    // The name is what ties the drive to its node: a drive that left before it was read is not
    // identified (an identity without it would keep its node from ever taking the drive back).
    const DriverMsg name = OperateDevice(uuid, DriverOperate_Name);
    if (!name.result) {
        qDebug() << "DriverMaster::ReadServoBaseInfoBlock" << "drive gone before its name was read";
        return info;
    }
    info.serialNumber = name.text;

    auto value = [&rs](int i) -> quint32 { return i < rs.valueList.size() ? rs.valueList.at(i) : 0u; };
    info.valid = true;
    info.servoModelId = int(value(0));
    info.firmVersion = int(((value(1) & 0xFFFF) << 8) | (value(2) & 0xFFFF));
    info.axisNum = int(value(3));
    info.sampTime = qint16(value(4));
    info.sampLlim = qint16(value(5));
    info.sampUlim = qint16(value(6));
    info.maxTrcBuffSize = qint16(value(7));
    quint16 words[8];
    for (int i = 0; i < 8; ++i)
        words[i] = quint16(value(8 + i));
    info.controllerName = RegWordsToText(words, 8);
    info.isBoot = info.servoModelId == 0xB007;
    info.busType = 3;

    if (info.axisNum >= 1 && info.axisNum <= 4) {
        qDebug() << "DriverMaster::ReadServoBaseInfoBlock" << "success!";
    } else {
        info.valid = false;
        qDebug() << "DriverMaster::ReadServoBaseInfoBlock" << "AXIS NUM ERROR!";
    }

    const QString line(56, QLatin1Char('+'));
    qDebug().noquote() << line;
    qDebug() << "DriverMaster::ReadServoBaseInfoBlock";
    qDebug() << "SerialNumber :" << info.serialNumber;
    qDebug() << "ControllerName :" << info.controllerName;
    qDebug() << "Is Boot :" << info.isBoot;
    qDebug() << "ServoModelID :" << QStringLiteral("0x%1").arg(QString::number(info.servoModelId, 16).toUpper());
    qDebug() << "SampTime :" << info.sampTime;
    qDebug() << "SampLlim :" << info.sampLlim;
    qDebug() << "SampUlim :" << info.sampUlim;
    qDebug() << "MaxTrcBuffSize :" << info.maxTrcBuffSize;
    qDebug() << "firmVersion :" << info.firmVersion;
    qDebug().noquote() << line;
    return info;
}

QString RegWordsToText(const quint16 *words, int count)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        for (quint8 b : {quint8(words[i] >> 8), quint8(words[i] & 0xFF)}) {
            if (b != 0)
                text.append(QChar::fromLatin1(char(b)));
        }
    }
    return text;
}
