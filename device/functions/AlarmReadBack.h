#pragma once

#include "devicelib/nodes/CommuNode.h"

#include <QList>

// What the drive's alarm code registers say, read after an alarm reset whose answers were
// lost: the reset may have been carried out, and the registers tell. Any thread (waited reads
// on the caller's thread).
namespace AlarmReadBack {

enum Outcome { Cleared, Present, Unread };

// Monitor register: the axis's current alarm code (0: none).
constexpr int kAlarmCodeRegister = 0x50A;

// Reads each axis's alarm code; Unread as soon as one read goes unanswered.
inline Outcome read(CommuNode *node, const QList<int> &axes)
{
    if (!node || axes.isEmpty())
        return Unread;
    bool present = false;
    for (int axis : axes) {
        int code = 0;
        if (!node->ReadOneParamBlock(VirtualAddrCell(quint8(axis), RegArea_Mon, kAlarmCodeRegister, 2), &code,
                                     CommuIF::DFPriority_Normal, 5000))
            return Unread;
        present = present || (code & 0xFFFF) != 0;
    }
    return present ? Present : Cleared;
}

} // namespace AlarmReadBack
