#include "tests/support/SimDriveMaker.h"

#include "devicelib/protocol/VirtualAddrCell.h"
#include "tests/support/SimDriveDatabase.h"

#include <QList>
#include <QPair>

namespace {

// The sample entry of the family on the bus a drive reports online (ECAT).
S_DatabaseEntry familyEntry(int family)
{
    const auto &db = SimDriveDatabase::sampleDatabase();
    for (auto it = db.cbegin(); it != db.cend(); ++it)
        if (it.key().family == family && it.key().busType == 3)
            return it.value();
    return S_DatabaseEntry();
}

} // namespace

std::shared_ptr<SimDrive> makeSimDrive(const QString &serial, const SimDriveSpec &spec,
                                       std::shared_ptr<SimTraceBuffer> *trace)
{
    SimIdentity id;
    id.axisCount = quint16(spec.axes);
    id.modelId = spec.modelId;
    id.controllerName = spec.controller;
    id.maxTrcBuffSize = spec.maxTrcBuffSize;
    // 2-byte reads of information register 5 see the firmware word's low half, register 6
    // holds its high half; the 4-byte read at link open sees the whole word.
    id.firmHigh = quint16(spec.firmware & 0xFFFF);
    id.firmLow = quint16(spec.firmware >> 16);
    auto drive = std::make_shared<SimDrive>(serial, spec.axes);
    drive->defineIdentity(id);
    SimRegisterDef firm;
    firm.area = RegArea_Info;
    firm.index = 5;
    firm.dataLen = 4;
    firm.readOnly = true;
    firm.defaults = {spec.firmware};
    drive->defineRegister(firm);
    SimDriveDatabase::define(*drive, familyEntry(spec.family));
    const QList<QPair<int, quint32>> versions = {{8, 0x0208}, {10, 0x0310}, {45, 0x0445}, {46, 0x0546}, {47, 0x0647}};
    for (const auto &v : versions)
        drive->setValue(0, RegArea_Info, v.first, v.second);
    for (int axis = 0; axis < spec.axes; ++axis) {
        drive->setValue(axis, RegArea_Mon, 0x701, quint32(300 + axis));
        drive->setValue(axis, RegArea_Mon, 0x702, quint32(6000 + axis));
    }
    auto buffer = std::make_shared<SimTraceBuffer>();
    drive->addBehaviour(buffer);
    if (trace)
        *trace = buffer;
    return drive;
}
