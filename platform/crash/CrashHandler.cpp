#include "platform/crash/CrashHandler.h"

#include <atomic>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxSignal = 64;
struct sigaction g_previous[kMaxSignal];
// Filled outside the handler; the handler only reads them: the dump folder first, then the
// fallbacks that could be made, tried in turn when a report cannot be written whole.
constexpr int kMaxDumpDirs = 4;
char g_dumpDirs[kMaxDumpDirs][4096] = {};
int g_dumpDirCount = 0;
alignas(16) char g_altStack[64 * 1024];

// Async-signal-safe helpers: no allocation, no stdio, no locale.
size_t appendText(char *buf, size_t pos, size_t cap, const char *text)
{
    while (*text && pos + 1 < cap)
        buf[pos++] = *text++;
    buf[pos] = '\0';
    return pos;
}

size_t appendNumber(char *buf, size_t pos, size_t cap, unsigned long long value)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value && n < 24);
    while (n > 0 && pos + 1 < cap)
        buf[pos++] = digits[--n];
    buf[pos] = '\0';
    return pos;
}

// True only when every byte was written.
bool writeAll(int fd, const char *data, size_t len)
{
    while (len > 0) {
        const ssize_t n = ::write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= size_t(n);
    }
    return true;
}

void writeText(int fd, const char *text)
{
    writeAll(fd, text, std::strlen(text));
}

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// The report, made once in memory before it is written anywhere.
char g_report[256 * 1024];

// Composes the report into g_report; its length. backtrace_symbols_fd reports no failed write,
// so it writes into a pipe (no file size limit applies there, and nothing can be cut unseen in a
// file) and the lines are taken from it.
size_t composeReport(int sig, const timespec &ts)
{
    size_t n = appendText(g_report, 0, sizeof(g_report), "ZKKalvix crash report\nsignal: ");
    n = appendNumber(g_report, n, sizeof(g_report), (unsigned long long)sig);
    n = appendText(g_report, n, sizeof(g_report), " (");
    n = appendText(g_report, n, sizeof(g_report), signalName(sig));
    n = appendText(g_report, n, sizeof(g_report), ")\npid: ");
    n = appendNumber(g_report, n, sizeof(g_report), (unsigned long long)::getpid());
    n = appendText(g_report, n, sizeof(g_report), "\ntime: ");
    n = appendNumber(g_report, n, sizeof(g_report), (unsigned long long)ts.tv_sec);
    n = appendText(g_report, n, sizeof(g_report), "\nbacktrace:\n");
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return n;
    // Room for the whole backtrace where the system allows it; lines beyond are left out.
    ::fcntl(pipeEnds[1], F_SETPIPE_SZ, int(sizeof(g_report)));
    void *frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, pipeEnds[1]);
    ::close(pipeEnds[1]);
    while (n + 1 < sizeof(g_report)) {
        const ssize_t got = ::read(pipeEnds[0], g_report + n, sizeof(g_report) - 1 - n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        n += size_t(got);
    }
    ::close(pipeEnds[0]);
    // Ends with a whole line even when the pipe cut the last one.
    if (n > 0 && g_report[n - 1] != '\n')
        n = appendText(g_report, n - (n + 1 >= sizeof(g_report) ? 1 : 0), sizeof(g_report), "\n");
    return n;
}

// Writes the report into a new file in `dir`; true when the whole report reached it. A report
// that did not arrive whole is removed, never left under its name.
bool writeReport(const char *report, size_t length, const char *dir, const timespec &ts, char *path, size_t pathCap)
{
    size_t p = appendText(path, 0, pathCap, dir);
    p = appendText(path, p, pathCap, "/");
    p = appendNumber(path, p, pathCap, (unsigned long long)ts.tv_sec);
    p = appendText(path, p, pathCap, "-");
    p = appendNumber(path, p, pathCap, (unsigned long long)::getpid());
    appendText(path, p, pathCap, ".dmp");
    // A new name each time: never through a link, never into something already there.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool whole = writeAll(fd, report, length);
    // A file system without fsync (EINVAL) holds the bytes once written.
    if (whole && ::fsync(fd) != 0 && errno != EINVAL)
        whole = false;
    if (::close(fd) != 0)
        whole = false;
    if (!whole)
        ::unlink(path);
    return whole;
}

// Set by the first fatal signal: a fault inside the handler itself (or a second thread crashing
// at the same time) must not write the report again, only die.
std::atomic_flag g_handling = ATOMIC_FLAG_INIT;

void onFatalSignal(int sig)
{
    if (!g_handling.test_and_set()) {
        // A write past the file size limit fails with EFBIG instead of ending the process here.
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, nullptr);
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        const size_t length = g_dumpDirCount > 0 ? composeReport(sig, ts) : 0;
        char path[sizeof(g_dumpDirs[0]) + 64];
        bool written = false;
        for (int d = 0; d < g_dumpDirCount && !written; ++d) {
            written = writeReport(g_report, length, g_dumpDirs[d], ts, path, sizeof(path));
            if (!written) {
                writeText(2, "ZKKalvix crashed; the report could not be written whole to ");
                writeText(2, g_dumpDirs[d]);
                writeText(2, "\n");
            }
        }
        if (written) {
            writeText(2, "ZKKalvix crashed; the report is ");
            writeText(2, path);
            writeText(2, "\n");
        } else {
            writeText(2, "ZKKalvix crashed; no report could be written\n");
        }
    }
    // Hand the signal back to whoever had it before (normally the default: die).
    if (sig > 0 && sig < kMaxSignal)
        sigaction(sig, &g_previous[sig], nullptr);
    raise(sig);
}

} // namespace

CrashHandler::CrashHandler() = default;

CrashHandler *CrashHandler::instance()
{
    static CrashHandler handler;
    return &handler;
}

void CrashHandler::ignoreFileSizeSignal()
{
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

void CrashHandler::setDumpPath(const QString &path, const QStringList &fallbacks)
{
    QStringList usable;
    QString dir;
    for (const QString &candidate : QStringList(path) + fallbacks) {
        dir = candidate;
        if (QDir::isRelativePath(dir))
            dir = QDir(QCoreApplication::applicationDirPath()).filePath(dir);
        dir = QDir::cleanPath(dir);
        const QByteArray native = QFile::encodeName(dir);
        if (QDir().mkpath(dir) && ::access(native.constData(), W_OK | X_OK) == 0 &&
            size_t(native.size()) < sizeof(g_dumpDirs[0])) {
            if (!usable.contains(dir) && usable.size() < kMaxDumpDirs)
                usable.append(dir);
            continue;
        }
        qWarning().noquote() << "CrashHandler: crash reports cannot be written to" << dir;
    }
    m_dumpPath = usable.isEmpty() ? dir : usable.first();

    // Filled before the handler is installed (and while no crash is being handled).
    g_dumpDirCount = 0;
    for (const QString &d : usable) {
        const QByteArray native = QFile::encodeName(d);
        std::memcpy(g_dumpDirs[g_dumpDirCount], native.constData(), size_t(native.size()) + 1);
        ++g_dumpDirCount;
    }
    install();
}

void CrashHandler::install()
{
    if (m_installed)
        return;
    m_installed = true;
    ignoreFileSizeSignal();
    // Load the unwinder now: the first backtrace() call may allocate.
    void *warm[2];
    backtrace(warm, 2);

    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof(g_altStack);
    sigaltstack(&ss, nullptr);

    struct sigaction sa{};
    sa.sa_handler = onFatalSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK | SA_NODEFER;
    for (int sig : kSignals)
        sigaction(sig, &sa, &g_previous[sig]);
}
