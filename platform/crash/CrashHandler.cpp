#include "platform/crash/CrashHandler.h"

#include <atomic>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>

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
// Filled outside the handler; the handler only reads it.
char g_dumpDir[4096] = {0};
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

void writeText(int fd, const char *text)
{
    size_t len = std::strlen(text);
    while (len > 0) {
        const ssize_t n = ::write(fd, text, len);
        if (n <= 0)
            return;
        text += n;
        len -= size_t(n);
    }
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

// Set by the first fatal signal: a fault inside the handler itself (or a second thread crashing
// at the same time) must not write the report again, only die.
std::atomic_flag g_handling = ATOMIC_FLAG_INIT;

void onFatalSignal(int sig)
{
    if (!g_handling.test_and_set() && g_dumpDir[0]) {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        char path[sizeof(g_dumpDir) + 64];
        size_t p = appendText(path, 0, sizeof(path), g_dumpDir);
        p = appendText(path, p, sizeof(path), "/");
        p = appendNumber(path, p, sizeof(path), (unsigned long long)ts.tv_sec);
        p = appendText(path, p, sizeof(path), "-");
        p = appendNumber(path, p, sizeof(path), (unsigned long long)::getpid());
        appendText(path, p, sizeof(path), ".dmp");

        // A new name each time: never through a link, never into something already there.
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            char line[128];
            size_t n = appendText(line, 0, sizeof(line), "ZKKalvix crash report\nsignal: ");
            n = appendNumber(line, n, sizeof(line), (unsigned long long)sig);
            n = appendText(line, n, sizeof(line), " (");
            n = appendText(line, n, sizeof(line), signalName(sig));
            n = appendText(line, n, sizeof(line), ")\npid: ");
            n = appendNumber(line, n, sizeof(line), (unsigned long long)::getpid());
            n = appendText(line, n, sizeof(line), "\ntime: ");
            n = appendNumber(line, n, sizeof(line), (unsigned long long)ts.tv_sec);
            appendText(line, n, sizeof(line), "\nbacktrace:\n");
            writeText(fd, line);
            void *frames[64];
            const int count = backtrace(frames, 64);
            backtrace_symbols_fd(frames, count, fd);
            ::close(fd);
            writeText(2, "ZKKalvix crashed; the report is ");
            writeText(2, path);
            writeText(2, "\n");
        } else {
            writeText(2, "ZKKalvix crashed; no report could be written to ");
            writeText(2, g_dumpDir);
            writeText(2, "\n");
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

void CrashHandler::setDumpPath(const QString &path, const QStringList &fallbacks)
{
    QString dir;
    for (const QString &candidate : QStringList(path) + fallbacks) {
        dir = candidate;
        if (QDir::isRelativePath(dir))
            dir = QDir(QCoreApplication::applicationDirPath()).filePath(dir);
        dir = QDir::cleanPath(dir);
        if (QDir().mkpath(dir) && ::access(QFile::encodeName(dir).constData(), W_OK | X_OK) == 0)
            break;
        qWarning().noquote() << "CrashHandler: crash reports cannot be written to" << dir;
    }
    m_dumpPath = dir;

    const QByteArray native = QFile::encodeName(dir);
    if (size_t(native.size()) >= sizeof(g_dumpDir)) {
        g_dumpDir[0] = '\0';
        return;
    }
    std::memcpy(g_dumpDir, native.constData(), size_t(native.size()) + 1);
    install();
}

void CrashHandler::install()
{
    if (m_installed)
        return;
    m_installed = true;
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
