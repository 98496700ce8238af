/*
 * Turns a request into link bytes and the link's report back into a result, and tracks what became
 * of the request in between. Encoding ends in makePacket, which seals the bytes and shares the
 * frame's marks with the driver. Decoding starts with checkAnswer, may go through checkLength42
 * and ends in finish, which emits the result. Sender and driver meet only in atomic marks, so a
 * frame can be withdrawn from another thread while the driver is about to take it.
 */
#include "devicelib/protocol/BaseDataFrame.h"
#include "devicelib/protocol/FrameLedger.h"
#include "devicelib/protocol/MemobusProtocol.h"

#include <QDateTime>

namespace {
std::atomic<quint64> s_frameSerials{0};
} // namespace

BaseDataFrame::BaseDataFrame(int frameType_, quint8 slave_, int priority_, quint16 maxWaitTime_)
    : frameType(frameType_), priority(priority_), maxWaitTime(maxWaitTime_), slave(slave_), serial(++s_frameSerials)
{
}

// The single exchange from queued to withdrawn decides the race with the driver: only one side can
// win. On failure `expected` holds the stage found, so a second call on a withdrawn frame still
// returns true, while a taken frame returns false.
bool BaseDataFrame::withdraw()
{
    int expected = CommuIF::PkgQueued;
    if (m_marks->stage.compare_exchange_strong(expected, CommuIF::PkgWithdrawn)) {
        FrameLedger::givenUp(serial);
        FrameLedger::withdrawn(serial);
        return true;
    }
    // Taken up by the driver first, it left before the wait ended: no give-up to record (the
    // driver stamps its taking after the exchange, which could read as a send after it).
    if (expected != CommuIF::PkgTaken)
        FrameLedger::givenUp(serial);
    return expected == CommuIF::PkgWithdrawn;
}

// The order of the tests matters: a frame that was never taken counts as Withdrawn whatever `rs`
// says, and doubt is ruled out before an error code is read as the drive's refusal.
void BaseDataFrame::settleOutcome(const S_RegResult &rs, bool unsent, bool ambiguous)
{
    RequestOutcome o;
    if (unsent || !wasTaken())
        o = RequestOutcome::Withdrawn;
    else if (ambiguous || !rs.valid || rs.errorCode == NOANSWER_ERROR || rs.errorCode >= 0x1000)
        o = RequestOutcome::Unknown; // it left the host; no answer that can be trusted came
    else if (rs.errorCode != 0)
        o = RequestOutcome::Refused;
    else
        o = RequestOutcome::Answered;
    int pending = int(RequestOutcome::Pending);
    // Only the first report sets the outcome, as a later one no longer finds Pending.
    m_outcome.compare_exchange_strong(pending, int(o));
    FrameLedger::settled(serial, o);
}

void BaseDataFrame::answerLate(const S_RegResult &rs)
{
    if (!rs.ok() || m_late.load())
        return;
    // The result is stored before the flag, since lateResult() reads it from other threads as soon
    // as the flag is set.
    m_lateResult = rs;
    m_late.store(true);
    int unknown = int(RequestOutcome::Unknown);
    m_outcome.compare_exchange_strong(unknown, int(RequestOutcome::Answered));
    FrameLedger::answeredLate(serial);
}

S_RegResult BaseDataFrame::lateResult() const
{
    return m_late.load() ? m_lateResult : S_RegResult();
}

// A promise gives out its future once and throws on a second get_future(), so the shared copy is
// kept.
std::shared_future<S_RegResult> BaseDataFrame::future()
{
    if (!m_futureTaken) {
        m_future = promise.get_future().share();
        m_futureTaken = true;
    }
    return m_future;
}

// Most significant byte first: 0x1234 in 2 bytes gives 12 34, in 8 bytes six zeros and then 12 34.
void appendBE(QByteArray &out, quint32 value, int bytes)
{
    // Bytes above the 32-bit value are zero (a shift by 32 or more would be undefined).
    for (int i = bytes - 1; i >= 0; --i)
        out.append(i < 4 ? char(value >> (8 * i)) : '\0');
}

QByteArray BaseDataFrame::header42(quint8 subFunction, quint8 dataLen, quint16 count, int bodyBytes) const
{
    QByteArray b;
    b.reserve(8 + bodyBytes + 2);
    b.append(char(slave));
    b.append(char(0x42));
    b.append(char(0xFF));
    b.append(char(0x00));
    b.append(char(subFunction));
    // The low bits grow with the value size: dataLen 2 gives 0x12, 4 gives 0x13.
    b.append(char(quint8(0x10 | quint8(dataLen / 2 + 1))));
    appendBE(b, count, 2);
    return b;
}

CommuIF::S_CommuPkgTx BaseDataFrame::makePacket(QByteArray &bytes, int answerLength)
{
    // Appends the CRC to the caller's own buffer, so the body must be complete and this must run
    // once per buffer.
    MemobusAppendCRC16MB(bytes);
    CommuIF::S_CommuPkgTx pkg;
    pkg.id = this;
    pkg.priority = quint8(priority);
    pkg.maxWaitTime = maxWaitTime;
    pkg.bytes = bytes;
    pkg.answerLength = answerLength;
    // Each pointer aliases one mark but owns the whole block, so the marks outlive the frame while
    // a packet holds them.
    pkg.stage = std::shared_ptr<std::atomic_int>(m_marks, &m_marks->stage);
    pkg.serial = serial;
    pkg.sent = std::shared_ptr<std::atomic_bool>(m_marks, &m_marks->sent);
    pkg.sentAt = std::shared_ptr<std::atomic<qint64>>(m_marks, &m_marks->sentAt);
    return pkg;
}

static QString timeText(const QTime &t)
{
    char buf[9];
    const int h = t.hour(), m = t.minute(), s = t.second();
    buf[0] = char('0' + h / 10);
    buf[1] = char('0' + h % 10);
    buf[2] = ':';
    buf[3] = char('0' + m / 10);
    buf[4] = char('0' + m % 10);
    buf[5] = ':';
    buf[6] = char('0' + s / 10);
    buf[7] = char('0' + s % 10);
    buf[8] = 0;
    return QString::fromLatin1(buf, 8);
}

// QTime::currentTime() re-reads the time zone on every call; answers arrive thousands of times a
// second, so the local time of day is derived once per wall-clock second and per thread.
static QTime timeOfDayNow()
{
    thread_local qint64 cachedSecond = -1;
    thread_local int cachedSecondOfDay = 0;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 sec = ms / 1000;
    if (sec != cachedSecond) {
        cachedSecond = sec;
        cachedSecondOfDay = QTime(0, 0).secsTo(QTime::currentTime());
    }
    return QTime::fromMSecsSinceStartOfDay(cachedSecondOfDay * 1000 + int(ms % 1000));
}

// Size is tested before the CRC and the function byte, so a[1] exists when read. `valid` is true
// even on failure; errorCode tells success.
S_RegResult BaseDataFrame::checkAnswer(const CommuIF::S_CommuPkgRx &rxPkg)
{
    rxTime = timeOfDayNow();
    queueWaitMs = rxPkg.queueWaitMs;
    answerMs = rxPkg.answerMs;

    int code = 0;
    const QByteArray &a = rxPkg.bytes;
    if (rxPkg.status != 0)
        code = NOANSWER_ERROR;
    else if (a.size() < 4)
        code = DATANUMB_ERROR;
    else if (!MemobusCheckCRC16MB(a))
        code = CRC_ERROR;
    else if (quint8(a[1]) & 0x80)
        code = a.size() > 5 ? quint8(a[5]) : 0;
    errorCode = code;

    S_RegResult rs;
    rs.valid = true;
    rs.frameType = frameType;
    rs.priority = priority;
    rs.errorCode = code;
    rs.time = timeText(rxTime);
    rs.queueWaitMs = queueWaitMs;
    rs.answerMs = answerMs;
    return rs;
}

void BaseDataFrame::checkLength42(S_RegResult &rs, const QByteArray &answer, quint8 subFunction, int count,
                                  quint8 dataLen) const
{
    if (rs.errorCode != 0)
        return;
    // A wrong length leaves valueList unfilled. Values start at offset 8, after a header laid out
    // as in header42.
    if (answer.size() != Memobus42AnswerLength(0x42, subFunction, count, dataLen))
        rs.errorCode = DATANUMB_ERROR;
    else if (subFunction == 1 || subFunction == 3)
        rs.valueList = MemobusUnpackBE(answer, 8, dataLen, count);
}

S_RegResult BaseDataFrame::finish(S_RegResult &rs)
{
    errorCode = rs.errorCode;
    emit signal_DataFrameReceived(rs);
    return rs;
}
