#pragma once

#include <QByteArray>
#include <QString>

// Reading of the files a download or the motor library uses. Only regular files are read
// (links are followed first), and the size is checked before any byte is read, so a FIFO,
// a device or a huge file costs nothing. Blocking file I/O in the caller's thread.
enum class E_DownloadFile {
    CoreFirmware, // up to 16 MiB
    PrmImage,     // exactly 0x8000 bytes
    MotorIni,     // up to 64 KiB
    EscImage,     // any size; only the first 2048 bytes are read
    StepXml,      // up to 1 MiB
};

struct S_DownloadFileRead
{
    bool readable = false; // a regular file that could be opened
    QString error;         // size refusal ("文件大小不正确!"); nothing was read
    QByteArray bytes;

    bool ok() const { return readable && error.isEmpty(); }
};

S_DownloadFileRead readDownloadFile(const QString &path, E_DownloadFile kind);
