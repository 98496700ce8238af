#pragma once

#include "oscilloscope/model/OscChannels.h"

#include <QColor>

class QWidget;
struct S_OscReceive;

// What a trace device object needs of the oscilloscope that owns it: the device's set (its
// identity, trace setting and chosen channels), the device's receive rings and the canvas its
// state banner sits on. The real-time oscilloscope model implements it; its accessors take
// the model's short lock and answer false or null when they do not get it. GUI thread.
class ITraceDeviceHost
{
public:
    virtual ~ITraceDeviceHost() = default;

    // A copy of the device's set; false when the device has none or the lock was busy.
    virtual bool getDeviceObj(int device, S_OscDeviceSet &out) = 0;
    // Replaces the device's set; false when the lock was busy.
    virtual bool setDeviceObj(int device, const S_OscDeviceSet &set) = 0;
    // The device's rings (valid until the project is cleared); null when it has none or the
    // lock was busy.
    virtual S_OscReceive *getDeviceReceive(int device) = 0;
    // The plot canvas; null when there is none.
    virtual QWidget *plotCanvas() = 0;
    // The plot canvas's background, on which the banner must read; invalid when not known.
    virtual QColor plotBackground() const { return QColor(); }
    // New samples are in the device's rings: a running scope refreshes when its period is due.
    virtual void samplesArrived(int device) { (void)device; }
};
