/*
 * Streams the oscilloscope setting as a fixed-size binary block and guards the file that holds it.
 * Reading compares the file's length with a freshly measured block, decodes into a temporary and
 * checks the values before the caller's setting changes. The start-up read also moves a damaged
 * file aside, and its result decides whether the caller may write that path again. Writing goes
 * through a save file that replaces the target only on commit.
 */
#include "oscilloscope/model/OscSettingFile.h"

#include "platform/files/GuardedFile.h"

#include <QDataStream>
#include <QFile>
#include <QSaveFile>

#include <cmath>

QDataStream &operator<<(QDataStream &out, const S_OscSetting &s)
{
    // The order and width of these fields are the file format: twelve 4-byte integers, one 8-byte
    // double and five 1-byte flags. Adding or moving a field changes the block size or meaning,
    // and existing files are then rejected or misread.
    out << s.state << s.refreshMs << s.maxPoints << s.timeWindowS << s.domainMode << s.coordMode
        << s.legendVisible << s.timeMultiValueAxis << s.freqMultiCoord << s.zoomMode << s.autoZoomMs << s.stopZoom
        << s.zoomScopeY << s.zoomScopeX << s.freqOn << s.isLog << s.reserved << s.fftWindow;
    return out;
}

QDataStream &operator>>(QDataStream &in, S_OscSetting &s)
{
    in >> s.state >> s.refreshMs >> s.maxPoints >> s.timeWindowS >> s.domainMode >> s.coordMode >> s.legendVisible
        >> s.timeMultiValueAxis >> s.freqMultiCoord >> s.zoomMode >> s.autoZoomMs >> s.stopZoom >> s.zoomScopeY
        >> s.zoomScopeX >> s.freqOn >> s.isLog >> s.reserved >> s.fftWindow;
    // A trace that was running when the setting was stored must not appear to be running after a
    // load.
    s.state = 0;
    s.tipMode = 0;
    return in;
}

bool decodeOscSetting(const QByteArray &bytes, S_OscSetting &setting)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_15);
    S_OscSetting s;
    in >> s;
    // A short input shows up in the stream status. A NaN or infinite time window passes the stream
    // unnoticed, so it is tested separately.
    if (in.status() != QDataStream::Ok || !std::isfinite(s.timeWindowS) || s.fftWindow > kOscMaxFftWindow)
        return false;
    setting = s;
    return true;
}

namespace {

// The size of the one block a setting file holds (every version wrote this block alone).
int oscSettingBlockSize()
{
    // Measured from a default setting; the size does not depend on the values, since each field
    // has a fixed width.
    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << S_OscSetting();
    return block.size();
}

} // namespace

bool readOscSettingFile(const QString &path, S_OscSetting &setting)
{
    // Read at start-up: a FIFO under this name must not stop the start.
    const GuardedFile::Read read = GuardedFile::read(path, kOscSettingFileMaxBytes);
    return read.ok() && read.bytes.size() == oscSettingBlockSize() && decodeOscSetting(read.bytes, setting);
}

OscAutoSaveRead readOscAutoSave(const QString &path, S_OscSetting &setting, QString *note)
{
    const GuardedFile::Read read = GuardedFile::read(path, kOscSettingFileMaxBytes);
    if (read.status == GuardedFile::Status::Missing)
        return OscAutoSaveRead::Missing;
    const int size = oscSettingBlockSize();
    if (read.ok() && read.bytes.size() == size && decodeOscSetting(read.bytes, setting))
        return OscAutoSaveRead::Read;
    const QString why = !read.ok() ? GuardedFile::describe(read.status)
                        : read.bytes.size() < size
                            ? QStringLiteral("%1 bytes, cut short of %2").arg(read.bytes.size()).arg(size)
                        : read.bytes.size() > size
                            ? QStringLiteral("%1 bytes, longer than %2").arg(read.bytes.size()).arg(size)
                            : QStringLiteral("values out of range");
    // Decoding stops after one block, so a 70-byte file still yields its first 61 bytes; a
    // shortened one or one with bad values fails here again.
    const bool used = read.ok() && decodeOscSetting(read.bytes, setting);
    if (!GuardedFile::moveAside(path, QStringLiteral(".damaged"))) {
        if (note)
            *note = QStringLiteral("%1 cannot be read (%2) and cannot be moved aside: it is left as it is and "
                                   "the settings of this run are not saved to it")
                        .arg(path, why);
        return OscAutoSaveRead::NotKept;
    }
    if (note)
        *note = QStringLiteral("%1 cannot be read (%2): kept as %1.damaged, %3")
                    .arg(path, why, used ? QStringLiteral("its leading setting is used") : QStringLiteral("defaults used"));
    return OscAutoSaveRead::KeptAside;
}

bool writeOscSettingFile(const QString &path, const S_OscSetting &setting)
{
    QSaveFile file;
    if (GuardedFile::openForSave(file, path) != GuardedFile::Status::Ok)
        return false;
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_5_15);
    out << setting;
    // When streaming failed the commit is skipped, and the save file drops its temporary data,
    // leaving the earlier file in place.
    return out.status() == QDataStream::Ok && GuardedFile::commitSave(file) == GuardedFile::Status::Ok;
}
