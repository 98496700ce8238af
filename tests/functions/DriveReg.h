#pragma once

// A register of the simulated drive a window test sets or checks, with its value.

#include "devicelib/protocol/VirtualAddrCell.h"

#include <QtGlobal>

struct DriveReg
{
    int axis = 0;
    int area = RegArea_Pn;
    int index = 0;
    quint32 value = 0;
};
