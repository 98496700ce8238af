#pragma once

#include "tests/support/SimBehaviour.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <mutex>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

// One register as the drive holds it.
struct SimRegisterDef
{
    int area = 0;          // E_RegArea; area 1 (EEPROM window) is served from area 0
    int index = 0;
    int dataLen = 2;       // stored values are masked to this width
    QList<quint32> defaults; // per axis; one entry serves every axis
    bool readOnly = false; // writes answered with exception 5
    bool checkRange = false;
    bool isSigned = false;
    qint64 lower = 0;      // with checkRange: writes outside answered with exception 6
    qint64 upper = 0;
    int exception = 0;     // non-zero: every access answered with this exception code
};

// The identity registers the communication master reads from a new drive.
struct SimIdentity
{
    quint16 modelId = 0xB001;
    quint16 firmHigh = 0x0102; // info 0x0005
    quint16 firmLow = 0x0003;  // info 0x0006
    quint16 axisCount = 1;     // info 0x0845
    quint16 sampTime = 625;
    quint16 sampLlim = 1;
    quint16 sampUlim = 100;
    quint16 maxTrcBuffSize = 4096;
    QByteArray controllerName = "SIM-DRIVE";
};

// A request as the drive received it, decoded for tests.
struct SimRequest
{
    QByteArray bytes;
    bool crcOk = false;
    quint8 slave = 0;
    quint8 function = 0;
    quint16 subFunCode = 0;  // bytes 2-3 (generic frames)
    quint8 subFunction = 0;  // byte 4 of a 0x42 frame
    int dataLen = 0;
    int count = 0;
    QList<quint32> busAddrs; // in frame order
    QList<quint32> values;   // written values
    qint64 atMs = 0;         // when the drive received it, ms since the drive was made
    // Steady-clock stamps (ns) for per-frame timing: when the drive received it, when its
    // answer reached the host (0: none yet), and the link model's time for both frames.
    qint64 atNs = 0;
    qint64 answeredNs = 0;
    qint64 linkUs = 0;
    quint64 serial = 0;
    // The host's frame serial (BaseDataFrame::serial) of the request; 0: not known.
    quint64 hostSerial = 0;
    // Lost on its way (SimFault::RequestLost): the drive never saw it, did nothing and sent
    // nothing. Logged so that tests see what the host sent.
    bool lost = false;
};

// One register access of a logged request, decoded for tests.
struct SimAccess
{
    int axis = 0;
    int area = 0;
    int index = 0;
    bool write = false;
    quint32 value = 0;  // written value; 0 for reads
    qint64 atMs = 0;    // when the drive received the request
};

enum class SimFault {
    None,
    NoAnswer,
    LateAnswer,  // answered after faultDelayMs instead of the latency
    WrongCrc,
    ShortAnswer, // 3 bytes
    LongAnswer,  // one byte more than expected, with a correct CRC
    Exception,   // an exception answer with the fault's exception code
    HeldAnswer,  // kept until releaseHeldAnswers() (by the simulated link; others send it at once)
    // The next `frames` answers go out as usual, every one after them is lost (the drive still
    // carries each request out): a drive that answered the first of a run of writes only.
    SilentAfter,
    // The request is lost on its way: the drive neither carries it out nor answers.
    RequestLost,
};

// A link several drives share (drives behind one hub): a frame waits while another drive's
// frame holds it. Thread-safe.
struct SimSharedLink
{
    std::mutex lock;
    std::chrono::steady_clock::time_point busyUntil{};
    // The wait before a frame of `linkUs` taken now, the link then held for it.
    qint64 takeUs(qint64 linkUs);
};

// How long the link takes per request: a fixed turnaround plus both frames' bytes at the
// link's rate. The link carries one request at a time.
struct SimLinkModel
{
    int turnaroundUs = 0;
    double bytesPerSecond = 0; // 0: no transfer time
    // Later answers make up for the simulator's own timer lateness, so that a long run on a
    // loaded machine gets the link time it is modelled with. Off: no answer ever arrives
    // before its own link time.
    bool catchUp = false;
    // The link's time is waited out on a thread of the link's own, which then hands the answer
    // to the driver's thread as the USB library's event thread does: one more thread hand-over
    // per answer, so that a measure of the host's cost per frame counts it. Off: the driver's
    // thread waits the time out itself.
    bool ownThread = false;
    // Shared with other drives' models: their frames take turns on it.
    std::shared_ptr<SimSharedLink> shared;

    // USB full speed: about 1 ms per request and 1.2 MB/s of bulk data.
    static SimLinkModel fullSpeed() { return rated(1000, 1.2e6); }
    // USB high speed: about 0.15 ms per request and 40 MB/s.
    static SimLinkModel highSpeed() { return rated(150, 40e6); }
    static SimLinkModel rated(int turnaroundUs, double bytesPerSecond)
    {
        SimLinkModel m;
        m.turnaroundUs = turnaroundUs;
        m.bytesPerSecond = bytesPerSecond;
        return m;
    }

    qint64 delayUs(int requestBytes, int answerBytes) const;
};

// What the link carried since the counters were last cleared.
struct SimLinkStats
{
    qint64 frames = 0;
    qint64 bytes = 0;   // requests and answers
    qint64 busyUs = 0;  // link time the frames took under the link model
};

// A simulated drive: register memory keyed by (axis, area, index), MEMOBUS 0x42 request
// handling with exception codes, configurable answer faults and a log of the frames it
// received. Thread-safe: tests configure and inspect it while the driver thread uses it.
class SimDrive
{
public:
    // Runs its actions once an answer has left the drive: when the last copy of the answer is
    // gone (the link delivered it, lost it on the way, or it was never sent). A drive that
    // restarts after answering does so only once its answer is out.
    struct Departure
    {
        std::vector<std::function<void()>> actions;
        Departure() = default;
        Departure(const Departure &) = delete;
        Departure &operator=(const Departure &) = delete;
        ~Departure()
        {
            for (const auto &action : actions)
                action();
        }
    };

    struct Answer
    {
        bool send = false;
        // Whole milliseconds; the fraction carries over to the next answer, so a run of
        // answers keeps the link model's time.
        int delayMs = 0;
        qint64 delayUs = 0; // the same delay to the microsecond, nothing carried
        // How much of the delay may be cut to make up for earlier late answers (the link
        // model's own time when it catches up, else 0).
        qint64 catchUpUs = 0;
        // The link window the answer belongs to (startLinkWindow): lateness is given back only
        // within one window.
        quint64 linkWindow = 0;
        QByteArray bytes;
        quint64 serial = 0; // the logged request's, for noteAnswered
        bool ownThread = false; // the link model's
        std::shared_ptr<Departure> departure; // holders drop it once the answer has left
        // Set once a held answer may leave; null: not held.
        std::shared_ptr<const std::atomic_bool> release;
    };

    explicit SimDrive(const QString &serial, int axisCount = 1);

    QString serial() const;
    int axisCount() const;
    void setAxisCount(int n);

    void defineRegister(const SimRegisterDef &def);
    void defineRegisters(const QList<SimRegisterDef> &defs);
    void defineIdentity(const SimIdentity &id);
    bool hasRegister(int area, int index) const;
    quint32 value(int axis, int area, int index) const;
    void setValue(int axis, int area, int index, quint32 value);
    // Every register of the area back to its default on that axis.
    void restoreDefaults(int axis, int area);
    // Every access to the register answered with this exception code; 0 clears it.
    void setException(int area, int index, int code);
    // Milliseconds since the drive was made, the clock of the frame log.
    qint64 elapsedMs() const;
    // Boot-loader mode: the drive reports model id 0xB007.
    void setBootMode(bool on);
    bool bootMode() const;

    void setLatencyMs(int ms);
    // Link timing added to the latency of every answer. The byte-rate form keeps the
    // turnaround given.
    void setLinkModel(const SimLinkModel &model);
    void setLinkModel(double bytesPerSecond, int turnaroundUs);
    // Starts a timed window of a catching-up link model: lateness of answers from before it is
    // not given back from answers after it, so a window is never paid for from outside.
    void startLinkWindow();
    SimLinkStats linkStats() const;
    void clearLinkStats();
    // The drive answers nothing for `ms`: answers due meanwhile leave when the stall ends.
    void stall(int ms);

    // For behaviours, while they handle a request: extra processing time before the answer
    // leaves, and no answer at all.
    void addAnswerDelayUs(qint64 us);
    void dropAnswer();
    // `action` runs once this request's answer has left the drive (see Departure), on the
    // thread that lets go of the answer, without the drive locked.
    void afterAnswerLeft(std::function<void()> action);
    // Answers sent that have not yet left the drive (still on their way over the link).
    int answersInFlight() const;
    // Applies `fault` to the next `frames` answers (-1: until changed); only to requests the
    // filter accepts when one is set. SilentAfter counts the answers it lets out instead.
    void setFault(SimFault fault, int frames = -1, int faultDelayMs = 0, int exceptionCode = 8);
    void setFaultFilter(const std::function<bool(const SimRequest &)> &filter);
    // Lets the answers held so far leave (SimFault::HeldAnswer).
    void releaseHeldAnswers();
    // Answers every access to one register of one axis with this exception code (0: none).
    void setAxisException(int axis, int area, int index, int code);

    // `first`: asked before the behaviours added so far (it may take over their requests).
    void addBehaviour(const std::shared_ptr<SimBehaviour> &behaviour, bool first = false);

    QList<SimRequest> frameLog() const;
    // The transport hands the answer of logged request `serial` to the host now.
    void noteAnswered(quint64 serial);
    // The register accesses of the logged 0x42 requests from frame `from` on, in order: one
    // per listed address, the first register of a consecutive read, each register of a
    // consecutive write.
    QList<SimAccess> accessesSince(int from = 0) const;
    int frameCount() const;
    void clearFrameLog();

    // Processes one request as the drive would and says what goes back, and when.
    Answer receive(const QByteArray &bytes, quint64 hostSerial = 0);

    static SimRequest parse(const QByteArray &bytes);
    // Big-endian number of `width` bytes at `offset` (the caller checks the bounds).
    static quint32 readBE(const QByteArray &bytes, int offset, int width);

private:
    struct Reg
    {
        SimRegisterDef def;
        QList<quint32> values; // per axis
    };
    int checkAccess(int axis, int area, int index, bool write, quint32 value) const;
    QByteArray answer42(const SimRequest &req);
    quint32 readValue(int axis, int area, int index);
    void writeValue(int axis, int area, int index, quint32 value);
    static int storageArea(int area) { return area == 1 ? 0 : area; }

    mutable std::recursive_mutex mutex;
    QString m_serial;
    int m_axisCount = 1;
    QMap<std::pair<int, int>, Reg> m_regs; // (area, index)
    QMap<std::tuple<int, int, int>, int> m_axisExceptions; // (axis, area, index) -> code
    int m_latencyMs = 0;
    SimLinkModel m_link;
    SimLinkStats m_linkStats;
    std::chrono::steady_clock::time_point m_stallUntil;
    SimFault m_fault = SimFault::None;
    int m_faultFrames = 0;
    int m_faultDelayMs = 0;
    int m_faultException = 8;
    std::function<bool(const SimRequest &)> m_faultFilter;
    std::shared_ptr<std::atomic_bool> m_release;
    bool m_boot = false;
    qint64 m_delayCarryUs = 0;
    quint64 m_linkWindow = 0;
    quint64 m_requestSerial = 0;
    qint64 m_requestExtraUs = 0;
    bool m_requestDropped = false;
    std::vector<std::function<void()>> m_requestAfterLeft;
    std::shared_ptr<std::atomic<int>> m_answersInFlight = std::make_shared<std::atomic<int>>(0);
    QList<std::shared_ptr<SimBehaviour>> m_behaviours;
    QList<SimRequest> m_log;
    QElapsedTimer m_clock;
};

// Takes a drive's fault and fault filter away when it goes out of scope, so a failing check
// leaves no fault to the next test. Test thread.
struct SimFaultOff
{
    SimDrive *drive;
    ~SimFaultOff()
    {
        drive->setFault(SimFault::None);
        drive->setFaultFilter(nullptr);
    }
};
