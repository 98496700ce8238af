#pragma once

#include "tests/support/SimDrive.h"
#include "tests/support/SimTraceBuffer.h"

#include <QByteArray>
#include <QString>

#include <memory>

// What a simulated drive is: axis count, drive family (0 P4, 1 TW; its register memory comes
// from the sample database entry of that family), firmware version word (the 4-byte value of
// information register 5), model id and controller name.
struct SimDriveSpec
{
    int axes = 1;
    int family = 1;
    quint32 firmware = 0x00030102;
    quint16 modelId = 0xB001;
    QByteArray controller = "SIM-DRIVE";
    quint16 maxTrcBuffSize = 4096; // words of the whole trace buffer
};

// A drive as the communication master identifies it: identity and version registers, the
// firmware word, register memory from the sample database, monitor values per axis and a trace
// buffer. Not plugged in yet.
std::shared_ptr<SimDrive> makeSimDrive(const QString &serial, const SimDriveSpec &spec,
                                       std::shared_ptr<SimTraceBuffer> *trace = nullptr);
