#include "devicelib/transport/BaseCommuDriver.h"
#include "devicelib/protocol/FrameLedger.h"
#include "devicelib/protocol/MemobusProtocol.h"

#include <QDebug>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <utility>

using CommuIF::S_CommuPkg;

BaseCommuDriver::BaseCommuDriver(const QUuid &uuid_, const CommuIF::S_DriverConfig &config_, QObject *parent)
    : QObject(parent), uuid(uuid_), config(config_)
{
    clock.start();
    // The wait check runs only while a packet waits for its answer or the link resyncs: an idle
    // link wakes its thread once a second, for the load report, not a hundred times.
    timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(false);
    timer->setInterval(tickMs);
    connect(timer, &QTimer::timeout, this, &BaseCommuDriver::slot_timeout);
    loadTimer = new QTimer(this);
    loadTimer->setTimerType(Qt::PreciseTimer);
    connect(loadTimer, &QTimer::timeout, this, &BaseCommuDriver::reportLoad);
    loadTimer->start(1000);
    qDebug() << "BaseCommuDriver::BaseCommuDriver" << "init!" << QThread::currentThread();
}

BaseCommuDriver::~BaseCommuDriver()
{
    timer->stop();
    delete timer;
    timer = nullptr;
    loadTimer->stop();
    delete loadTimer;
    loadTimer = nullptr;
    flushPkgList();
}

void BaseCommuDriver::setEnable(bool on)
{
    QMutexLocker lock(&mutex);
    enable = on;
}

void BaseCommuDriver::setHeldClosed(bool held)
{
    QMutexLocker lock(&mutex);
    heldClosed = held;
}

bool BaseCommuDriver::isHeldClosed()
{
    QMutexLocker lock(&mutex);
    return heldClosed;
}

bool BaseCommuDriver::isEnabled()
{
    QMutexLocker lock(&mutex);
    return enable;
}

quint16 BaseCommuDriver::elapsedSince(qint64 stamp) const
{
    return quint16(qBound<qint64>(0, nowMs() - stamp, 0xFFFF));
}

void BaseCommuDriver::report(S_CommuPkg *pkg)
{
    CommuIF::S_CommuPkgRx rx;
    rx.status = pkg->status;
    rx.queueWaitMs = pkg->queueWaitMs;
    rx.answerMs = pkg->answerMs;
    rx.bytes = pkg->rxBytes;
    rx.unsent = pkg->unsent || !pkg->written;
    rx.ambiguous = pkg->ambiguous;
    rx.serial = pkg->serial;
    void *id = pkg->id;
    delete pkg;
    emit signal_FbkDataFrame(id, rx);
}

void BaseCommuDriver::reportUnsent(S_CommuPkg *pkg, int status)
{
    pkg->status = quint8(status);
    pkg->unsent = true;
    pkg->queueWaitMs = elapsedSince(pkg->stamp);
    pkg->answerMs = 0;
    pkg->rxBytes.clear();
    // Nobody takes it up any more: a sender still waiting sees it withdrawn.
    if (pkg->stage) {
        int expected = CommuIF::PkgQueued;
        pkg->stage->compare_exchange_strong(expected, CommuIF::PkgWithdrawn);
    }
    report(pkg);
}

namespace {
std::atomic_int s_answerTimeFloorMs{BaseCommuDriver::kAnswerTimeFloorMs};
} // namespace

int BaseCommuDriver::answerTimeFloorMs()
{
    return s_answerTimeFloorMs.load(std::memory_order_relaxed);
}

void BaseCommuDriver::setAnswerTimeFloorMs(int ms)
{
    s_answerTimeFloorMs.store(qMax(1, ms));
}

int BaseCommuDriver::answerTimeFor(int longestRecentMs)
{
    return qBound(answerTimeFloorMs(), 4 * longestRecentMs, 0xFFFF);
}

int BaseCommuDriver::longestRecentAnswerMs() const
{
    int longest = 0;
    for (quint16 ms : recentAnswerMs)
        longest = qMax(longest, int(ms));
    return longest;
}

int BaseCommuDriver::answerTimeMs() const
{
    return answerTimeFor(longestRecentAnswerMs());
}

int BaseCommuDriver::endedWorkWaitMs() const
{
    return qMin(answerTimeMs(), qMax(kEndedWorkWaitFloorMs, 2 * longestRecentAnswerMs()));
}

qint64 BaseCommuDriver::waitFor(const S_CommuPkg *pkg) const
{
    const qint64 own = pkg->maxWaitTime;
    if (pkg->ownWait || pkg->ahead)
        return own;
    // While the device stops, a packet of work that has ended holds the end frames behind it
    // only as long as this drive's own answers take: nothing acts on its answer any more.
    if (endFirst && pkg->ownerEnded && pkg->ownerEnded->load())
        return qMin<qint64>(own, endedWorkWaitMs());
    // While the device stops only its end frames get their whole wait; a polling packet holds
    // a command that waits behind it one answer time at most.
    if (endFirst || (pkg->periodic && othersWaiting()))
        return qMin<qint64>(own, answerTimeMs());
    return own;
}

void BaseCommuDriver::addPkg(const CommuIF::S_CommuPkgTx &tx)
{
    auto *pkg = new S_CommuPkg;
    pkg->stamp = nowMs();
    pkg->id = tx.id;
    pkg->priority = tx.priority;
    pkg->maxWaitTime = tx.maxWaitTime;
    pkg->txBytes = tx.bytes;
    pkg->answerLength = tx.answerLength;
    pkg->stage = tx.stage;
    pkg->ownerEnded = tx.ownerEnded;
    pkg->ahead = tx.ahead;
    pkg->periodic = tx.periodic && !tx.ahead;
    pkg->ownWait = tx.ownWait;
    pkg->serial = tx.serial;
    pkg->sent = tx.sent;
    pkg->sentAt = tx.sentAt;
    if (tx.ahead) {
        // Behind the end frames queued before it, in front of everything else.
        int at = 0;
        while (at < queue0.size() && queue0.at(at)->ahead)
            ++at;
        queue0.insert(at, pkg);
        if (!inFlight && !disposing)
            disposePkgList();
        else
            giveUpOverdue();
        return;
    }
    if (pkg->periodic && tx.priority >= CommuIF::DFPriority_High && tx.priority <= CommuIF::DFPriority_Low) {
        queueP.append(pkg);
        if (!inFlight && !disposing)
            disposePkgList();
        return;
    }
    switch (tx.priority) {
    case CommuIF::DFPriority_High:
        queue0.append(pkg);
        break;
    case CommuIF::DFPriority_Normal:
        queue1.append(pkg);
        break;
    case CommuIF::DFPriority_Low:
        queue2.append(pkg);
        break;
    default:
        // No queue takes it; report it unanswered so that its frame is never waited on forever.
        reportUnsent(pkg);
        return;
    }
    if (!inFlight && !disposing)
        disposePkgList();
    else
        giveUpOverdue();
}

void BaseCommuDriver::giveUpOverdue()
{
    // A command now waits behind a polling packet, or an end frame behind any packet of a
    // stopping device, whose answer is already overdue.
    if (inFlight && (inFlight->periodic || endFirst) && !disposing && nowMs() - inFlight->stamp > waitFor(inFlight))
        slot_timeout();
}

bool BaseCommuDriver::sendNext()
{
    for (QList<S_CommuPkg *> *queue : {&queue0, &queue1, &queue2, &queueP}) {
        while (!queue->isEmpty()) {
            S_CommuPkg *pkg = queue->takeFirst();
            // The one exchange that decides between the link and its sender's withdrawal.
            int expected = CommuIF::PkgQueued;
            const bool ended = pkg->ownerEnded && pkg->ownerEnded->load();
            if (ended || (pkg->stage && !pkg->stage->compare_exchange_strong(expected, CommuIF::PkgTaken))) {
                reportUnsent(pkg);
                continue;
            }
            FrameLedger::taken(pkg->serial);
            inFlight = pkg;
            pkg->queueWaitMs = elapsedSince(pkg->stamp);
            pkg->stamp = nowMs();
            if (pkg->sentAt) {
                pkg->sentAt->store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count());
            }
            m_sendingSerial = pkg->serial;
            pkg->written = dataWrite(pkg->txBytes);
            m_sendingSerial = 0;
            if (pkg->written && pkg->sent)
                pkg->sent->store(true);
            // The wait check counts from this write: an answer within one tick never wakes
            // this thread for it.
            if (timer)
                timer->start();
            return true;
        }
    }
    return false;
}

void BaseCommuDriver::watchWait()
{
    if (!timer)
        return;
    if (inFlight || resyncUntilMs >= 0) {
        if (!timer->isActive())
            timer->start();
    } else {
        timer->stop();
    }
}

void BaseCommuDriver::disposePkgList()
{
    if (!isOpen()) {
        flushPkgList();
        return;
    }
    disposing = true;
    // Packets are queued in time order, so only the front of a queue can have expired.
    for (QList<S_CommuPkg *> *queue : {&queueP, &queue2, &queue1, &queue0}) {
        while (!queue->isEmpty() && nowMs() - queue->first()->stamp > queueExpiryMs) {
            S_CommuPkg *pkg = queue->takeFirst();
            qDebug() << "BaseCommuDriver::disposePkgList" << "Wait timeout! delete! Wait time: 10s";
            setEnable(false);
            reportUnsent(pkg);
        }
    }
    dropWithdrawn();
    disposing = false;
    if (inFlight || resyncUntilMs >= 0)
        return;
    sendNext();
}

void BaseCommuDriver::dropWithdrawn()
{
    for (QList<S_CommuPkg *> *queue : {&queue0, &queue1, &queue2, &queueP}) {
        for (int i = 0; i < queue->size();) {
            S_CommuPkg *pkg = queue->at(i);
            const bool dropped = (pkg->stage && pkg->stage->load() == CommuIF::PkgWithdrawn) ||
                                 (pkg->ownerEnded && pkg->ownerEnded->load());
            if (!dropped) {
                ++i;
                continue;
            }
            queue->removeAt(i);
            reportUnsent(pkg);
        }
    }
}

void BaseCommuDriver::slot_timeout()
{
    if (inFlight) {
        S_CommuPkg *pkg = inFlight;
        const qint64 elapsed = nowMs() - pkg->stamp;
        if (pkg->maxWaitTime == 0) {
            qDebug() << "BaseCommuDriver::slot_timeout" << "waiteTimeMax = 0 !!!!";
            pkg->maxWaitTime = 20;
        }
        if (elapsed > waitFor(pkg)) {
            if (pkg->written)
                startResync(pkg);
            busyMs += int(elapsed);
            pkg->answerMs = elapsedSince(pkg->stamp);
            pkg->status = 1;
            pkg->rxBytes.clear();
            bandWidth.rw += 1;
            inFlight = nullptr;
            report(pkg);
            if (!inFlight)
                disposePkgList();
        }
    }
    if (!inFlight && resyncUntilMs >= 0 && nowMs() >= resyncUntilMs)
        endResync();
    if (timer && !inFlight && resyncUntilMs < 0)
        timer->stop();
}

void BaseCommuDriver::reportLoad()
{
    bandWidth.culTimePer = busyMs / 1000.0;
    bandWidth.culTimeMax = qMax(bandWidth.culTimeMax, bandWidth.culTimePer);
    bandWidth.rwmax = qMax(bandWidth.rwmax, bandWidth.rw);
    emit signal_Bandwidth(bandWidth);
    bandWidth.rw = 0;
    busyMs = 0;
}

void BaseCommuDriver::serveEndFirst(bool on)
{
    endFirst = on;
    if (!on)
        return;
    // What the link waits on now may be given up at once, without the rest of a tick's wait.
    if (resyncUntilMs >= 0)
        resyncUntilMs = nowMs();
    if (inFlight || resyncUntilMs >= 0)
        slot_timeout();
}

void BaseCommuDriver::startResync(const S_CommuPkg *timedOut)
{
    // Its answer may be late rather than lost: wait for it a while (twice its own wait, within
    // 0.2-1 s) before the next packet goes, and know it for longer still.
    const qint64 now = nowMs();
    resyncUntilMs = now + qBound(200, 2 * int(timedOut->maxWaitTime), 1000);
    lateUntilMs = now + qBound(2000, 10 * int(timedOut->maxWaitTime), 10000);
    lateTx = timedOut->txBytes;
    lateAnswerLength = timedOut->answerLength;
    lateId = timedOut->id;
    lateSerial = timedOut->serial;
    // A stopping device's end frames go now: the late answer is still known and dropped, and
    // the link drops what the device holds before each write meanwhile.
    if (endFirst)
        resyncUntilMs = now;
    watchWait();
}

void BaseCommuDriver::endResync()
{
    resyncUntilMs = -1;
    answerTimedOut();
    if (!inFlight && !disposing)
        disposePkgList();
}

bool BaseCommuDriver::answerBelongs(const QByteArray &bytes) const
{
    if (!inFlight)
        return false;
    if (MemobusAnswerBelongs(inFlight->txBytes, inFlight->answerLength, bytes))
        return true;
    qWarning().noquote() << "BaseCommuDriver::answerReceived"
                         << QStringLiteral("answer dropped, it does not belong to the request in flight:")
                         << bytes.left(16).toHex(' ') << QStringLiteral("(%1 bytes) request:").arg(bytes.size())
                         << inFlight->txBytes.left(8).toHex(' ');
    return false;
}

void BaseCommuDriver::handOnLate(const QByteArray &bytes)
{
    if (!lateId)
        return;
    CommuIF::S_CommuPkgRx rx;
    rx.status = 0;
    rx.bytes = bytes;
    rx.serial = lateSerial;
    void *id = std::exchange(lateId, nullptr);
    lateSerial = 0;
    emit signal_LateAnswer(id, rx);
}

bool BaseCommuDriver::answerReceived(const QByteArray &bytes)
{
    // Bytes for nothing sent (a late answer after a time-out) must not pass as the answer
    // of a packet that never reached the drive. The late answer itself puts the link back in
    // step: the next packet may go at once.
    if (!awaitingAnswer()) {
        if (lateAnswerMayCome() && MemobusAnswerBelongs(lateTx, lateAnswerLength, bytes)) {
            lateUntilMs = -1;
            handOnLate(bytes);
            if (resyncUntilMs >= 0)
                endResync();
            watchWait();
        }
        return false;
    }
    // Stray bytes, or an answer to another request: the packet waits on and times out if its
    // own answer never comes.
    if (!answerBelongs(bytes))
        return false;
    S_CommuPkg *pkg = inFlight;
    // The late answer of an earlier, different request of the same shape may still come and
    // these bytes may be it: they tell nothing for sure about this one.
    if (lateAnswerMayCome() && pkg->txBytes != lateTx && MemobusAnswerBelongs(lateTx, lateAnswerLength, bytes))
        pkg->ambiguous = true;
    pkg->rxBytes = bytes;
    pkg->status = 0;
    pkg->answerMs = elapsedSince(pkg->stamp);
    busyMs += pkg->answerMs;
    bandWidth.rw += 1;
    recentAnswerMs[recentAnswerNext] = pkg->answerMs;
    recentAnswerNext = (recentAnswerNext + 1) % kRecentAnswers;
    inFlight = nullptr;
    report(pkg);
    if (!inFlight)
        disposePkgList();
    watchWait();
    return true;
}

void BaseCommuDriver::flushPkgList()
{
    // A closed link starts afresh (it drops what the device holds when it opens again).
    resyncUntilMs = -1;
    lateUntilMs = -1;
    if (inFlight) {
        S_CommuPkg *pkg = inFlight;
        inFlight = nullptr;
        pkg->rxBytes.clear();
        pkg->status = 1;
        pkg->answerMs = elapsedSince(pkg->stamp);
        busyMs += pkg->answerMs;
        report(pkg);
    }
    lateId = nullptr;
    lateSerial = 0;
    QList<S_CommuPkg *> taken = queue0 + queue1 + queue2 + queueP;
    queue0.clear();
    queue1.clear();
    queue2.clear();
    queueP.clear();
    // Reported with an empty answer (no exception code: nothing refused them), unsent.
    for (S_CommuPkg *pkg : qAsConst(taken))
        reportUnsent(pkg, 0);
    watchWait();
    QThread::msleep(10);
}
