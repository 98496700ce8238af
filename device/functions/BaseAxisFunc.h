#pragma once

#include "device/functions/IFunction.h"

#include <cstdint>

class TimeDivider;

// The per-axis part of a function that works axis by axis: one per axis, each with its own
// widget, all kept and deleted by the owning function. It reports its owner's catalogue row,
// gets the tick and option changes like a function, and the device's link state (queued from
// the link's thread). Lives in the GUI thread.
class BaseAxisFunc : public ZKTW::IFunction
{
    Q_OBJECT
public:
    BaseAxisFunc(uint8_t axis, ZKTW::IFunction *owner, int periodMs);
    ~BaseAxisFunc() override;

    S_FuncInfo info() override;

public slots:
    void applyOption(QString option) override = 0;
    void slot_commuStateChanged(int commuState) override = 0;
    void slot_appTimeout(int ms) override = 0;

protected:
    uint8_t axis;
    ZKTW::IFunction *owner;
    TimeDivider *timeDivider;
};
