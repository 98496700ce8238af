#pragma once

#include "devicelib/records/StaticTable.h"

#include <QDataStream>
#include <QList>
#include <QMetaType>
#include <QString>

// Identity of one connected drive.
struct S_ServoBaseInfo
{
    bool valid = false;
    int servoModelId = 0;       // 0xB007: the drive runs its boot loader
    int prmVersion = 0;
    int bootVersion = 0;
    int firmVersion = 0;
    int core2Version = 0;
    int ecatXmlVersion = 0;
    int ecatEscVersion = 0;
    int axisNum = 0;
    QString serialNumber;
    qint16 sampTime = 0;
    qint16 sampLlim = 0;
    qint16 sampUlim = 0;
    qint16 maxTrcBuffSize = 0;
    qint16 maxTorque[4] = {0, 0, 0, 0};
    qint16 maxSpeed[4] = {0, 0, 0, 0};
    qint32 reserved[4] = {0, 0, 0, 0};
    QString controllerName = QStringLiteral("unknown");
    int family = 1;             // 0 "P4", 1 "TW"
    int busType = 0;            // 0 AP, 1 PN, 2 M3, 3 ECAT
    bool isBoot = false;
};
Q_DECLARE_METATYPE(S_ServoBaseInfo)

QDataStream &operator<<(QDataStream &out, const S_ServoBaseInfo &info);
QDataStream &operator>>(QDataStream &in, S_ServoBaseInfo &info);

struct JSON_PN_CELL
{
    int index = 0;
    QList<int> valueList;       // one value per axis
};

// Parameter table file record.
struct JSON_PN_PARAM_FILE
{
    QString saveTime;
    S_ServoBaseInfo info;
    QList<JSON_PN_CELL> cellList;

    // Reads a whole file from the device: true only when every field was read and nothing
    // follows the last cell; `out` is written only then.
    static bool readFrom(QIODevice *device, JSON_PN_PARAM_FILE *out);

    // The number of values of the first cell; -1 (logged) without cells or values.
    int getAxisNum() const;
    // Save time, controller, axis count, firmware and parameter version, one line each.
    QString headerText() const;
};

QDataStream &operator<<(QDataStream &out, const JSON_PN_PARAM_FILE &file);
QDataStream &operator>>(QDataStream &in, JSON_PN_PARAM_FILE &file);

// Drive family code -> "P4" / "TW".
extern const StaticTable<int, QString> g_DriveFamilyCodes;
// Bus variant -> communication type name.
extern const StaticTable<int, QString> g_CommuTypeNames;
