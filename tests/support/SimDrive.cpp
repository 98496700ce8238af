/*
 * Turns request frames into timed answers from a table of registers. receive parses and logs a
 * frame, picks the fault that applies, offers the request to the behaviours in list order and
 * falls back on the register table, then works out the delay and adds the CRC. Behaviours call
 * back into the drive while receive holds the mutex, so that mutex has to be re-entrant. Delays,
 * drops and departure actions they ask for belong to the current request and are reset when the
 * next one starts.
 */
#include "tests/support/SimDrive.h"

#include "devicelib/protocol/MemobusProtocol.h"
#include "devicelib/protocol/VirtualAddrCell.h"


namespace {

void appendBE(QByteArray &out, quint32 value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out.append(char(value >> (8 * i)));
}

quint32 maskTo(quint32 v, int dataLen)
{
    // Four bytes and more are passed through, since shifting a 32-bit one by 32 is undefined.
    // Width 2 keeps the low 16 bits.
    return dataLen >= 4 ? v : (v & ((1u << (8 * dataLen)) - 1));
}

// Data-type byte 0x10 | (len / 2 + 1) back to a byte width.
int widthOfType(quint8 type)
{
    // Nibble 1 stands for 1 byte, 2 for 2 and 3 for (3 - 1) * 2 = 4. Nibble 0 is read as 1 byte
    // too, so the width is never zero.
    const int n = type & 0x0F;
    return n <= 1 ? 1 : (n - 1) * 2;
}

// The refusal carries the function with its top bit set, 0x42 becoming 0xC2. It has no CRC yet;
// receive appends that to every answer in one place.
QByteArray exceptionAnswer(const SimRequest &req, int code)
{
    QByteArray a;
    a.append(char(req.slave));
    a.append(char(req.function | 0x80));
    a.append(char(0xFF));
    a.append(char(0x00));
    a.append(char(req.subFunction));
    a.append(char(code));
    return a;
}

} // namespace

qint64 SimLinkModel::delayUs(int requestBytes, int answerBytes) const
{
    // A rate of zero or less makes the transfer free and leaves the turnaround alone. At 1000000
    // bytes per second, 14 + 10 bytes take 24 us.
    const double transferUs = bytesPerSecond > 0 ? (requestBytes + answerBytes) * 1e6 / bytesPerSecond : 0.0;
    return turnaroundUs + qint64(transferUs + 0.5);
}

// Queues a transfer behind those already booked and returns only the wait, not the transfer's own
// time. If 300 us are booked on an idle link and another 300 us are asked for 100 us later, the
// second caller gets 200 and the link is busy until 600.
qint64 SimSharedLink::takeUs(qint64 linkUs)
{
    std::lock_guard<std::mutex> guard(lock);
    const auto now = std::chrono::steady_clock::now();
    const auto from = std::max(now, busyUntil);
    busyUntil = from + std::chrono::microseconds(linkUs);
    return std::chrono::duration_cast<std::chrono::microseconds>(from - now).count();
}

SimDrive::SimDrive(const QString &serial, int axisCount)
    : m_serial(serial), m_axisCount(axisCount)
{
    m_clock.start();
}

qint64 SimDrive::elapsedMs() const
{
    return m_clock.elapsed();
}

void SimDrive::restoreDefaults(int axis, int area)
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    // The defaults go straight into the table: read-only registers are reset as well, and no
    // behaviour hears of it through registerWritten.
    for (auto it = m_regs.begin(); it != m_regs.end(); ++it) {
        if (it.key().first != storageArea(area) || axis < 0 || axis >= it->values.size())
            continue;
        const SimRegisterDef &d = it->def;
        const quint32 v = d.defaults.isEmpty() ? 0u : d.defaults.value(axis, d.defaults.first());
        it->values[axis] = maskTo(v, d.dataLen);
    }
}

void SimDrive::setException(int area, int index, int code)
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    auto it = m_regs.find({storageArea(area), index});
    // The code sits in the definition, so 0 lifts it and defining the register again replaces it.
    // An unknown register is ignored.
    if (it != m_regs.end())
        it->def.exception = code;
}

QString SimDrive::serial() const
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    return m_serial;
}

int SimDrive::axisCount() const
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    return m_axisCount;
}

void SimDrive::setAxisCount(int n)
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    m_axisCount = n;
}

void SimDrive::defineRegister(const SimRegisterDef &def)
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    Reg reg;
    reg.def = def;
    reg.def.area = storageArea(def.area);
    // Four values are kept whatever the axis count is, so setAxisCount can raise the count up to
    // four later. Axes beyond the defaults list take its first entry: with {5, 7}, axis 2 starts
    // at 5.
    for (int axis = 0; axis < 4; ++axis) {
        const quint32 v = def.defaults.isEmpty() ? 0u : def.defaults.value(axis, def.defaults.first());
        reg.values.append(maskTo(v, def.dataLen));
    }
    // Replaces an existing register of the same key together with its current values.
    m_regs.insert({reg.def.area, def.index}, reg);
}

void SimDrive::defineRegisters(const QList<SimRegisterDef> &defs)
{
    for (const SimRegisterDef &d : defs)
        defineRegister(d);
}

void SimDrive::defineIdentity(const SimIdentity &id)
{
    auto ro = [](int area, int index, quint32 v) {
        SimRegisterDef d;
        d.area = area;
        d.index = index;
        d.defaults = {v};
        d.readOnly = true;
        return d;
    };
    QList<SimRegisterDef> defs = {
        ro(RegArea_Info, 0x0000, id.modelId),   ro(RegArea_Info, 0x0005, id.firmHigh),
        ro(RegArea_Info, 0x0006, id.firmLow),   ro(RegArea_Info, 0x0845, id.axisCount),
        ro(RegArea_Op, 0x0104, id.sampTime),    ro(RegArea_Op, 0x0105, id.sampLlim),
        ro(RegArea_Op, 0x0106, id.sampUlim),    ro(RegArea_Op, 0x010B, id.maxTrcBuffSize),
    };
    // The name is packed two characters to a word, first one high, so "AB" gives 0x4142. Eight
    // words hold 16 characters; a longer name is cut and a shorter one filled with zeros.
    for (int w = 0; w < 8; ++w) {
        const QByteArray &n = id.controllerName;
        const quint8 hi = 2 * w < n.size() ? quint8(n.at(2 * w)) : 0;
        const quint8 lo = 2 * w + 1 < n.size() ? quint8(n.at(2 * w + 1)) : 0;
        defs.append(ro(RegArea_Info, 0x0800 + w, quint32(hi) << 8 | lo));
    }
    defineRegisters(defs);
}

bool SimDrive::hasRegister(int area, int index) const
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    return m_regs.contains({storageArea(area), index});
}

quint32 SimDrive::value(int axis, int area, int index) const
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    auto it = m_regs.constFind({storageArea(area), index});
    // A missing register and one that holds 0 look the same here; hasRegister tells them apart.
    if (it == m_regs.constEnd() || axis < 0 || axis >= it->values.size())
        return 0;
    // Boot mode only masks the stored model, which shows again once the mode is switched off.
    if (m_boot && storageArea(area) == RegArea_Info && index == 0)
        return 0xB007;
    return it->values.at(axis);
}

// The direct way into the table: it skips the read-only and range checks and calls no hooks, and a
// missing register or axis is ignored.
void SimDrive::setValue(int axis, int area, int index, quint32 v)
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    auto it = m_regs.find({storageArea(area), index});
    if (it != m_regs.end() && axis >= 0 && axis < it->values.size())
        it->values[axis] = maskTo(v, it->def.dataLen);
}

void SimDrive::setBootMode(bool on)
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    m_boot = on;
}

bool SimDrive::bootMode() const
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    return m_boot;
}

void SimDrive::setLinkModel(double bytesPerSecond, int turnaroundUs)
{
    // Without a rate the turnaround is dropped as well.
    setLinkModel(SimLinkModel::rated(bytesPerSecond > 0 ? turnaroundUs : 0, bytesPerSecond));
}

void SimDrive::addAnswerDelayUs(qint64 us)
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    // Calls within one request add up. Outside a request the delay is lost, because receive starts
    // each one from zero.
    m_requestExtraUs += us;
}

void SimDrive::dropAnswer()
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    // The request is still carried out and its changes stay; only the answer is withheld.
    m_requestDropped = true;
}

void SimDrive::afterAnswerLeft(std::function<void()> action)
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    // receive moves the collected actions into the answer's Departure, even when no answer is
    // sent.
    m_requestAfterLeft.push_back(std::move(action));
}

int SimDrive::answersInFlight() const
{
    return m_answersInFlight->load();
}

void SimDrive::setAxisException(int axis, int area, int index, int code)
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    // Kept apart from the register definitions, so these codes survive a redefinition. checkAccess
    // looks at them after the register's own code.
    const auto key = std::make_tuple(axis, storageArea(area), index);
    if (code)
        m_axisExceptions.insert(key, code);
    else
        m_axisExceptions.remove(key);
}

void SimDrive::setLatencyMs(int ms)
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    m_latencyMs = ms;
}

void SimDrive::setLinkModel(const SimLinkModel &model)
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    m_link = model;
    // The carried rest of a millisecond belongs to the old model's timing.
    m_delayCarryUs = 0;
}

void SimDrive::startLinkWindow()
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    // The number travels with each answer; the driver drops its lateness credit when it sees a new
    // one.
    ++m_linkWindow;
}

SimLinkStats SimDrive::linkStats() const
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    return m_linkStats;
}

void SimDrive::clearLinkStats()
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    m_linkStats = SimLinkStats();
}

void SimDrive::stall(int ms)
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    // Requests are still carried out during the stall and only their answers wait. A new call
    // replaces the old end, so 0 ends a stall.
    m_stallUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

// A positive frame count is used up by matching requests, 0 switches the fault off and a negative
// count lasts until changed. For SilentAfter the count is instead the number of requests still
// answered first.
void SimDrive::setFault(SimFault fault, int frames, int faultDelayMs, int exceptionCode)
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    m_fault = fault;
    m_faultFrames = frames;
    m_faultDelayMs = faultDelayMs;
    m_faultException = exceptionCode;
    // A flag that has been released is replaced, not reset, so answers holding the old one stay
    // released. While answers are still held, the flag is kept and one release frees them all.
    if (fault == SimFault::HeldAnswer && (!m_release || m_release->load()))
        m_release = std::make_shared<std::atomic_bool>(false);
}

void SimDrive::releaseHeldAnswers()
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    // The fault itself stays set: later answers under it get the same released flag and are not
    // held.
    if (m_release)
        m_release->store(true);
}

void SimDrive::setFaultFilter(const std::function<bool(const SimRequest &)> &filter)
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    m_faultFilter = filter;
}

void SimDrive::addBehaviour(const std::shared_ptr<SimBehaviour> &behaviour, bool first)
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    // The order decides who answers: the first behaviour that handles a request or a register read
    // ends the search, so one put in front overrides the others.
    if (first)
        m_behaviours.prepend(behaviour);
    else
        m_behaviours.append(behaviour);
}

QList<SimRequest> SimDrive::frameLog() const
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    return m_log;
}

// Lists what the host asked for, so requests the drive refused are included. The position counts
// from the last clearing of the log.
QList<SimAccess> SimDrive::accessesSince(int from) const
{
    QList<SimAccess> out;
    const QList<SimRequest> log = frameLog();
    for (int i = qMax(0, from); i < log.size(); ++i) {
        const SimRequest &r = log.at(i);
        if (r.lost || r.function != 0x42 || r.subFunction < 1 || r.subFunction > 4)
            continue;
        const bool write = r.subFunction == 2 || r.subFunction == 4;
        const bool consecutive = r.subFunction == 1 || r.subFunction == 2;
        const int n = write ? r.values.size() : r.busAddrs.size();
        for (int k = 0; k < n; ++k) {
            quint8 axis = 0;
            uint area = 0;
            int index = 0;
            if (!DecodeVirtualAddr(r.busAddrs.value(consecutive ? 0 : k), axis, area, index))
                continue;
            SimAccess a;
            a.axis = axis;
            a.area = int(area);
            // A block write carries one address for all its values: three values from index 0x10
            // are listed as 0x10, 0x11 and 0x12.
            a.index = index + (consecutive ? k : 0);
            a.write = write;
            a.value = write ? r.values.at(k) : 0u;
            a.atMs = r.atMs;
            out.append(a);
        }
    }
    return out;
}

void SimDrive::noteAnswered(quint64 serial)
{
    // Taken before the lock, so that waiting for the mutex does not count as answer time.
    const qint64 ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch()).count();
    std::lock_guard<decltype(mutex)> lock(mutex);
    // Searched by serial from the newest entry, as positions change when the log is cleared. An
    // entry already cleared is passed over silently.
    for (int i = m_log.size() - 1; i >= 0; --i) {
        if (m_log.at(i).serial == serial) {
            m_log[i].answeredNs = ns;
            return;
        }
    }
}

int SimDrive::frameCount() const
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    return m_log.size();
}

void SimDrive::clearFrameLog()
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    m_log.clear();
}

// Does no length check of its own; the caller must know that offset + width lies within the bytes.
quint32 SimDrive::readBE(const QByteArray &b, int offset, int width)
{
    quint32 v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | quint8(b.at(offset + i));
    return v;
}

// Never rejects a frame: it fills in what the length allows. A cut-off frame ends with fewer
// addresses or values than its count, which answer42 then refuses.
SimRequest SimDrive::parse(const QByteArray &b)
{
    SimRequest r;
    r.bytes = b;
    r.crcOk = b.size() >= 4 && MemobusCheckCRC16MB(b);
    if (b.size() < 4)
        return r;
    r.slave = quint8(b.at(0));
    r.function = quint8(b.at(1));
    r.subFunCode = quint16(readBE(b, 2, 2));
    if (r.function != 0x42 || b.size() < 10)
        return r;
    r.subFunction = quint8(b.at(4));
    r.dataLen = widthOfType(quint8(b.at(5)));
    r.count = int(readBE(b, 6, 2));
    const int body = b.size() - 2; // CRC excluded
    switch (r.subFunction) {
    case 1:
        if (body >= 12)
            r.busAddrs.append(readBE(b, 8, 4));
        break;
    case 2:
        if (body >= 12)
            r.busAddrs.append(readBE(b, 8, 4));
        // Values follow the 8-byte header and the 4-byte address. Three 2-byte values end at byte
        // 18, so the body must have at least 18 bytes.
        for (int i = 0; i < r.count && 12 + (i + 1) * r.dataLen <= body; ++i)
            r.values.append(readBE(b, 12 + i * r.dataLen, r.dataLen));
        break;
    case 3:
        for (int i = 0; i < r.count && 8 + (i + 1) * 4 <= body; ++i)
            r.busAddrs.append(readBE(b, 8 + i * 4, 4));
        break;
    case 4:
        // Each entry takes 8 bytes, a 4-byte address and a 4-byte slot. Narrower values stand at
        // the front of the slot, and the cap of 4 keeps wider types from reading into the next
        // entry.
        for (int i = 0; i < r.count && 8 + (i + 1) * 8 <= body; ++i) {
            r.busAddrs.append(readBE(b, 8 + i * 8, 4));
            r.values.append(readBE(b, 12 + i * 8, qMin(r.dataLen, 4)));
        }
        break;
    default:
        break;
    }
    return r;
}

// Returns 0 when the access is allowed, otherwise the code for the refusal. The order settles
// which code wins: axis, unknown register, injected codes, then for writes read-only before range.
int SimDrive::checkAccess(int axis, int area, int index, bool write, quint32 v) const
{
    if (axis >= m_axisCount)
        return SELAXIS_ERROR;
    auto it = m_regs.constFind({storageArea(area), index});
    if (it == m_regs.constEnd())
        return MEMADRES_ERROR;
    const SimRegisterDef &d = it->def;
    if (d.exception)
        return d.exception;
    if (const int code = m_axisExceptions.value(std::make_tuple(axis, storageArea(area), index)))
        return code;
    if (!write)
        return 0;
    if (d.readOnly)
        return LMITACCS_ERROR;
    if (d.checkRange) {
        const quint32 m = maskTo(v, d.dataLen);
        // Compared in 64 bits so that large unsigned values stay positive. A signed 2-byte 0xFFFE
        // becomes 65534 - 65536 = -2.
        qint64 n = m;
        if (d.isSigned && d.dataLen < 4 && (m & (1u << (8 * d.dataLen - 1))))
            n = qint64(m) - (qint64(1) << (8 * d.dataLen));
        else if (d.isSigned && d.dataLen >= 4)
            n = qint32(m);
        if (n < d.lower || n > d.upper)
            return RANGOUTS_ERROR;
    }
    return 0;
}

quint32 SimDrive::readValue(int axis, int area, int index)
{
    for (const auto &b : qAsConst(m_behaviours)) {
        quint32 v = 0;
        if (b->readRegister(*this, axis, area, index, v))
            return v;
    }
    return value(axis, area, index);
}

void SimDrive::writeValue(int axis, int area, int index, quint32 v)
{
    // Stored before the behaviours are told, so they see the new value and may overwrite it.
    // Unlike a read, a write is reported to all of them.
    setValue(axis, area, index, v);
    for (const auto &b : qAsConst(m_behaviours))
        b->registerWritten(*this, axis, area, index, v);
}

QByteArray SimDrive::answer42(const SimRequest &req)
{
    // Resolve every register first: a request is carried out whole or not at all.
    struct Access
    {
        int axis, area, index;
        quint32 value;
    };
    QList<Access> accesses;
    const bool write = req.subFunction == 2 || req.subFunction == 4;
    const bool consecutive = req.subFunction == 1 || req.subFunction == 2;
    if (req.subFunction < 1 || req.subFunction > 4)
        return exceptionAnswer(req, MODETYPE_ERROR);
    // Block requests carry a single address, listed ones an address per register. A count of 0 is
    // refused as well.
    const int expectedAddrs = consecutive ? 1 : req.count;
    if (req.busAddrs.size() != expectedAddrs || (write && req.values.size() != req.count) || req.count == 0)
        return exceptionAnswer(req, DATANUMB_ERROR);
    for (int i = 0; i < req.count; ++i) {
        quint8 axis = 0;
        uint area = 0;
        int index = 0;
        if (!DecodeVirtualAddr(req.busAddrs.at(consecutive ? 0 : i), axis, area, index))
            return exceptionAnswer(req, MEMADRES_ERROR);
        if (consecutive)
            index += i;
        const quint32 v = write ? req.values.at(i) : 0;
        if (const int code = checkAccess(axis, int(area), index, write, v))
            return exceptionAnswer(req, code);
        accesses.append({axis, int(area), index, v});
    }

    // The answer repeats the request's header up to the count; for a write that is all of it. A
    // read of three 2-byte registers gives 8 + 6 = 14 bytes before the CRC.
    QByteArray a = req.bytes.left(8);
    if (write) {
        for (const Access &x : qAsConst(accesses))
            writeValue(x.axis, x.area, x.index, x.value);
    } else {
        for (const Access &x : qAsConst(accesses))
            appendBE(a, maskTo(readValue(x.axis, x.area, x.index), req.dataLen), req.dataLen);
    }
    return a;
}

SimDrive::Answer SimDrive::receive(const QByteArray &bytes, quint64 hostSerial)
{
    std::lock_guard<decltype(mutex)> lock(mutex);
    SimRequest req = parse(bytes);
    req.atMs = m_clock.elapsed();
    req.atNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch()).count();
    req.serial = ++m_requestSerial;
    req.hostSerial = hostSerial;
    // Logged before the CRC check, so garbled requests appear in the log too.
    m_log.append(req);

    Answer out;
    if (!req.crcOk)
        return out; // a drive ignores garbled requests

    m_requestExtraUs = 0;
    m_requestDropped = false;
    m_requestAfterLeft.clear();
    SimFault fault = SimFault::None;
    // With a count of 2, two matching requests are answered and bring it to 0, where it stays, so
    // the third and later ones get no answer.
    if (m_fault == SimFault::SilentAfter) {
        if (!m_faultFilter || m_faultFilter(req)) {
            if (m_faultFrames > 0)
                --m_faultFrames;
            else if (m_faultFrames == 0)
                fault = SimFault::NoAnswer;
        }
    } else if (m_faultFrames != 0 && (!m_faultFilter || m_faultFilter(req))) {
        fault = m_fault;
        if (m_faultFrames > 0)
            --m_faultFrames;
    }

    // Leaves before anything is carried out, whereas NoAnswer further down runs the request and
    // withholds only the answer.
    if (fault == SimFault::RequestLost) {
        m_log.last().lost = true;
        return out;
    }
    QByteArray a;
    bool handled = false;
    if (fault == SimFault::Exception) {
        // Refused before it was carried out.
        a = exceptionAnswer(req, m_faultException);
        handled = true;
    }
    for (const auto &b : qAsConst(m_behaviours)) {
        if (handled)
            break;
        handled = b->handleRequest(*this, req, a);
    }
    if (!handled)
        a = req.function == 0x42 && req.bytes.size() >= 10 ? answer42(req) : exceptionAnswer(req, FUNCCODE_ERROR);

    out.send = !m_requestDropped;
    // Processing time and the link's time for both frames (the answer's CRC included).
    const qint64 linkUs = m_link.delayUs(bytes.size(), a.size() + 2);
    // The wait for other users of a shared link delays this answer but is kept out of linkUs, so
    // it enters neither the statistics nor the catch-up allowance.
    const qint64 waitUs = m_link.shared ? m_link.shared->takeUs(linkUs) : 0;
    qint64 us = m_requestExtraUs + waitUs + linkUs;
    out.delayUs = qint64(m_latencyMs) * 1000 + us;
    // The rest below a millisecond is carried to the next answer, so delayMs does not lose it. Two
    // answers of 1600 us give 1 ms with 600 us left, then 2 ms with 200 us left.
    if (us > 0) {
        us += m_delayCarryUs;
        m_delayCarryUs = us % 1000;
    }
    out.delayMs = m_latencyMs + int(us / 1000);
    // The most the driver may take off this answer to make up for its own earlier lateness;
    // latency and added delays are not included.
    out.catchUpUs = m_link.catchUp ? linkUs : 0;
    out.linkWindow = m_linkWindow;
    out.serial = req.serial;
    out.ownThread = m_link.ownThread;
    // A behaviour may have cleared the log while it handled the request.
    if (!m_log.isEmpty() && m_log.last().serial == req.serial)
        m_log.last().linkUs = linkUs;
    if (out.send) {
        ++m_linkStats.frames;
        m_linkStats.bytes += bytes.size() + a.size() + 2;
        m_linkStats.busyUs += linkUs;
    }
    switch (fault) {
    case SimFault::None:
        break;
    case SimFault::NoAnswer:
        out.send = false;
        break;
    // Replaces the modelled delay entirely, and without a catch-up allowance the driver cannot
    // shorten it.
    case SimFault::LateAnswer:
        out.delayMs = m_faultDelayMs;
        out.catchUpUs = 0;
        out.delayUs = qint64(m_faultDelayMs) * 1000;
        break;
    case SimFault::HeldAnswer:
        out.release = m_release;
        break;
    case SimFault::Exception:
        break;
    case SimFault::LongAnswer:
        // Added before the CRC, so the frame is too long but its checksum is right.
        a.append('\0');
        break;
    case SimFault::WrongCrc:
    case SimFault::ShortAnswer:
    case SimFault::SilentAfter:
    case SimFault::RequestLost:
        break;
    }
    MemobusAppendCRC16MB(a);
    // These two faults work on the finished frame; applied earlier, the CRC would be computed over
    // the damage and match it.
    if (fault == SimFault::WrongCrc)
        a[a.size() - 1] = char(a.at(a.size() - 1) ^ 0x5A);
    if (fault == SimFault::ShortAnswer)
        a = a.left(3);
    out.bytes = a;
    out.departure = std::make_shared<Departure>();
    out.departure->actions = std::move(m_requestAfterLeft);
    m_requestAfterLeft.clear();
    if (out.send) {
        // Counted after the faults have settled whether the answer is sent. The matching decrement
        // holds its own copy of the pointer, so it needs neither the drive nor its lock.
        ++*m_answersInFlight;
        out.departure->actions.push_back([inFlight = m_answersInFlight] { --*inFlight; });
    }

    const auto now = std::chrono::steady_clock::now();
    if (out.send && now < m_stallUntil) {
        const qint64 stallUs = std::chrono::duration_cast<std::chrono::microseconds>(m_stallUntil - now).count();
        // The rest of the stall comes on top of the answer's own delay. Whole milliseconds are
        // rounded up, 2300 us to 3 ms, so the answer does not leave early.
        out.delayMs += int((stallUs + 999) / 1000);
        out.delayUs += stallUs;
    }
    return out;
}
