/*
 * Streams drive identities and parameter tables to and from a QDataStream, and supplies the texts
 * shown for them. A parameter file nests the identity record between its save time and its cells,
 * so a change to the identity layout also changes the file layout. Reading goes from readFrom
 * through the file operator to the identity operator, with the stream status carrying any failure
 * back up. The name tables at the end are built on first lookup.
 */
#include "devicelib/records/S_ServoBaseInfo.h"

#include <QCoreApplication>
#include <QDebug>

// The reader below must take the same fields in the same order and width, since the stream carries
// no tags. Speed comes before torque, unlike in the struct.
QDataStream &operator<<(QDataStream &out, const S_ServoBaseInfo &info)
{
    out << info.valid << qint32(info.servoModelId) << qint32(info.firmVersion) << qint32(info.axisNum)
        << info.serialNumber << info.sampTime << info.sampLlim << info.sampUlim << info.maxTrcBuffSize;
    for (int a = 0; a < 4; ++a)
        out << info.maxSpeed[a] << info.maxTorque[a];
    out << info.controllerName << qint32(info.family) << qint32(info.busType);
    return out;
}

// Fields that are not streamed, such as prmVersion, bootVersion and isBoot, keep whatever the
// record held before. The status is left for the caller to test.
QDataStream &operator>>(QDataStream &in, S_ServoBaseInfo &info)
{
    qint32 modelId = 0, firm = 0, axes = 0, family = 0, bus = 0;
    in >> info.valid >> modelId >> firm >> axes >> info.serialNumber >> info.sampTime >> info.sampLlim
        >> info.sampUlim >> info.maxTrcBuffSize;
    for (int a = 0; a < 4; ++a)
        in >> info.maxSpeed[a] >> info.maxTorque[a];
    in >> info.controllerName >> family >> bus;
    info.servoModelId = modelId;
    info.firmVersion = firm;
    info.axisNum = axes;
    info.family = family;
    info.busType = bus;
    return in;
}

// Layout: save time, identity, cell count, then per cell its index, value count and values, all as
// 32-bit integers. A cell with two values takes 16 bytes.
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

// Counts in the file are never trusted: each is checked against the bytes the device still
// holds before anything is read for it, nothing is reserved from a count, and the status is
// tested after every field, so a hostile count ends the read instead of allocating for it.
QDataStream &operator>>(QDataStream &in, JSON_PN_PARAM_FILE &file)
{
    // Cleared first and filled only at the very end, so a failed read leaves no cells, though
    // saveTime and info may already be overwritten.
    file.cellList.clear();
    in >> file.saveTime >> file.info;
    qint32 cellCount = 0;
    in >> cellCount;
    if (in.status() != QDataStream::Ok)
        return in;
    const QIODevice *dev = in.device();
    // The product is formed in 64 bits, so no 32-bit count can overflow it: 1000 cells ask for
    // 8000 bytes. A sequential device cannot tell how much is still to come, so there only the
    // status test after each field ends the loop.
    auto fits = [dev](qint64 items, qint64 bytesEach) {
        return items >= 0 && (!dev || dev->isSequential() || items * bytesEach <= dev->bytesAvailable());
    };
    // Every cell needs at least its index and its value count.
    if (!fits(cellCount, 8)) {
        in.setStatus(QDataStream::ReadCorruptData);
        return in;
    }
    QList<JSON_PN_CELL> cells;
    for (qint32 i = 0; i < cellCount; ++i) {
        JSON_PN_CELL cell;
        qint32 index = 0, valueCount = 0;
        in >> index >> valueCount;
        if (in.status() == QDataStream::Ok && !fits(valueCount, 4))
            in.setStatus(QDataStream::ReadCorruptData);
        if (in.status() != QDataStream::Ok)
            return in;
        cell.index = index;
        // A count of 0 is accepted and gives a cell without values.
        for (qint32 v = 0; v < valueCount; ++v) {
            qint32 value = 0;
            in >> value;
            if (in.status() != QDataStream::Ok)
                return in;
            cell.valueList.append(value);
        }
        cells.append(cell);
    }
    file.cellList = cells;
    return in;
}

// The device must be open for reading and stand at the start of the record.
bool JSON_PN_PARAM_FILE::readFrom(QIODevice *device, JSON_PN_PARAM_FILE *out)
{
    if (!device || !out)
        return false;
    QDataStream in(device);
    // Pins the encoding, so the layout does not follow the default of the Qt library in use.
    in.setVersion(QDataStream::Qt_5_15);
    JSON_PN_PARAM_FILE parsed;
    in >> parsed;
    // Bytes after the last cell mean the counts did not describe the file.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return false;
    *out = parsed;
    return true;
}

// Counts only the first cell; info.axisNum and the lengths of the other cells are not compared
// with it. Callers have to test for -1 before using the result as a size.
int JSON_PN_PARAM_FILE::getAxisNum() const
{
    if (cellList.isEmpty()) {
        qCritical() << "JSON_PN_PARAM_FILE::getAxisNum" << "cellList is empty!";
        return -1;
    }
    if (cellList.first().valueList.isEmpty()) {
        qCritical() << "JSON_PN_PARAM_FILE::getAxisNum" << "JSON_PN_CELL's valueList is empty!";
        return -1;
    }
    return cellList.first().valueList.size();
}

QString JSON_PN_PARAM_FILE::headerText() const
{
    const char *context = "JSON_PN_PARAM_FILE";
    // The cast to uint prints a negative number as its 32-bit pattern instead of with a minus
    // sign; 26 becomes 1A.
    const QString firmware = QString::number(uint(info.firmVersion), 16).toUpper();
    // The file does not carry the parameter version: a record read from one holds 0 here.
    const QString prm = QString::number(uint(info.prmVersion), 16).toUpper();
    QString text;
    text += QCoreApplication::translate(context, "文件保存时间 : %1\n").arg(saveTime);
    text += QCoreApplication::translate(context, "控制器名称   : %1\n").arg(info.controllerName);
    text += QCoreApplication::translate(context, "轴数        : %1\n").arg(info.axisNum);
    text += QCoreApplication::translate(context, "固件版本     : 0x%1\n").arg(firmware);
    text += QCoreApplication::translate(context, "prm版本     : 0x%1\n").arg(prm);
    return text;
}

static const QMap<int, QString> &familyCodeTable()
{
    static const QMap<int, QString> table{{0, QStringLiteral("P4")}, {1, QStringLiteral("TW")}};
    return table;
}

// The texts are only marked for translation here; to show them in the user's language, pass them
// through translate with the context "CommuType".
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

// An unknown code yields an empty string in both tables unless the caller passes a fallback to
// value().
const StaticTable<int, QString> g_DriveFamilyCodes(&familyCodeTable);
const StaticTable<int, QString> g_CommuTypeNames(&commuTypeTable);
