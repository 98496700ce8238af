#include "devicelib/download/UpgradeNode.h"

#include "devicelib/download/BootLoaderCommands.h"
#include "devicelib/master/WaitedRequest.h"
#include "devicelib/nodes/CommuNode.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QtAlgorithms>

#include <deque>

namespace {

const QMap<int, QString> &stateNameTable()
{
    static const QMap<int, QString> table{
        {DLDState_ReadID, QString::fromUtf8(QT_TRANSLATE_NOOP("UpgradeNode", "读ID"))},
        {DLDState_ReadVersion, QString::fromUtf8(QT_TRANSLATE_NOOP("UpgradeNode", "读软件版本"))},
        {DLDState_JumpBoot, QString::fromUtf8(QT_TRANSLATE_NOOP("UpgradeNode", "跳到Boot"))},
        {DLDState_Begin, QString::fromUtf8(QT_TRANSLATE_NOOP("UpgradeNode", "下载开始"))},
        {DLDState_FlashCondition, QString::fromUtf8(QT_TRANSLATE_NOOP("UpgradeNode", "Flash写入条件获取"))},
        {DLDState_FlashErase, QString::fromUtf8(QT_TRANSLATE_NOOP("UpgradeNode", "Flash擦除"))},
        {DLDState_FlashWrite, QString::fromUtf8(QT_TRANSLATE_NOOP("UpgradeNode", "Flash写入"))},
        {DLDState_FlashWriteEnd, QString::fromUtf8(QT_TRANSLATE_NOOP("UpgradeNode", "Flash写入结束"))},
        {DLDState_EEPROMWrite, QString::fromUtf8(QT_TRANSLATE_NOOP("UpgradeNode", "写EEPROM"))},
        {DLDState_EEPROMRead, QString::fromUtf8(QT_TRANSLATE_NOOP("UpgradeNode", "读EEPROM"))},
        {DLDState_WriteMotorParam, QString::fromUtf8(QT_TRANSLATE_NOOP("UpgradeNode", "写电机参数"))},
        {DLDState_ReadMotorParam, QString::fromUtf8(QT_TRANSLATE_NOOP("UpgradeNode", "读电机参数"))},
        {DLDState_Reboot, QString::fromUtf8(QT_TRANSLATE_NOOP("UpgradeNode", "设备重启中..."))},
        {DLDState_Finished, QString::fromUtf8(QT_TRANSLATE_NOOP("UpgradeNode", "传输完成!"))},
    };
    return table;
}

constexpr uint16_t BlockWaitMs = 3000;
constexpr size_t BlocksPostedAhead = 3; // the one on the link and two behind it
constexpr uint16_t RebootWaitMs = 5000;
constexpr uint16_t EepromBlockLength = 448;
// The longest the link holds frames back after an answer that did not come.
constexpr int LinkHoldAfterLossMs = 1000;

const QList<uint8_t> NoData{0x00, 0x00};

QString hex16(uint16_t v)
{
    return QString::number(v, 16).toUpper();
}

} // namespace

const StaticTable<int, QString> g_DLDStateNames(&stateNameTable);

UpgradeNode::UpgradeNode(QPointer<CommuNode> node, int axisCount)
    : m_node(node), m_axisCount(axisCount), m_mutex(new QMutex)
{
    // Counted where the state is announced: a drive that restarts faster than a poll still
    // leaves its drop-off behind.
    if (m_node) {
        connect(m_node.data(), &CommuNode::signal_commuStateChanged, this,
                [this](int state) {
                    if (state == CommuState_Unable)
                        m_drops.fetch_add(1);
                },
                Qt::DirectConnection);
    }
}

UpgradeNode::~UpgradeNode()
{
    requestInterruption();
    wait();
}

bool UpgradeNode::writeMotorParam(S_MotorParamFile file)
{
    return request(Run_WriteMotor, &file, 0);
}

bool UpgradeNode::readMotorParam(int axis)
{
    return request(Run_ReadMotor, nullptr, qBound(0, axis, 3));
}

bool UpgradeNode::readEEPROM()
{
    return request(Run_ReadEEPROM, nullptr, 0);
}

bool UpgradeNode::rebootDevice()
{
    return request(Run_Reboot, nullptr, 0);
}

bool UpgradeNode::request(int runType, const S_MotorParamFile *file, int axis)
{
    {
        QMutexLocker lock(m_mutex.get());
        if (m_busy || isRunning()) {
            qDebug() << "UpgradeNode::request" << "refused: a job is running" << m_runType;
            return false;
        }
        if (m_flow && m_flow->isRunning()) {
            qDebug() << "UpgradeNode::request" << "refused: the download flow is running";
            return false;
        }
        m_runType = runType;
        if (file)
            m_motorFile = *file;
        if (runType == Run_ReadMotor)
            m_motorFile.axisIndex = uint8_t(axis);
        m_busy = true;
        m_writeUnknown = false;
    }
    const bool urgent = runType == Run_WriteMotor || runType == Run_ReadEEPROM;
    start(urgent ? QThread::TimeCriticalPriority : QThread::HighPriority);
    return true;
}

int UpgradeNode::getRunType() const
{
    QMutexLocker lock(m_mutex.get());
    return m_runType;
}

int UpgradeNode::getCurrentState() const
{
    QMutexLocker lock(m_mutex.get());
    return m_currentState;
}

QByteArray UpgradeNode::getMotorParamData() const
{
    QMutexLocker lock(m_mutex.get());
    return m_motorData;
}

QByteArray UpgradeNode::getEEPROMData() const
{
    QMutexLocker lock(m_mutex.get());
    return m_eepromData;
}

bool UpgradeNode::lastJobSucceeded() const
{
    QMutexLocker lock(m_mutex.get());
    return m_lastSucceeded;
}

bool UpgradeNode::lastWriteUnknown() const
{
    QMutexLocker lock(m_mutex.get());
    return m_writeUnknown;
}

UpgradeNode::DriveAfterJob UpgradeNode::driveAfterJob() const
{
    QMutexLocker lock(m_mutex.get());
    return m_driveAfter;
}

bool UpgradeNode::isBusy() const
{
    QMutexLocker lock(m_mutex.get());
    return m_busy;
}

void UpgradeNode::setDownloadFlow(QPointer<QThread> flow)
{
    QMutexLocker lock(m_mutex.get());
    m_flow = flow;
}

QPointer<QThread> UpgradeNode::downloadFlow() const
{
    QMutexLocker lock(m_mutex.get());
    return m_flow;
}

void UpgradeNode::setCommandWait(uint16_t ms)
{
    m_commandWaitMs = ms;
}

void UpgradeNode::setRestartWaits(int dropOffMs, int comeBackMs, int pollMs)
{
    QMutexLocker lock(m_mutex.get());
    m_dropOffMs = dropOffMs;
    m_comeBackMs = comeBackMs;
    m_pollMs = qMax(1, pollMs);
}

void UpgradeNode::setRestartBound(int ms)
{
    QMutexLocker lock(m_mutex.get());
    m_restartBoundMs = qMax(0, ms);
}

void UpgradeNode::run()
{
    int runType = Run_None;
    {
        QMutexLocker lock(m_mutex.get());
        runType = m_runType;
    }
    QList<int> states;
    switch (runType) {
    case Run_WriteMotor:
        states = {DLDState_JumpBoot, DLDState_ReadID, DLDState_ReadVersion, DLDState_Begin,
                  DLDState_WriteMotorParam, DLDState_Reboot};
        break;
    case Run_ReadMotor:
        states = {DLDState_ReadMotorParam};
        break;
    case Run_ReadEEPROM:
        states = {DLDState_JumpBoot, DLDState_ReadID, DLDState_ReadVersion, DLDState_Begin,
                  DLDState_EEPROMRead, DLDState_Reboot};
        break;
    case Run_Reboot:
        states = {DLDState_Reboot};
        break;
    default:
        break;
    }
    m_sentAway = false;
    m_lastAnswerLost = false;
    const int dropsAtStart = m_drops.load();
    bool ok = !states.isEmpty();
    int failedState = -1;
    for (int state : qAsConst(states)) {
        if (isInterruptionRequested()) {
            ok = false;
            break;
        }
        setCurrentState(state);
        // The motor write goes on when only the version could not be read.
        if (!runState(state) && !(runType == Run_WriteMotor && state == DLDState_ReadVersion)) {
            ok = false;
            failedState = state;
            break;
        }
    }
    // A job that failed after its jump frame may have left the drive in its boot loader: it
    // brings the drive back itself (its own restart state has tried that already).
    if (!ok && m_sentAway && failedState != DLDState_Reboot && !isInterruptionRequested()) {
        setCurrentState(DLDState_Reboot);
        restartIntoApplication(false);
    }
    // A drive that never dropped off and is online still runs its application untouched.
    DriveAfterJob where = Drive_Untouched;
    QPointer<CommuNode> node = m_node;
    const int link = node ? node->getCommuState() : CommuState_Unable;
    if (m_sentAway && (link != CommuState_Online || m_drops.load() != dropsAtStart))
        where = link == CommuState_Online ? Drive_Application
                : link == CommuState_Upgrade ? Drive_BootLoader
                                             : Drive_Away;
    QMutexLocker lock(m_mutex.get());
    m_lastSucceeded = ok;
    m_driveAfter = where;
    m_busy = false;
}

bool UpgradeNode::runState(int state)
{
    switch (state) {
    case DLDState_ReadID:
        return stateReadId();
    case DLDState_ReadVersion:
        return stateReadVersion();
    case DLDState_JumpBoot:
        return stateJumpBoot();
    case DLDState_Begin:
        return stateBegin();
    case DLDState_EEPROMRead:
        return stateReadEeprom();
    case DLDState_WriteMotorParam:
        return stateWriteMotor();
    case DLDState_ReadMotorParam:
        return stateReadMotor();
    case DLDState_Reboot:
        return stateReboot();
    default:
        return false;
    }
}

bool UpgradeNode::stateReadId()
{
    report(DLDState_ReadID, false, 0);
    const QList<uint8_t> answer = send(BootSub_ReadID, NoData, m_commandWaitMs.load());
    if (!isAnswerOk(answer)) {
        report(DLDState_ReadID, true, 0);
        return false;
    }
    report(DLDState_ReadID, false, 100);
    logAnswer(answer);
    return true;
}

bool UpgradeNode::stateReadVersion()
{
    report(DLDState_ReadVersion, false, 0);
    const QList<uint8_t> answer = send(BootSub_ReadVersion, NoData, m_commandWaitMs.load());
    if (!isAnswerOk(answer)) {
        report(DLDState_ReadVersion, true, 0);
        return false;
    }
    report(DLDState_ReadVersion, false, 100);
    logAnswer(answer);
    // A short answer carries no version words; nothing past its end is read.
    uint16_t version1 = 0;
    uint16_t version2 = 0;
    if (bootAnswerVersions(answer, version1, version2))
        qDebug().noquote() << "DLDState_ReadVersion " << "Version1: " << hex16(version1) << "Version2: " << hex16(version2);
    return true;
}

bool UpgradeNode::stateJumpBoot()
{
    m_sentAway = true;
    const QList<uint8_t> answer = send(BootSub_JumpBoot, NoData, m_commandWaitMs.load());
    QPointer<CommuNode> node = m_node;
    // A lost answer does not say whether the drive jumped; the link does (it comes back as the
    // boot loader). The start state checks that the boot loader answers.
    if ((answer.isEmpty() || isAnswerOk(answer)) && node && node->rebootBlock(true))
        return true;
    report(DLDState_JumpBoot, true, 0);
    return false;
}

bool UpgradeNode::stateBegin()
{
    const QList<uint8_t> answer = send(BootSub_JumpBoot, NoData, m_commandWaitMs.load());
    if (!isAnswerOk(answer)) {
        report(DLDState_Begin, true, 0);
        return false;
    }
    report(DLDState_Begin, false, 100);
    logAnswer(answer);
    if (bootAnswerFromBootLoader(answer)) {
        qDebug() << "DLDState_Begin:" << "Jumped to Boot!";
        return true;
    }
    qDebug() << "DLDState_Begin:" << "Jumped to Application!";
    report(DLDState_Begin, true, 0);
    return false;
}

bool UpgradeNode::stateReadEeprom()
{
    report(DLDState_EEPROMRead, false, 0);
    {
        QMutexLocker lock(m_mutex.get());
        m_eepromData.clear();
    }
    const uint32_t end = m_eepromStart + m_eepromLength;
    if (isInterruptionRequested())
        return false;
    // One block request waits behind the one on the link, so that the link goes on with it as
    // soon as an answer is in, without waiting for this thread. The link still carries one
    // request at a time. The blocks are one run: the master takes the next one up only after
    // a good answer and while no stop was asked for, so nothing of the read reaches the drive
    // after a refused block, a stop or a lost link.
    const auto run = std::make_shared<RequestChain>();
    // Called in the master's thread until the run is closed below, never after.
    const auto goesOn = [this](uint16_t n) {
        return [this, n](const S_RegResult &rs) {
            return !isInterruptionRequested() && bootCheckAnswer(rs.rawBytes).isEmpty()
                   && bootBlockReadFits(rs.rawBytes, n);
        };
    };
    struct RunClosed
    {
        std::shared_ptr<RequestChain> run;
        ~RunClosed() { run->close(); }
    } closedOnReturn{run};
    struct Pending
    {
        CommuNode::PostedBlock posted;
        uint16_t length = 0;
    };
    uint32_t postedUpTo = m_eepromStart;
    const auto postNext = [&](Pending &p) {
        p.length = uint16_t(qMin<uint32_t>(EepromBlockLength, end - postedUpTo));
        QPointer<CommuNode> node = m_node;
        if (node)
            p.posted = node->postMemobusBlock(BootFunctionCode, BootSub_EEPROMRead,
                                              bootBlockHeader(p.length, postedUpTo), CommuIF::DFPriority_Normal,
                                              BlockWaitMs, run, goesOn(p.length));
        else
            run->close();
        postedUpTo += p.length;
    };
    // The run keeps what this thread has not taken yet from reaching the drive after a refusal
    // or a stop, so a few blocks may wait posted: one late wake-up of this thread then does
    // not leave the link idle.
    std::deque<Pending> posted;
    const auto topUp = [&] {
        while (posted.size() < BlocksPostedAhead && postedUpTo < end) {
            posted.emplace_back();
            postNext(posted.back());
        }
    };
    topUp();
    uint32_t address = m_eepromStart;
    while (!posted.empty()) {
        Pending current = std::move(posted.front());
        posted.pop_front();
        QPointer<CommuNode> node = m_node;
        const QList<uint8_t> answer = node ? node->takeMemobusBlock(current.posted) : QList<uint8_t>();
        address += current.length;
        const int percent = int(quint64(address) * 100 / 0x4000);
        QByteArray block;
        const bool ok = bootCheckAnswer(answer).isEmpty() && bootBlockReadData(answer, current.length, block);
        // The next request is posted before this answer is logged and reported: the log line
        // of a block answer costs about as much as the block's time on the link.
        const bool more = ok && address < end && !isInterruptionRequested();
        if (more)
            topUp();
        logAnswer(answer);
        if (!ok) {
            isAnswerOk(answer); // logs an error answer's result code
            report(DLDState_EEPROMRead, true, percent);
            return false;
        }
        report(DLDState_EEPROMRead, false, percent);
        {
            QMutexLocker lock(m_mutex.get());
            m_eepromData.append(block);
        }
        if (!more)
            return address >= end;
    }
    return address >= end;
}

bool UpgradeNode::stateWriteMotor()
{
    report(DLDState_WriteMotorParam, false, 0);
    S_MotorParamFile file;
    {
        QMutexLocker lock(m_mutex.get());
        file = m_motorFile;
    }
    const int count = qPopulationCount(quint8(file.axisMask & 0x0F));
    QList<uint8_t> image;
    image.reserve(file.image.size());
    for (char c : qAsConst(file.image))
        image.append(uint8_t(c));
    int done = 0;
    for (int axis = 0; axis < 4; ++axis) {
        if (!(file.axisMask & (1u << axis)))
            continue;
        if (isInterruptionRequested())
            return false;
        {
            QMutexLocker lock(m_mutex.get());
            m_motorFile.axisIndex = uint8_t(axis);
        }
        const uint32_t address = motorParamAddress(axis);
        const QList<uint8_t> answer =
            send(BootSub_EEPROMWrite, bootBlockHeader(uint16_t(image.size()), address) + image, BlockWaitMs);
        logAnswer(answer);
        ++done;
        const int percent = 100 * done / count;
        // A write whose answer did not come may have been stored: the read-back tells.
        if (!answer.isEmpty() && !isAnswerOk(answer)) {
            report(DLDState_WriteMotorParam, true, percent);
            return false;
        }
        // Read back what the EEPROM now holds: a write the drive took but stored wrongly fails.
        // The read changes nothing: asked again when its answer did not come.
        QList<uint8_t> back = send(BootSub_EEPROMRead, bootBlockHeader(MotorParamImageSize, address), BlockWaitMs);
        if (back.isEmpty() && !isInterruptionRequested())
            back = send(BootSub_EEPROMRead, bootBlockHeader(MotorParamImageSize, address), BlockWaitMs);
        QByteArray stored;
        if (answer.isEmpty() && back.isEmpty()) {
            QMutexLocker lock(m_mutex.get());
            m_writeUnknown = true;
        }
        if (!isAnswerOk(back) || !bootBlockReadData(back, MotorParamImageSize, stored) || stored != file.image) {
            qDebug() << "UpgradeNode::stateWriteMotor" << "read-back differs at" << QString::number(address, 16);
            report(DLDState_WriteMotorParam, true, percent);
            return false;
        }
        report(DLDState_WriteMotorParam, false, percent);
    }
    return true;
}

bool UpgradeNode::stateReadMotor()
{
    report(DLDState_ReadMotorParam, false, 0);
    int axis = 0;
    {
        QMutexLocker lock(m_mutex.get());
        m_motorData.clear();
        axis = m_motorFile.axisIndex;
    }
    const QList<uint8_t> answer =
        send(BootSub_EEPROMRead, bootBlockHeader(MotorParamImageSize, motorParamAddress(axis)), BlockWaitMs);
    QByteArray data;
    if (isAnswerOk(answer) && bootBlockReadData(answer, MotorParamImageSize, data)) {
        {
            QMutexLocker lock(m_mutex.get());
            m_motorData = data;
            m_currentState = DLDState_Finished;
        }
        report(DLDState_Finished, false, 100);
        return true;
    }
    report(DLDState_ReadMotorParam, true, 100);
    return false;
}

bool UpgradeNode::stateReboot()
{
    if (!restartIntoApplication(true)) {
        report(DLDState_Reboot, true, 0);
        return false;
    }
    setCurrentState(DLDState_Finished);
    report(DLDState_Finished, false, 100);
    return true;
}

bool UpgradeNode::restartIntoApplication(bool mustRestart)
{
    int boundMs = 0;
    {
        QMutexLocker lock(m_mutex.get());
        boundMs = m_restartBoundMs;
    }
    QElapsedTimer bound;
    bound.start();
    const int dropsAtStart = m_drops.load();
    bool reported = false;
    for (bool first = true;; first = false) {
        if (isInterruptionRequested())
            return false;
        // The first restart of a restart state goes at once; otherwise one goes only to a
        // drive that answers as its boot loader, or that has not restarted yet.
        if (!(first && mustRestart)) {
            const int link = waitAnswering(bound, boundMs);
            if (link == CommuState_Online && (!mustRestart || m_drops.load() != dropsAtStart))
                return true;
            if (link != CommuState_Online && link != CommuState_Upgrade) {
                qDebug() << "UpgradeNode::restartIntoApplication" << "the drive is not back" << link;
                return false;
            }
        }
        const int dropsBefore = m_drops.load();
        m_sentAway = true;
        // A restarting drive may not answer: the link state decides.
        const QList<uint8_t> answer = send(BootSub_Reboot, NoData, RebootWaitMs);
        if (!reported)
            report(DLDState_Reboot, false, 0);
        reported = true;
        logAnswer(answer);
        const Back back = waitRestart(dropsBefore);
        if (back == Back::Online)
            return true;
        qDebug() << "UpgradeNode::restartIntoApplication" << "not back in the application"
                 << (back == Back::BootLoader ? "boot loader" : back == Back::NotDropped ? "no drop-off" : "not back");
        if (bound.elapsed() >= boundMs)
            return false;
    }
}

int UpgradeNode::waitAnswering(const QElapsedTimer &bound, int boundMs)
{
    int pollMs = 0;
    {
        QMutexLocker lock(m_mutex.get());
        pollMs = m_pollMs;
    }
    QPointer<CommuNode> node = m_node;
    for (;;) {
        const int link = node ? node->getCommuState() : CommuState_Unable;
        if (link == CommuState_Online || link == CommuState_Upgrade || !node || isInterruptionRequested()
            || bound.elapsed() >= boundMs)
            return link;
        QThread::msleep(ulong(pollMs));
    }
}

UpgradeNode::Back UpgradeNode::waitRestart(int dropsBefore)
{
    int dropOffMs = 0;
    int comeBackMs = 0;
    int pollMs = 0;
    {
        QMutexLocker lock(m_mutex.get());
        dropOffMs = m_dropOffMs;
        comeBackMs = m_comeBackMs;
        pollMs = m_pollMs;
    }
    QPointer<CommuNode> node = m_node;
    if (!node)
        return Back::NotBack;
    QElapsedTimer timer;
    timer.start();
    while (m_drops.load() == dropsBefore && node->getCommuState() != CommuState_Unable) {
        if (timer.elapsed() > dropOffMs || isInterruptionRequested()) {
            qDebug() << "UpgradeNode::waitRestart" << "disconnect timeout!";
            return Back::NotDropped;
        }
        QThread::msleep(ulong(pollMs));
    }
    timer.restart();
    for (;;) {
        const int link = node->getCommuState();
        if (link == CommuState_Online)
            return Back::Online;
        // Dropped off and answering as its boot loader again: that restart did not take.
        if (link == CommuState_Upgrade)
            return Back::BootLoader;
        if (timer.elapsed() > comeBackMs || isInterruptionRequested()) {
            qDebug() << "UpgradeNode::waitRestart" << "reboot timeout!" << link;
            return Back::NotBack;
        }
        QThread::msleep(ulong(pollMs));
    }
}

QList<uint8_t> UpgradeNode::send(uint16_t sub, const QList<uint8_t> &data, uint16_t waitMs)
{
    QPointer<CommuNode> node = m_node;
    if (!node)
        return {};
    // After a lost answer the link holds the next frame back a while, in case the answer comes
    // late: the next command's wait covers that hold, or a write that goes on past a lost
    // version answer would lose its next command too.
    const uint16_t wait = m_lastAnswerLost ? uint16_t(qMin(0xFFFF, waitMs + LinkHoldAfterLossMs)) : waitMs;
    const QList<uint8_t> answer = node->SentMemobusBlock(BootFunctionCode, sub, data, CommuIF::DFPriority_Normal, wait);
    m_lastAnswerLost = answer.isEmpty();
    return answer;
}

void UpgradeNode::report(int state, bool isError, int percent)
{
    emit signal_upgradeState(state, isError, percent);
}

void UpgradeNode::setCurrentState(int state)
{
    QMutexLocker lock(m_mutex.get());
    m_currentState = state;
}

bool UpgradeNode::isAnswerOk(QList<uint8_t> answer)
{
    if (bootCheckAnswer(answer).isEmpty())
        return true;
    // Only an error answer carries a result code worth logging.
    if (answer.size() >= 3 && answer.at(1) == BootErrorFunctionCode)
        qDebug() << "UpgradeNode::isAnswerOk"
                 << "Error Code" << QStringLiteral("0x%1").arg(QString::number(answer.at(2), 16).toUpper());
    return false;
}

// The list is written as QDebug writes a QStringList, ("0x1", "0xA0"), but built in one
// buffer of its final size: a block answer has 462 bytes, and appending its texts one by one
// cost the transfer thread more than the frame's time on the link.
void UpgradeNode::logAnswer(QList<uint8_t> answer)
{
    if (!QLoggingCategory::defaultCategory()->isDebugEnabled())
        return;
    static const char digits[] = "0123456789ABCDEF";
    int size = 2;
    for (uint8_t b : qAsConst(answer))
        size += (b >> 4 ? 6 : 5) + 2;
    if (!answer.isEmpty())
        size -= 2;
    QByteArray text(size, Qt::Uninitialized);
    char *out = text.data();
    *out++ = '(';
    for (int i = 0; i < answer.size(); ++i) {
        const uint8_t b = answer.at(i);
        if (i) {
            *out++ = ',';
            *out++ = ' ';
        }
        *out++ = '"';
        *out++ = '0';
        *out++ = 'x';
        if (b >> 4)
            *out++ = digits[b >> 4];
        *out++ = digits[b & 0x0F];
        *out++ = '"';
    }
    *out++ = ')';
    Q_ASSERT(out == text.data() + text.size());
    qDebug().noquote() << "UpgradeNode::logAnswer" << QLatin1String(text);
}
