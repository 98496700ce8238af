#include "oscilloscope/model/OscSettingFile.h"

#include "platform/files/GuardedFile.h"

#include <QDataStream>
#include <QFile>
#include <QSaveFile>

#include <cmath>

QDataStream &operator<<(QDataStream &out, const S_OscSetting &s)
{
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
    if (in.status() != QDataStream::Ok || !std::isfinite(s.timeWindowS) || s.fftWindow > kOscMaxFftWindow)
        return false;
    setting = s;
    return true;
}

bool readOscSettingFile(const QString &path, S_OscSetting &setting)
{
    // Read at start-up: a FIFO under this name must not stop the start.
    const GuardedFile::Read read = GuardedFile::read(path, kOscSettingFileMaxBytes);
    return read.ok() && decodeOscSetting(read.bytes, setting);
}

bool writeOscSettingFile(const QString &path, const S_OscSetting &setting)
{
    QSaveFile file;
    if (GuardedFile::openForSave(file, path) != GuardedFile::Status::Ok)
        return false;
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_5_15);
    out << setting;
    return out.status() == QDataStream::Ok && GuardedFile::commitSave(file) == GuardedFile::Status::Ok;
}
