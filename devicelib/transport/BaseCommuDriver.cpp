#include "devicelib/transport/BaseCommuDriver.h"
#include "devicelib/protocol/MemobusProtocol.h"

#include <QDebug>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <chrono>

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
    void *id = pkg->id;
    delete pkg;
    emit signal_FbkDataFrame(id, rx);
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
    pkg->withdrawn = tx.withdrawn;
    pkg->ownerEnded = tx.ownerEnded;
    pkg->ahead = tx.ahead;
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
        pkg->status = 1;
        report(pkg);
        return;
    }
    if (!inFlight && !disposing)
        disposePkgList();
}

void BaseCommuDriver::send(QList<S_CommuPkg *> &queue)
{
    S_CommuPkg *pkg = queue.takeFirst();
    inFlight = pkg;
    pkg->queueWaitMs = elapsedSince(pkg->stamp);
    pkg->stamp = nowMs();
    if (pkg->sentAt) {
        pkg->sentAt->store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count());
    }
    pkg->written = dataWrite(pkg->txBytes);
    if (pkg->written && pkg->sent)
        pkg->sent->store(true);
    watchWait();
}

void BaseCommuDriver::watchWait()
{
    if (timer && !timer->isActive() && (inFlight || resyncUntilMs >= 0))
        timer->start();
}

void BaseCommuDriver::disposePkgList()
{
    if (!isOpen()) {
        flushPkgList();
        return;
    }
    disposing = true;
    // Packets are queued in time order, so only the front of a queue can have expired.
    for (QList<S_CommuPkg *> *queue : {&queue2, &queue1, &queue0}) {
        while (!queue->isEmpty() && nowMs() - queue->first()->stamp > queueExpiryMs) {
            S_CommuPkg *pkg = queue->takeFirst();
            qDebug() << "BaseCommuDriver::disposePkgList" << "Wait timeout! delete! Wait time: 10s";
            pkg->status = 1;
            pkg->queueWaitMs = elapsedSince(pkg->stamp);
            pkg->answerMs = 0;
            pkg->rxBytes.clear();
            setEnable(false);
            report(pkg);
        }
    }
    dropWithdrawn();
    disposing = false;
    if (inFlight || resyncUntilMs >= 0)
        return;
    if (!queue0.isEmpty())
        send(queue0);
    else if (!queue1.isEmpty())
        send(queue1);
    else if (!queue2.isEmpty())
        send(queue2);
}

void BaseCommuDriver::dropWithdrawn()
{
    for (QList<S_CommuPkg *> *queue : {&queue0, &queue1, &queue2}) {
        for (int i = 0; i < queue->size();) {
            S_CommuPkg *pkg = queue->at(i);
            const bool dropped = (pkg->withdrawn && pkg->withdrawn->load()) || (pkg->ownerEnded && pkg->ownerEnded->load());
            if (!dropped) {
                ++i;
                continue;
            }
            queue->removeAt(i);
            pkg->status = 1;
            pkg->queueWaitMs = elapsedSince(pkg->stamp);
            pkg->answerMs = 0;
            report(pkg);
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
        // While the device stops, only its end frames get their whole wait.
        const qint64 waitMs = endFirst && !pkg->ahead ? qMin<qint64>(pkg->maxWaitTime, overdueMs())
                                                      : qint64(pkg->maxWaitTime);
        if (elapsed > waitMs) {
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

int BaseCommuDriver::overdueMs() const
{
    int longest = 0;
    for (quint16 ms : recentAnswerMs)
        longest = qMax(longest, int(ms));
    return qMax(kOverdueFloorMs, 2 * longest);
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

bool BaseCommuDriver::answerReceived(const QByteArray &bytes)
{
    // Bytes for nothing sent (a late answer after a time-out) must not pass as the answer
    // of a packet that never reached the drive. The late answer itself puts the link back in
    // step: the next packet may go at once.
    if (!awaitingAnswer()) {
        if (lateAnswerMayCome() && MemobusAnswerBelongs(lateTx, lateAnswerLength, bytes)) {
            lateUntilMs = -1;
            if (resyncUntilMs >= 0)
                endResync();
        }
        return false;
    }
    // Stray bytes, or an answer to another request: the packet waits on and times out if its
    // own answer never comes.
    if (!answerBelongs(bytes))
        return false;
    S_CommuPkg *pkg = inFlight;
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
    QList<S_CommuPkg *> taken = queue0 + queue1 + queue2;
    queue0.clear();
    queue1.clear();
    queue2.clear();
    for (S_CommuPkg *pkg : qAsConst(taken)) {
        pkg->status = 0;
        pkg->queueWaitMs = 0;
        pkg->answerMs = elapsedSince(pkg->stamp);
        pkg->rxBytes.clear();
        report(pkg);
    }
    QThread::msleep(10);
}
