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
