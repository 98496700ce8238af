#include "devicelib/download/DeviceWorkFlow.h"

#include "devicelib/download/BootLoaderCommands.h"
#include "devicelib/download/MotorParamFile.h"
#include "platform/files/GuardedFile.h"
#include "devicelib/nodes/CommuNode.h"

#include <QDataStream>
#include <QDebug>
#include <QElapsedTimer>
#include <QMutex>
#include <QSaveFile>

using namespace ZK_DLD;

namespace {

// The boot loader reads one EEPROM block of at most this many bytes per frame.
constexpr uint32_t EepromReadBlock = 448;

QString hexAddr(uint32_t addr)
{
    return QString::number(addr, 16).toUpper();
}

// One block's progress line after the step name: the block's length, address and answer
// time-out, and the share done with this block.
QString progress(const char *lengthLabel, uint32_t n, uint32_t addr, int waitMs, double done, double total)
{
    return QLatin1String(lengthLabel)
           + QStringLiteral("%1 Addr :%2 MaxWaitTime :%3 Persent:%4%")
                 .arg(n)
                 .arg(hexAddr(addr))
                 .arg(waitMs)
                 .arg(QString::number(done / total * 100.0, 'g', 6));
}

bool isBlockStep(const S_StepConfig &s)
{
    return s.type == ZK_DLD::FlashWrite || s.type == WriteEEPROM || s.type == ReadEEPROM;
}

// "Begin": the jump code sent again once the drive is back; only the boot loader may answer it.
bool isBeginStep(const S_StepConfig &s)
{
    return s.type == WriteMemobusReg && s.subFunCode == BootSub_JumpBoot && !s.isReconnect;
}

// A command whose repetition changes nothing on the drive: asked again when its answer is lost.
// The flash write's end only closes the write the blocks made.
bool isAskingStep(const S_StepConfig &s)
{
    return s.type == WriteMemobusReg && !s.isReconnect
           && (s.subFunCode == BootSub_ReadID || s.subFunCode == BootSub_ReadVersion
               || s.subFunCode == BootSub_FlashCondition || s.subFunCode == BootSub_FlashWriteEnd
               || isBeginStep(s));
}

// frame := header + the n bytes, reusing the list's storage when it is not shared.
void fillBlockFrame(QList<uint8_t> &frame, const QList<uint8_t> &header, const char *bytes, int n)
{
    const int size = header.size() + n;
    if (frame.size() > size)
        frame.erase(frame.begin() + size, frame.end());
    if (frame.size() < size) {
        frame.reserve(size);
        while (frame.size() < size)
            frame.append(0);
    }
    QList<uint8_t>::iterator it = frame.begin();
    for (uint8_t h : header)
        *it++ = h;
    for (int i = 0; i < n; ++i)
        *it++ = uint8_t(bytes[i]);
}

} // namespace

DeviceWorkFlow::DeviceWorkFlow(CommuNode *node)
    : m_node(node), m_mutex(new QMutex)
{
    // Counted where the state is announced: a drive that restarts faster than a poll, or
    // while the flow still waits for the answer of its restarting step, leaves its drop-off
    // behind.
    if (m_node) {
        connect(m_node, &CommuNode::signal_commuStateChanged, this,
                [this](int state) {
                    if (state == CommuState_Unable)
                        m_drops.fetch_add(1);
                },
                Qt::DirectConnection);
    }
}

DeviceWorkFlow::~DeviceWorkFlow()
{
    requestInterruption();
    wait();
}

bool DeviceWorkFlow::setSteps(QList<S_StepConfig> steps)
{
    // A running flow holds the mutex for its whole run: refuse at once instead of waiting.
    if (isRunning())
        return false;
    QMutexLocker lock(m_mutex.get());
    if (isRunning())
        return false;
    m_steps = steps;
    return true;
}

QList<S_StepConfig> DeviceWorkFlow::getSteps() const
{
    QMutexLocker lock(m_mutex.get());
    return m_steps;
}

int DeviceWorkFlow::stepCount() const
{
    QMutexLocker lock(m_mutex.get());
    return m_steps.size();
}

void DeviceWorkFlow::setRestartWaits(int dropOffMs, int comeBackMs, int pollMs)
{
    m_dropOffMs = dropOffMs;
    m_comeBackMs = comeBackMs;
    m_pollMs = qMax(1, pollMs);
}

QString DeviceWorkFlow::checkAnswer(QList<uint8_t> answer)
{
    return bootCheckAnswer(answer);
}

QString DeviceWorkFlow::checkStep(const S_StepConfig &step, const S_StepConfig *erase)
{
    // 0 would never advance, more than 65535 does not fit the block header's length.
    if (isBlockStep(step) && (step.maxDataFrameLen < 1 || step.maxDataFrameLen > 0xFFFF))
        return QStringLiteral("maxDataFrameLen out of range (1-65535)!");
    if (step.type == ZK_DLD::FlashWrite && !step.fileData.isEmpty()) {
        if (!erase)
            return QStringLiteral("no FlashErase before the write!");
        const quint64 begin = step.flashWrite.beginAddr;
        const quint64 end = begin + quint64(step.fileData.size());
        const quint64 eraseBegin = erase->flashErase.beginAddr;
        const quint64 eraseEnd = eraseBegin + quint64(erase->flashErase.eraseSize);
        if (begin < eraseBegin || end > eraseEnd)
            return QStringLiteral("write range outside the erased range!");
    }
    return QString();
}

void DeviceWorkFlow::run()
{
    QMutexLocker lock(m_mutex.get());
    if (!m_node || !checkList(m_steps))
        return;
    m_lastAnswerLost = false;
    for (int i = 0; i < m_steps.size(); ++i) {
        if (isInterruptionRequested())
            return;
        S_StepConfig *step = &m_steps[i];
        const int dropsBefore = m_drops.load();
        bool ok = true;
        switch (step->type) {
        case WriteMemobusReg:
            ok = runStepCommand(step);
            break;
        case ZK_DLD::FlashErase:
            ok = runStepFlashErase(step);
            break;
        case ZK_DLD::FlashWrite:
            ok = runStepFlashWrite(step);
            break;
        case WriteEEPROM:
            ok = runStepWriteEEPROM(step);
            break;
        case ReadEEPROM:
            ok = runStepReadEEPROM(step);
            break;
        }
        if (ok && step->isReconnect)
            ok = waitRestart(*step, dropsBefore);
        if (!ok)
            return;
        emit signal_flowState(QStringLiteral("Step Name:%1 Finished!").arg(step->stepName), true);
    }
}

bool DeviceWorkFlow::checkList(const QList<S_StepConfig> &steps)
{
    const S_StepConfig *erase = nullptr;
    for (const S_StepConfig &s : steps) {
        const QString why = checkStep(s, erase);
        if (!why.isEmpty()) {
            report(s, why, false);
            return false;
        }
        if (s.type == ZK_DLD::FlashErase)
            erase = &s;
    }
    return true;
}

QList<uint8_t> DeviceWorkFlow::send(const S_StepConfig &step, const QList<uint8_t> &data)
{
    return sendFrame(step.mainFunCode, step.subFunCode, data, step.maxWaitTime);
}

QList<uint8_t> DeviceWorkFlow::sendFrame(uint8_t mainFunCode, uint16_t subFunCode, const QList<uint8_t> &data,
                                         int waitMs)
{
    // The link holds the next frame back while a lost answer may still come late.
    int wait = qBound(0, waitMs, 0xFFFF);
    if (m_lastAnswerLost)
        wait = qMin(0xFFFF, wait + m_node->lostAnswerPauseMs());
    const QList<uint8_t> answer =
        m_node->SentMemobusBlock(mainFunCode, subFunCode, data, CommuIF::DFPriority_Normal, uint16_t(wait));
    m_lastAnswerLost = answer.isEmpty();
    return answer;
}

QList<uint8_t> DeviceWorkFlow::sendAsking(uint8_t mainFunCode, uint16_t subFunCode, const QList<uint8_t> &data,
                                          int waitMs)
{
    const QList<uint8_t> answer = sendFrame(mainFunCode, subFunCode, data, waitMs);
    if (!answer.isEmpty() || isInterruptionRequested())
        return answer;
    qDebug() << "DeviceWorkFlow::sendAsking" << "no answer, asked again:" << subFunCode;
    return sendFrame(mainFunCode, subFunCode, data, waitMs);
}

void DeviceWorkFlow::report(const S_StepConfig &step, const QString &tail, bool ok)
{
    emit signal_flowState(QStringLiteral("Step Name:%1 :").arg(step.stepName) + tail, ok);
}

bool DeviceWorkFlow::accept(const QList<uint8_t> &answer)
{
    const QString error = checkAnswer(answer);
    if (error.isEmpty())
        return true;
    emit signal_flowState(error, false);
    return false;
}

bool DeviceWorkFlow::runStepCommand(S_StepConfig *step)
{
    emit signal_flowState(QStringLiteral("Step Name:%1 Begin!").arg(step->stepName), true);
    const QList<uint8_t> answer = isAskingStep(*step)
                                      ? sendAsking(step->mainFunCode, step->subFunCode, step->dataList, step->maxWaitTime)
                                      : send(*step, step->dataList);
    // A restarting drive may go before its answer is out: a lost answer does not say the
    // command failed, the restart wait that follows tells whether the drive restarted.
    if (step->isReconnect && answer.isEmpty()) {
        qDebug() << "DeviceWorkFlow::run" << "no answer, the restart decides:" << step->stepName;
        return true;
    }
    if (!accept(answer))
        return false;
    // Without the boot loader's 5C 5C the application answered: nothing may be erased.
    if (isBeginStep(*step) && !bootAnswerFromBootLoader(answer)) {
        report(*step, QStringLiteral("Jumped to Application!"), false);
        return false;
    }
    return true;
}

bool DeviceWorkFlow::runStepFlashErase(S_StepConfig *step)
{
    emit signal_flowState(QStringLiteral("Step Name:%1 Begin!").arg(step->stepName), true);
    const S_StepKvx_FlashErase &e = step->flashErase;
    return accept(send(*step, bootEraseData(e.eraseSize, uint16_t(e.sectorSize), e.beginAddr)));
}

bool DeviceWorkFlow::runStepFlashWrite(S_StepConfig *step)
{
    return writeBlocks(step, step->flashWrite.beginAddr);
}

bool DeviceWorkFlow::runStepWriteEEPROM(S_StepConfig *step)
{
    if (!writeBlocks(step, step->writeEEPROM.beginAddr))
        return false;
    return step->subFunCode != BootSub_EEPROMWrite || verifyEeprom(step);
}

bool DeviceWorkFlow::writeBlocks(S_StepConfig *step, uint32_t baseAddr)
{
    m_unsettledWrites = false;
    const QByteArray &data = step->fileData;
    const int total = data.size();
    const int frame = step->maxDataFrameLen;
    const int waitMs = qBound(0, step->maxWaitTime, 0xFFFF);
    // One frame buffer for every block, overwritten in place: building a byte list element
    // by element costs more than the frame's own transfer.
    QList<uint8_t> bytes;
    for (int offset = 0; offset < total;) {
        if (isInterruptionRequested())
            return false;
        const int n = qMin(frame, total - offset);
        const uint32_t addr = baseAddr + uint32_t(offset);
        fillBlockFrame(bytes, bootBlockHeader(uint16_t(n), addr), data.constData() + offset, n);
        const QList<uint8_t> answer = send(*step, bytes);
        offset += n;
        report(*step, progress(" Length :", uint32_t(n), addr, waitMs, offset, total), true);
        // The drive may have stored a block whose answer did not come: the read-back of the
        // whole write after its last block tells.
        if (answer.isEmpty() && step->subFunCode == BootSub_EEPROMWrite && step->type == WriteEEPROM) {
            qDebug() << "DeviceWorkFlow::writeBlocks" << "no answer, the read-back decides:" << hexAddr(addr);
            m_unsettledWrites = true;
            continue;
        }
        if (!accept(answer)) {
            // The boot loader cannot read its flash back: a block whose answer did not come may
            // be stored or not, and the flow stops in the boot loader.
            if (answer.isEmpty() && step->type == ZK_DLD::FlashWrite)
                report(*step, QStringLiteral("驱动器未应答，Flash是否写入未知! Addr :%1").arg(hexAddr(addr)), false);
            return false;
        }
    }
    return true;
}

bool DeviceWorkFlow::verifyEeprom(S_StepConfig *step)
{
    // The EEPROM can be read back: a write counts only once its bytes are there.
    const QByteArray &data = step->fileData;
    const uint32_t base = step->writeEEPROM.beginAddr;
    const int waitMs = step->maxWaitTime;
    for (int offset = 0; offset < data.size();) {
        if (isInterruptionRequested())
            return false;
        const uint32_t n = qMin<uint32_t>(EepromReadBlock, uint32_t(data.size() - offset));
        const uint32_t addr = base + uint32_t(offset);
        const QList<uint8_t> answer =
            sendAsking(step->mainFunCode, BootSub_EEPROMRead, bootBlockHeader(uint16_t(n), addr), waitMs);
        // No good answer says nothing about the bytes stored: the answer's own fault is told,
        // and where a block's write went unanswered too, that its bytes are not known.
        if (!checkAnswer(answer).isEmpty()) {
            accept(answer);
            if (answer.isEmpty() && m_unsettledWrites)
                report(*step, QStringLiteral("驱动器未应答，EEPROM是否写入未知! Addr :%1").arg(hexAddr(addr)), false);
            return false;
        }
        QByteArray got;
        uint32_t bad = addr;
        bool same = bootBlockReadData(answer, n, got);
        for (uint32_t i = 0; same && i < n; ++i) {
            if (got.at(int(i)) != data.at(offset + int(i))) {
                same = false;
                bad = addr + i;
            }
        }
        if (!same) {
            report(*step, QStringLiteral("verify failed! Addr :%1").arg(hexAddr(bad)), false);
            return false;
        }
        offset += int(n);
    }
    return true;
}

bool DeviceWorkFlow::runStepReadEEPROM(S_StepConfig *step)
{
    step->fileData.clear();
    const uint32_t readLen = step->readEEPROM.readLen;
    const uint32_t frame = uint32_t(step->maxDataFrameLen);
    const int waitMs = qBound(0, step->maxWaitTime, 0xFFFF);
    uint32_t remaining = readLen;
    uint32_t addr = step->readEEPROM.beginAddr;
    while (remaining > 0) {
        if (isInterruptionRequested())
            return false;
        const uint32_t n = qMin(frame, remaining);
        const QList<uint8_t> answer =
            sendAsking(step->mainFunCode, step->subFunCode, bootBlockHeader(uint16_t(n), addr), waitMs);
        report(*step, progress(" Read Length :", n, addr, waitMs, double(readLen - (remaining - n)), readLen), true);
        addr += n;
        QString reason = checkAnswer(answer);
        QByteArray bytes;
        if (reason.isEmpty() && !bootBlockReadData(answer, n, bytes))
            reason = QStringLiteral("pkg size not right!");
        if (!reason.isEmpty()) {
            report(*step, reason, false);
            return false;
        }
        step->fileData.append(bytes);
        remaining -= n;
    }
    return saveReadBytes(*step);
}

bool DeviceWorkFlow::saveReadBytes(const S_StepConfig &step)
{
    const S_StepConfig_ReadEEPROM &r = step.readEEPROM;
    QByteArray content;
    switch (r.fileType) {
    case Ini: {
        S_MotorParamFile record;
        QString error = parseMotorParamImage(record, step.fileData);
        if (error.isEmpty())
            error = buildMotorParamIni(record, content);
        if (!error.isEmpty()) {
            report(step, error, false);
            return false;
        }
        break;
    }
    case Bin: {
        QDataStream out(&content, QIODevice::WriteOnly);
        out << step.fileData;
        break;
    }
    case Txt: {
        QString text;
        text.reserve(step.fileData.size() * 5);
        for (char b : step.fileData)
            text += QStringLiteral("0x%1,").arg(QString::number(quint8(b), 16).toUpper().rightJustified(2, QLatin1Char('0')));
        text.chop(1);
        content = text.toUtf8();
        break;
    }
    default:
        return true; // Prm and Xml reads are kept in the step only
    }
    // Written aside and renamed into place: a failure leaves an existing file as it was.
    QSaveFile file;
    if (GuardedFile::openForSave(file, r.filePath) != GuardedFile::Status::Ok) {
        report(step, GuardedFile::failureText(QStringLiteral("file open failed."), GuardedFile::lastFailure()), false);
        return false;
    }
    if (GuardedFile::commitSave(file, file.write(content) == content.size()) != GuardedFile::Status::Ok) {
        report(step, GuardedFile::failureText(QStringLiteral("file save failed."), GuardedFile::lastFailure()), false);
        return false;
    }
    report(step, r.filePath + QStringLiteral("save success! "), true);
    return true;
}

int DeviceWorkFlow::linkState()
{
    const int state = m_node->getCommuState();
    qDebug() << "DeviceWorkFlow::run" << "state" << state;
    return state;
}

bool DeviceWorkFlow::pause(int ms) const
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (isInterruptionRequested())
            return false;
        QThread::msleep(ulong(qBound<qint64>(1, ms - t.elapsed(), 20)));
    }
    return !isInterruptionRequested();
}

bool DeviceWorkFlow::waitRestart(const S_StepConfig &step, int dropsBefore)
{
    qDebug() << "DeviceWorkFlow::run" << "wait disconnect...";
    QElapsedTimer timer;
    int state = CommuState_Unable;
    bool dropped = false;
    for (bool again = false;; again = true) {
        timer.start();
        state = linkState();
        for (;;) {
            if (state == CommuState_Unable || m_drops.load() != dropsBefore
                || (step.requireInBoot && state == CommuState_Upgrade)) {
                dropped = true;
                break;
            }
            if (timer.elapsed() >= m_dropOffMs)
                break;
            if (!pause(m_pollMs))
                return false;
            m_node->reflashBaseInfo();
            state = linkState();
        }
        // A restart into the application that the boot loader did not take (its frame lost on
        // the way) is sent once more while the drive still answers as its boot loader.
        if (dropped || again || !step.requireInApp || state != CommuState_Upgrade)
            break;
        qDebug() << "DeviceWorkFlow::run" << "still in the boot loader, restart again:" << step.stepName;
        dropsBefore = m_drops.load();
        send(step, step.dataList);
    }
    if (!dropped) {
        qDebug() << "DeviceWorkFlow::run" << "disconnect timeout!";
        emit signal_flowState(QStringLiteral("Step Name:%1 disconnect timeout! 5s").arg(step.stepName), false);
    }

    // A step that must end in the application is back only once the drive is online as it;
    // a drive that came back in its boot loader has not run the new firmware.
    qDebug() << "DeviceWorkFlow::run" << "wait reboot...";
    timer.restart();
    state = linkState();
    for (;;) {
        const bool back = step.requireInApp ? state == CommuState_Online : state >= CommuState_Opening;
        if (back)
            return dropped;
        if (timer.elapsed() >= m_comeBackMs)
            break;
        if (!pause(m_pollMs))
            return false;
        state = linkState();
    }
    qDebug() << "DeviceWorkFlow::run" << "reboot timeout!";
    emit signal_flowState(QStringLiteral("Step Name:%1 reboot timeout 10s!").arg(step.stepName), false);
    return false;
}
