#include "devicelib/download/DownloadFileReader.h"

#include "devicelib/download/FirmwareImages.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Limits
{
    qint64 maxSize = 0;    // larger files are refused unread
    qint64 exactSize = -1; // other sizes are refused unread
    qint64 readLimit = -1; // read at most this many bytes whatever the size
};

Limits limitsOf(E_DownloadFile kind)
{
    switch (kind) {
    case E_DownloadFile::CoreFirmware:
        return {16 << 20, -1, -1};
    case E_DownloadFile::PrmImage:
        return {PrmFileSize, PrmFileSize, -1};
    case E_DownloadFile::MotorIni:
        return {64 << 10, -1, -1};
    case E_DownloadFile::EscImage:
        return {std::numeric_limits<qint64>::max(), -1, EscImageSize};
    case E_DownloadFile::StepXml:
        return {1 << 20, -1, -1};
    }
    return {};
}

class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

S_DownloadFileRead readDownloadFile(const QString &path, E_DownloadFile kind)
{
    S_DownloadFileRead out;
    if (path.isEmpty())
        return out;
    // Non-blocking, so that opening a FIFO returns at once; fstat then refuses it.
    Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return out;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return out;
    out.readable = true;

    const Limits lim = limitsOf(kind);
    const qint64 size = qint64(st.st_size);
    if (size > lim.maxSize || (lim.exactSize >= 0 && size != lim.exactSize)) {
        out.error = QCoreApplication::translate("DownloadImages", "文件大小不正确!");
        return out;
    }
    const qint64 want = lim.readLimit >= 0 ? qMin(size, lim.readLimit) : size;
    out.bytes.resize(int(want));
    qint64 got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd.get(), out.bytes.data() + got, size_t(want - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.readable = false;
            out.bytes.clear();
            return out;
        }
        if (n == 0)
            break; // the file shrank meanwhile: the checks see the shorter bytes
        got += n;
    }
    out.bytes.truncate(int(got));
    return out;
}
