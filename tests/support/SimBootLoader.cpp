/*
 * Acts as the drive's firmware-update side. handleRequest takes the requests with the boot
 * function code, lets armed faults act first, and then answers as the boot loader or as the
 * application, depending on the drive's boot mode. Flash, EEPROM and controller image are byte
 * arrays that are checked and changed at once; slowness is only added to the answer. Restart
 * commands go through restart, which has the unplugging and replugging done later on the
 * Scheduler's thread. Setters, getters and requests share m_lock: the methods that serve a request
 * run with it held, while the queued actions do not take it.
 */
#include "tests/support/SimBootLoader.h"

#include "devicelib/download/BootLoaderCommands.h"
#include "devicelib/protocol/MemobusProtocol.h"
#include "devicelib/records/CommuState.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "tests/support/SimDrive.h"
#include "tests/support/SimDriveBus.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <thread>

// Runs restart actions at their time on a thread of its own. The thread keeps its state
// alive by itself: an action that drops the last reference to the drive (and so destroys
// this scheduler from inside the thread) leaves the thread to finish on its own.
class SimBootLoader::Scheduler
{
public:
    using Clock = std::chrono::steady_clock;

    // The thread starts with the first action: a drive that never restarts costs none.
    Scheduler() : m_state(std::make_shared<State>()) {}

    ~Scheduler()
    {
        {
            std::lock_guard<std::mutex> l(m_state->mutex);
            m_state->stop = true;
        }
        // Actions still queued are dropped: the thread leaves its loop as soon as it sees stop.
        m_state->wake.notify_all();
        if (!m_thread.joinable())
            return;
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }

    void after(int ms, std::function<void()> action)
    {
        {
            std::lock_guard<std::mutex> l(m_state->mutex);
            m_state->queue.emplace(Clock::now() + std::chrono::milliseconds(ms), std::move(action));
        }
        // The action is queued before the thread starts or is woken, and run looks at the queue
        // under the mutex before it waits, so a wake-up that comes early loses nothing.
        std::call_once(m_started, [this] { m_thread = std::thread([s = m_state] { run(s); }); });
        m_state->wake.notify_all();
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable wake;
        std::multimap<Clock::time_point, std::function<void()>> queue; // equal times run in order
        bool stop = false;
    };

    static void run(std::shared_ptr<State> s)
    {
        std::unique_lock<std::mutex> l(s->mutex);
        while (!s->stop) {
            if (s->queue.empty()) {
                s->wake.wait(l);
                continue;
            }
            const auto it = s->queue.begin();
            if (Clock::now() < it->first) {
                // A new action ends this wait too, and the loop then looks at the front again,
                // since the new one may be due earlier. The reference to the key stays valid
                // meanwhile: inserting into a multimap moves no entries, and only this thread
                // erases.
                s->wake.wait_until(l, it->first);
                continue;
            }
            std::function<void()> action = std::move(it->second);
            s->queue.erase(it);
            // The action runs unlocked because it may call after or destroy the scheduler, and
            // both take this mutex.
            l.unlock();
            action();
            // Frees what the action captured before the mutex is taken again. If that released the
            // scheduler's last owner under the lock, the destructor would wait for the same mutex
            // forever.
            action = nullptr;
            l.lock();
        }
    }

    std::shared_ptr<State> m_state;
    std::thread m_thread;
    std::once_flag m_started;
};

namespace {

// Builds six bytes without CRC: 0x01, the function code, the sub-function with its high byte
// first, and two data bytes. Callers that need only the head cut it with left(4).
QByteArray okAnswer(quint16 sub, quint8 b4 = 0, quint8 b5 = 0)
{
    QByteArray a;
    a.append(char(0x01));
    a.append(char(BootFunctionCode));
    a.append(char(sub >> 8));
    a.append(char(sub & 0xFF));
    a.append(char(b4));
    a.append(char(b5));
    return a;
}

QByteArray errorAnswer(quint8 code)
{
    QByteArray a;
    a.append(char(0x01));
    a.append(char(BootErrorFunctionCode));
    a.append(char(code));
    return a;
}

QByteArray bridgeCode()
{
    QByteArray b;
    for (uint8_t v : escBridgeCodeBytes())
        b.append(char(v));
    return b;
}

// A block write's header: its length must match the bytes after it.
bool blockWriteHeader(const QByteArray &data, quint32 &address, int &n)
{
    // Offsets count from the byte after the sub-function: length at 4, address at 6, payload from
    // 10, high bytes first. A write of 64 bytes thus has 74 bytes here and 64 in its length field.
    // Bytes 0 to 3 are not looked at.
    if (data.size() < 10 || int(SimDrive::readBE(data, 4, 2)) != data.size() - 10)
        return false;
    address = SimDrive::readBE(data, 6, 4);
    n = data.size() - 10;
    return true;
}

bool isBlockCode(quint16 sub)
{
    return sub == BootSub_FlashWrite || sub == BootSub_EEPROMRead || sub == BootSub_EEPROMWrite
           || sub == BootSub_WriteXml;
}

} // namespace

std::shared_ptr<SimBootLoader> SimBootLoader::install(const std::shared_ptr<SimDrive> &drive,
                                                      const std::shared_ptr<SimDriveBus> &bus)
{
    std::shared_ptr<SimBootLoader> loader(new SimBootLoader(drive, bus));
    drive->addBehaviour(loader);
    return loader;
}

SimBootLoader::SimBootLoader(const std::shared_ptr<SimDrive> &drive, const std::shared_ptr<SimDriveBus> &bus)
    : m_drive(drive), m_bus(bus), m_scheduler(std::make_shared<Scheduler>()),
      m_eeprom(SimEepromSize, char(0xFF)), m_esc(2048, '\0')
{
    setFlashRegions({{SimCore1FlashAddr, SimCore1FlashLength}, {0x98100000, 0x100000}});
}

SimBootLoader::~SimBootLoader() = default;

void SimBootLoader::setFlashRegions(const QList<QPair<quint32, quint32>> &regions)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_flash.clear();
    for (const auto &r : regions)
        m_flash.insert(r.first, QByteArray(int(r.second), '\0')); // old firmware: not erased
}

QByteArray SimBootLoader::flash(quint32 address, int length) const
{
    std::lock_guard<std::mutex> l(m_lock);
    for (auto it = m_flash.cbegin(); it != m_flash.cend(); ++it) {
        // The range must lie within a single region, otherwise the result is empty. The sums are
        // 64-bit so that an address near the top of the 32-bit range cannot wrap round and pass.
        if (address >= it.key() && quint64(address) + quint64(length) <= quint64(it.key()) + quint64(it->size()))
            return it->mid(int(address - it.key()), length);
    }
    return QByteArray();
}

QByteArray SimBootLoader::eeprom(quint32 address, int length) const
{
    std::lock_guard<std::mutex> l(m_lock);
    // The result is cut at the end of the EEPROM and may be shorter than asked. setEeprom differs:
    // it ignores bytes that do not fit completely.
    return m_eeprom.mid(int(address), length);
}

void SimBootLoader::setEeprom(quint32 address, const QByteArray &bytes)
{
    std::lock_guard<std::mutex> l(m_lock);
    if (quint64(address) + quint64(bytes.size()) <= quint64(m_eeprom.size()))
        m_eeprom.replace(int(address), bytes.size(), bytes);
}

QByteArray SimBootLoader::escImage() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_esc;
}

bool SimBootLoader::inBridge() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_bridge;
}

void SimBootLoader::setVersions(quint16 version1, quint16 version2)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_version1 = version1;
    m_version2 = version2;
}

// The come-back time counts from the drop-off: 50 and 300 bring the drive back 350 ms after its
// answer has left. Both are read when a restart begins, so one already queued keeps its old times.
void SimBootLoader::setRestartDelays(int dropOffMs, int comeBackMs)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_dropOffMs = dropOffMs;
    m_comeBackMs = comeBackMs;
}

void SimBootLoader::setJumpSwitchesIdentityOnly(bool on)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_identityOnly = on;
}

// Restart commands are still answered, but the drive stays on the bus in its present mode and the
// restart is not counted. A power loss happens regardless.
void SimBootLoader::setNeverDropOff(bool on)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_neverDropOff = on;
}

// A power loss is not affected; its come-back time is the one given to loseLinkAtBlock.
void SimBootLoader::setNeverReturn(bool on)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_neverReturn = on;
}

void SimBootLoader::setRebootStaysInBoot(bool on)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_rebootStaysInBoot = on;
}

void SimBootLoader::setBeginAnsweredByApplication(bool on)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_beginByApplication = on;
}

void SimBootLoader::setTruncatedBlockRead(bool on)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_truncatedRead = on;
}

void SimBootLoader::setShortVersionAnswer(bool on)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_shortVersion = on;
}

// The next requests with this sub-function, as many as times says, get the error code and are not
// carried out. A second call for the same sub-function replaces the first.
void SimBootLoader::injectResult(quint16 sub, quint8 code, int times)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_injected.insert(sub, {code, times});
}

// Arms a single corruption: the first EEPROM write that covers the address stores that byte
// inverted and still reports success, so only reading back reveals it.
void SimBootLoader::flipEepromWriteAt(quint32 address)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_flipAddress = address;
}

// Counts from the next block request, EEPROM reads included, so 1 hits the very next one. That
// block is not carried out, which lets the host send it again as if new. 0 disarms.
void SimBootLoader::dropAnswerAtBlock(int k)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_dropAtBlock = k;
}

void SimBootLoader::loseLinkAtBlock(int k, int comeBackMs)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_loseAtBlock = k;
    m_loseComeBackMs = comeBackMs;
}

void SimBootLoader::setEraseTimeMs(int ms)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_eraseTimeMs = ms;
}

void SimBootLoader::setFlashTimePerBlockUs(int us)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_flashTimePerBlockUs = us;
}

int SimBootLoader::blockFrames() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_blocks;
}

int SimBootLoader::restarts() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_restarts;
}

bool SimBootLoader::handleRequest(SimDrive &drive, const SimRequest &req, QByteArray &answer)
{
    if (req.function != BootFunctionCode)
        return false;
    const quint16 sub = req.subFunCode;
    // Drops the four head bytes and the two CRC bytes: a 16-byte EEPROM read leaves the 10 bytes
    // that readEeprom expects.
    const QByteArray data = req.bytes.mid(4, req.bytes.size() - 6);
    std::lock_guard<std::mutex> l(m_lock);
    if (isBlockCode(sub)) {
        ++m_blocks;
        // Comes before the dropped answer and the injected results, so a block lost here does not
        // use up either of them. The counter hits 0 once and then stays off.
        if (m_loseAtBlock > 0 && --m_loseAtBlock == 0) {
            drive.dropAnswer();
            restart(drive, Restart::PowerLoss);
            answer = okAnswer(sub);
            return true;
        }
        if (m_dropAtBlock > 0 && --m_dropAtBlock == 0) {
            drive.dropAnswer();
            answer = okAnswer(sub);
            return true;
        }
    }
    auto injected = m_injected.find(sub);
    if (injected != m_injected.end() && injected->second > 0) {
        answer = errorAnswer(injected->first);
        if (--injected->second == 0)
            m_injected.erase(injected);
        return true;
    }
    answer = drive.bootMode() ? serveBoot(drive, sub, data) : serveApplication(drive, sub, data);
    return true;
}

QByteArray SimBootLoader::serveApplication(SimDrive &drive, quint16 sub, const QByteArray &data)
{
    switch (sub) {
    case BootSub_ReadID: {
        // Just the low 16 bits of the value are sent, high byte first.
        const quint32 id = drive.value(0, RegArea_Info, 0);
        return okAnswer(sub, quint8(id >> 8), quint8(id));
    }
    case BootSub_ReadVersion:
    {
        if (m_shortVersion)
            return okAnswer(sub).left(4);
        QByteArray a = okAnswer(sub);
        for (quint16 v : {m_version1, m_version2}) {
            a.append(char(v >> 8));
            a.append(char(v & 0xFF));
        }
        return a;
    }
    case BootSub_JumpBoot:
        restart(drive, Restart::ToBoot);
        return okAnswer(sub);
    case BootSub_Reboot:
        restart(drive, Restart::ToApplication);
        return okAnswer(sub);
    case BootSub_EEPROMRead:
        // The motor data of an axis are read while the drive is online.
        return readEeprom(data);
    default:
        // The application refuses the boot loader's commands.
        return QByteArray::fromHex("018534");
    }
}

QByteArray SimBootLoader::serveBoot(SimDrive &drive, quint16 sub, const QByteArray &data)
{
    switch (sub) {
    case BootSub_ReadID:
    case BootSub_ReadVersion:
        return serveApplication(drive, sub, data);
    case BootSub_FlashCondition:
    case BootSub_FlashWriteEnd:
        return okAnswer(sub);
    case BootSub_JumpBoot:
        // The drive is already in the boot loader, so nothing restarts. The two 0x5C bytes set
        // this answer apart from the application's, which ends in two zeros.
        return m_beginByApplication ? okAnswer(sub) : okAnswer(sub, 0x5C, 0x5C);
    case BootSub_FlashErase:
        return eraseFlash(drive, data);
    case BootSub_FlashWrite:
        return writeFlash(drive, data);
    case BootSub_Reboot:
        restart(drive, Restart::ToApplication);
        return okAnswer(sub);
    case BootSub_EEPROMRead:
        return readEeprom(data);
    case BootSub_EEPROMWrite:
        return writeEeprom(data);
    case BootSub_EnterEscBridge:
    case BootSub_PreUpdateIIC:
    case BootSub_WriteXml:
    case BootSub_FinishUpdate:
    case BootSub_ExitEscBridge:
        return bridgeCommand(sub, data);
    default:
        return errorAnswer(ERR_CMD);
    }
}

QMap<quint32, QByteArray>::iterator SimBootLoader::regionFor(quint32 address, quint64 length)
{
    for (auto it = m_flash.begin(); it != m_flash.end(); ++it) {
        if (address >= it.key() && quint64(address) + length <= quint64(it.key()) + quint64(it->size()))
            return it;
    }
    return m_flash.end();
}

QByteArray SimBootLoader::eraseFlash(SimDrive &drive, const QByteArray &data)
{
    if (data.size() != 10)
        return errorAnswer(ERR_SIZE);
    const quint32 size = SimDrive::readBE(data, 0, 4);
    const quint32 begin = SimDrive::readBE(data, 6, 4);
    if (size == 0)
        return errorAnswer(ERR_SIZE);
    auto region = regionFor(begin, size);
    if (region == m_flash.end())
        return errorAnswer(ERR_ADR);
    // Only the answer is late: the bytes are erased before this method returns. A refused erase
    // has left earlier and gets no delay.
    drive.addAnswerDelayUs(qint64(m_eraseTimeMs) * 1000);
    region->replace(int(begin - region.key()), int(size), QByteArray(int(size), char(0xFF)));
    return okAnswer(BootSub_FlashErase);
}

QByteArray SimBootLoader::writeFlash(SimDrive &drive, const QByteArray &data)
{
    quint32 address = 0;
    int n = 0;
    if (!blockWriteHeader(data, address, n))
        return errorAnswer(ERR_SIZE);
    auto region = regionFor(address, quint64(n));
    if (region == m_flash.end())
        return errorAnswer(ERR_ADR);
    const int offset = int(address - region.key());
    const char *target = region->constData() + offset;
    // The whole block is checked before a byte is stored, so a refused block changes nothing.
    // Regions start as zeros and need an erase first; a second write to the same place fails as
    // well, unless it still holds 0xFF throughout.
    for (int i = 0; i < n; ++i) {
        if (quint8(target[i]) != 0xFF)
            return errorAnswer(ERR_FLWR); // not erased
    }
    drive.addAnswerDelayUs(m_flashTimePerBlockUs);
    region->replace(offset, n, data.mid(10));
    return okAnswer(BootSub_FlashWrite);
}

QByteArray SimBootLoader::readEeprom(const QByteArray &data)
{
    if (data.size() != 10)
        return errorAnswer(ERR_SIZE);
    const quint32 n = SimDrive::readBE(data, 4, 2);
    const quint32 address = SimDrive::readBE(data, 6, 4);
    if (quint64(address) + n > quint64(m_eeprom.size()))
        return errorAnswer(ERR_ADR);
    // The ten request bytes are repeated before the contents: reading 64 bytes gives 4 + 10 + 64 =
    // 78 bytes, or 77 when truncated.
    QByteArray a = okAnswer(BootSub_EEPROMRead).left(4) + data + m_eeprom.mid(int(address), int(n));
    if (m_truncatedRead)
        a.chop(1);
    return a;
}

QByteArray SimBootLoader::writeEeprom(const QByteArray &data)
{
    quint32 address = 0;
    int n = 0;
    if (!blockWriteHeader(data, address, n))
        return errorAnswer(ERR_SIZE);
    if (quint64(address) + quint64(n) > quint64(m_eeprom.size()))
        return errorAnswer(ERR_ADR);
    QByteArray bytes = data.mid(10);
    // A byte 0x12 is stored as 0xED. The -1 then disarms the fault, so a repeated write of the
    // block is stored unchanged.
    if (m_flipAddress >= address && m_flipAddress < qint64(address) + n) {
        const int i = int(m_flipAddress - address);
        bytes[i] = char(~quint8(bytes.at(i)));
        m_flipAddress = -1;
    }
    m_eeprom.replace(int(address), n, bytes);
    return okAnswer(BootSub_EEPROMWrite);
}

QByteArray SimBootLoader::bridgeCommand(quint16 sub, const QByteArray &data)
{
    switch (sub) {
    case BootSub_EnterEscBridge:
        if (data != bridgeCode())
            return errorAnswer(ERR_BRIDGE_SWITCH);
        m_bridge = true;
        return okAnswer(sub);
    case BootSub_ExitEscBridge:
        if (data != bridgeCode())
            return errorAnswer(ERR_BRIDGE_SWITCH);
        m_bridge = false;
        return okAnswer(sub);
    default:
        break;
    }
    // Entering and leaving were handled above with the code as their key; the remaining commands
    // work only between the two.
    if (!m_bridge)
        return errorAnswer(ERR_BRIDGE_SWITCH);
    switch (sub) {
    case BootSub_PreUpdateIIC:
        if (data.size() != 4 || data.at(0) != 0x08 || data.at(1) != 0x00)
            return errorAnswer(ERR_DATA);
        // The expected CRC comes low byte first: 0x34, 0x12 means 0x1234. Starting again throws
        // away what was staged before.
        m_escExpectedCrc = quint16(quint8(data.at(2)) | quint8(data.at(3)) << 8);
        m_escStaged = QByteArray(m_esc.size(), '\0');
        m_escStagedEnd = 0;
        return okAnswer(sub);
    case BootSub_WriteXml: {
        quint32 address = 0;
        int n = 0;
        if (!blockWriteHeader(data, address, n))
            return errorAnswer(ERR_SIZE);
        // The staging buffer is empty until PreUpdateIIC and again after a restart, so a block
        // that comes too early gets the address error.
        if (m_escStaged.isEmpty() || quint64(address) + quint64(n) > quint64(m_escStaged.size()))
            return errorAnswer(ERR_ADR);
        m_escStaged.replace(int(address), n, data.mid(10));
        // Blocks may come in any order, as the highest end counts. Two blocks of 64 bytes at 0 and
        // 64 make an image of 128 bytes; gaps stay zero and enter the CRC.
        m_escStagedEnd = qMax(m_escStagedEnd, int(address) + n);
        return okAnswer(sub);
    }
    case BootSub_FinishUpdate: {
        const QByteArray image = m_escStaged.left(m_escStagedEnd);
        // A mismatch leaves the controller image as it was and keeps the staged bytes. On a match
        // only the staged length is replaced, and the rest of the 2048 bytes stays.
        if (MemobusCRC16(image.constData(), image.size()) != m_escExpectedCrc)
            return errorAnswer(ERR_FLCHKSUM);
        m_esc.replace(0, image.size(), image);
        return okAnswer(sub);
    }
    default:
        return errorAnswer(ERR_CMD);
    }
}

void SimBootLoader::restart(SimDrive &drive, Restart kind)
{
    // What a restart loses: the bridge and a staged controller image.
    m_bridge = false;
    m_escStaged.clear();
    m_escStagedEnd = 0;

    std::weak_ptr<SimDrive> weak = m_drive;
    std::weak_ptr<Scheduler> weakScheduler = m_scheduler;
    // A drive restarts only once its answer is out: the drop-off counts from the answer's
    // departure, however late a busy host takes it. A power loss counts from now.
    const auto afterAnswer = [&drive, kind](std::function<void()> schedule) {
        if (kind == Restart::PowerLoss)
            schedule();
        else
            drive.afterAnswerLeft(std::move(schedule));
    };
    // The mode changes while the drive stays on the bus. This is tested before m_neverDropOff, so
    // a jump still switches when both are set.
    if (kind == Restart::ToBoot && m_identityOnly) {
        ++m_restarts;
        afterAnswer([weakScheduler, weak, dropOff = m_dropOffMs] {
            if (std::shared_ptr<Scheduler> scheduler = weakScheduler.lock())
                scheduler->after(dropOff, [weak] {
                    if (std::shared_ptr<SimDrive> d = weak.lock())
                        d->setBootMode(true);
                });
        });
        return;
    }
    if (kind != Restart::PowerLoss && m_neverDropOff)
        return;
    ++m_restarts;
    // A power loss also brings the drive back in its boot loader, whatever m_rebootStaysInBoot
    // says.
    const bool toBoot = kind != Restart::ToApplication || m_rebootStaysInBoot;
    const int dropOff = kind == Restart::PowerLoss ? 0 : m_dropOffMs;
    const int comeBack = kind == Restart::PowerLoss ? m_loseComeBackMs : (m_neverReturn ? -1 : m_comeBackMs);
    std::weak_ptr<SimDriveBus> weakBus = m_bus;
    // The actions hold weak pointers and copied numbers, so they keep neither drive nor bus alive
    // and do nothing once either is gone.
    afterAnswer([weakScheduler, weak, weakBus, toBoot, dropOff, comeBack] {
        std::shared_ptr<Scheduler> scheduler = weakScheduler.lock();
        if (!scheduler)
            return;
        scheduler->after(dropOff, [weak, weakBus, toBoot] {
            std::shared_ptr<SimDrive> d = weak.lock();
            std::shared_ptr<SimDriveBus> bus = weakBus.lock();
            if (d && bus) {
                // Off the bus first: a drive that restarts never answers as its next self on
                // the link it leaves.
                bus->unplug(d);
                d->setBootMode(toBoot); // what it will come back as
            }
        });
        if (comeBack >= 0) {
            // Queued second, so even a come-back time of 0 plugs the drive in after it was
            // unplugged.
            scheduler->after(dropOff + comeBack, [weak, weakBus] {
                std::shared_ptr<SimDrive> d = weak.lock();
                std::shared_ptr<SimDriveBus> bus = weakBus.lock();
                if (d && bus)
                    bus->plug(d);
            });
        }
    });
}
