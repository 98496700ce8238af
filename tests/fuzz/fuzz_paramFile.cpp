// libFuzzer target: the parameter file reader over arbitrary bytes. A file it accepts must
// write back to a record that reads the same again.
#include "devicelib/records/S_ServoBaseInfo.h"

#include <QBuffer>

#include <cstdlib>

namespace {

// Compares the save time, the cells in order and the drive's base info. The cell counts are
// compared first, so the loop can index `b` with `a`'s bounds.
bool sameRecord(const JSON_PN_PARAM_FILE &a, const JSON_PN_PARAM_FILE &b)
{
    if (a.saveTime != b.saveTime || a.cellList.size() != b.cellList.size())
        return false;
    for (int i = 0; i < a.cellList.size(); ++i) {
        if (a.cellList.at(i).index != b.cellList.at(i).index || a.cellList.at(i).valueList != b.cellList.at(i).valueList)
            return false;
    }
    const S_ServoBaseInfo &x = a.info, &y = b.info;
    // All four axis slots count, even those beyond axisNum, so a value lost in an unused slot
    // fails the check too.
    for (int axis = 0; axis < 4; ++axis) {
        if (x.maxSpeed[axis] != y.maxSpeed[axis] || x.maxTorque[axis] != y.maxTorque[axis])
            return false;
    }
    return x.valid == y.valid && x.servoModelId == y.servoModelId && x.firmVersion == y.firmVersion
           && x.axisNum == y.axisNum && x.serialNumber == y.serialNumber && x.sampTime == y.sampTime
           && x.sampLlim == y.sampLlim && x.sampUlim == y.sampUlim && x.maxTrcBuffSize == y.maxTrcBuffSize
           && x.controllerName == y.controllerName && x.family == y.family && x.busType == y.busType;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    JSON_PN_PARAM_FILE file;
    if (!JSON_PN_PARAM_FILE::readFrom(&in, &file))
        return 0;
    QByteArray written;
    {
        // The stream version is pinned, so the layout does not follow the default of the Qt built
        // against. The scope ends the stream before `written` is read.
        QDataStream out(&written, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        out << file;
    }
    QBuffer again(&written);
    again.open(QIODevice::ReadOnly);
    JSON_PN_PARAM_FILE reread;
    // Records are compared, not bytes: an accepted input may differ from `written`. sameRecord
    // runs only when the second read succeeded.
    if (!JSON_PN_PARAM_FILE::readFrom(&again, &reread) || !sameRecord(file, reread))
        abort();
    return 0;
}
