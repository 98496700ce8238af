#pragma once

#include <QMetaType>
#include <QString>

// Driver operations of DriverMaster::OperateDevice; values beyond the named ones are accepted
// (and do nothing), hence the fixed underlying type.
enum DriverOperate : int {
    DriverOperate_Open = 0,
    DriverOperate_Close = 1,
    DriverOperate_IsOpen = 2,
    DriverOperate_IsOpen2 = 3,
    DriverOperate_Query = 4,
    DriverOperate_Name = 5,
    DriverOperate_ScanOn = 6,
    DriverOperate_ScanOff = 7,
    DriverOperate_Position = 8, // text: where the drive sits on its bus ("" where the link has none)
};
Q_DECLARE_METATYPE(DriverOperate)

// Result of DriverMaster::OperateDevice.
struct DriverMsg
{
    bool found = false;  // a live driver has the given id
    bool result = false;
    QString text;
};
Q_DECLARE_METATYPE(DriverMsg)
