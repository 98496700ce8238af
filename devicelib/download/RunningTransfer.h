#pragma once

#include <QString>

class CommuNode;

// The firmware download or motor data job that holds a drive now, as the phrase a refusal
// names it ("写入电机数据"); empty when none runs. While one runs, nothing else is sent to that
// drive: its boot loader would take it. Any thread (the jobs' getters answer at once).
QString runningTransfer(const CommuNode *node);

// The refusal of a command while a transfer runs on a device's drive:
// "设备 0 正在写入电机数据，请等待其结束后再软件复位。"
QString transferRefusal(int device, const QString &transfer, const QString &command);

// Notes what refused the register write the calling thread is making to a drive: the running
// transfer's phrase, or empty when nothing refused it. Every register write of a node sets it.
void noteWriteRefusal(const QString &transfer);

// The refusal of the calling thread's last register write, naming the transfer that held the
// drive ("驱动器正在写入电机数据，请等待其结束后再写入参数!"); empty when that write was not
// refused for a transfer (it was sent, or failed for another reason).
QString writeRefusal();

// A window's text for a failed register write: writeRefusal() where a transfer refused it,
// else the window's own text.
QString writeFailure(const QString &own);
