/*
 * Registers the status-bar item types with Qt's meta-type system for queued signals.
 */
#include "device/statusbar/AxisProperty.h"

void registerAxisStatusMetaTypes()
{
    qRegisterMetaType<AxisProperty>("AxisProperty");
    qRegisterMetaType<AxisPropertyCell>("AxisPropertyCell");
    qRegisterMetaType<QList<AxisPropertyCell>>("QList<AxisPropertyCell>");
}
