/*
 * Turns a path and a file kind into the file's bytes or a refusal. The kind selects a set of size
 * limits, the guarded open applies the upper one, and the exact size is checked before the read,
 * which may be capped. A size refusal stays readable but carries an error text, while a failed
 * open or read leaves readable false and the text empty, so callers can tell the two apart.
 */
#include "devicelib/download/DownloadFileReader.h"

#include "devicelib/download/FirmwareImages.h"
#include "platform/files/GuardedFile.h"

#include <QCoreApplication>
#include <QFile>

#include <limits>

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
        // The upper limit stops a longer file at the open; the exact size then catches a shorter
        // one.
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

} // namespace

S_DownloadFileRead readDownloadFile(const QString &path, E_DownloadFile kind)
{
    S_DownloadFileRead out;
    if (path.isEmpty())
        return out;
    const Limits lim = limitsOf(kind);
    QFile file;
    qint64 size = 0;
    const GuardedFile::Status status = GuardedFile::open(path, lim.maxSize, file, &size);
    if (status == GuardedFile::Status::TooLarge) {
        out.readable = true;
        out.error = QCoreApplication::translate("DownloadImages", "文件大小不正确!");
        return out;
    }
    if (status != GuardedFile::Status::Ok)
        return out;
    out.readable = true;
    if (lim.exactSize >= 0 && size != lim.exactSize) {
        out.error = QCoreApplication::translate("DownloadImages", "文件大小不正确!");
        return out;
    }
    // With the 2048-byte cap, a 5000-byte file gives 2048 and a 700-byte file gives 700.
    const qint64 want = lim.readLimit >= 0 ? qMin(size, lim.readLimit) : size;
    // A file that shrank meanwhile gives fewer bytes: the checks see the shorter bytes.
    out.bytes = file.read(want);
    // Bytes read before an error are dropped, so no partial image reaches the caller.
    if (file.error() != QFileDevice::NoError) {
        out.readable = false;
        out.bytes.clear();
    }
    return out;
}
