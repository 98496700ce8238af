#include "devicelib/records/S_ServoBaseInfo.h"

#include <QCoreApplication>

QDataStream &operator<<(QDataStream &out, const S_ServoBaseInfo &info)
{
    out << info.valid << qint32(info.servoModelId) << qint32(info.firmVersion) << qint32(info.axisNum)
        << info.serialNumber << info.sampTime << info.sampLlim << info.sampUlim << info.maxTrcBuffSize;
    for (int a = 0; a < 4; ++a)
        out << info.maxTorque[a] << info.maxSpeed[a];
    out << info.controllerName << qint32(info.family) << qint32(info.busType);
    return out;
}

QDataStream &operator>>(QDataStream &in, S_ServoBaseInfo &info)
{
    qint32 modelId = 0, firm = 0, axes = 0, family = 0, bus = 0;
    in >> info.valid >> modelId >> firm >> axes >> info.serialNumber >> info.sampTime >> info.sampLlim
        >> info.sampUlim >> info.maxTrcBuffSize;
    for (int a = 0; a < 4; ++a)
        in >> info.maxTorque[a] >> info.maxSpeed[a];
    in >> info.controllerName >> family >> bus;
    info.servoModelId = modelId;
    info.firmVersion = firm;
    info.axisNum = axes;
    info.family = family;
    info.busType = bus;
    return in;
}

QDataStream &operator<<(QDataStream &out, const JSON_PN_PARAM_FILE &file)
{
    out << file.saveTime << file.info << qint32(file.cellList.size());
    for (const JSON_PN_CELL &cell : file.cellList) {
        out << qint32(cell.index) << qint32(cell.valueList.size());
        for (int v : cell.valueList)
            out << qint32(v);
    }
    return out;
}

QDataStream &operator>>(QDataStream &in, JSON_PN_PARAM_FILE &file)
{
    in >> file.saveTime >> file.info;
    file.cellList.clear();
    qint32 cellCount = 0;
    in >> cellCount;
    if (in.status() != QDataStream::Ok || cellCount < 0) {
        in.setStatus(QDataStream::ReadCorruptData);
        return in;
    }
    const QIODevice *dev = in.device();
    // Every cell needs at least 8 bytes, every value 4: a count larger than what remains is a lie,
    // refused before anything is allocated for it.
    auto fits = [dev](qint64 items, qint64 bytesEach) {
        return !dev || dev->isSequential() || items * bytesEach <= dev->bytesAvailable();
    };
    if (!fits(cellCount, 8)) {
        in.setStatus(QDataStream::ReadCorruptData);
        return in;
    }
    QList<JSON_PN_CELL> cells;
    cells.reserve(cellCount);
    for (qint32 i = 0; i < cellCount; ++i) {
        JSON_PN_CELL cell;
        qint32 index = 0, valueCount = 0;
        in >> index >> valueCount;
        if (in.status() != QDataStream::Ok || valueCount < 0 || !fits(valueCount, 4)) {
            if (in.status() == QDataStream::Ok)
                in.setStatus(QDataStream::ReadCorruptData);
            return in;
        }
        cell.index = index;
        cell.valueList.reserve(valueCount);
        for (qint32 v = 0; v < valueCount; ++v) {
            qint32 value = 0;
            in >> value;
            cell.valueList.append(value);
        }
        if (in.status() != QDataStream::Ok)
            return in;
        cells.append(cell);
    }
    file.cellList = cells;
    return in;
}

static const QMap<int, QString> &familyCodeTable()
{
    static const QMap<int, QString> table{{0, QStringLiteral("P4")}, {1, QStringLiteral("TW")}};
    return table;
}

static const QMap<int, QString> &commuTypeTable()
{
    static const QMap<int, QString> table{
        {0, QString::fromUtf8(QT_TRANSLATE_NOOP("CommuType", "AP 脉冲型"))},
        {1, QString::fromUtf8(QT_TRANSLATE_NOOP("CommuType", "ProflNet 总线型"))},
        // The M3 variant shares the bus-type text of type 1.
        {2, QString::fromUtf8(QT_TRANSLATE_NOOP("CommuType", "ProflNet 总线型"))},
        {3, QString::fromUtf8(QT_TRANSLATE_NOOP("CommuType", "EtherCAT 总线型"))},
    };
    return table;
}

const StaticTable<int, QString> g_DriveFamilyCodes(&familyCodeTable);
const StaticTable<int, QString> g_CommuTypeNames(&commuTypeTable);
