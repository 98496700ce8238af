#pragma once

#include "device/functions/AxesFunc.h"

class ReduceRippleAxisFunc;

// "速度脉动补偿" (id 31): one speed-ripple pane per axis of the device. GUI thread.
class ReduceRippleFunc : public AxesFunc
{
    Q_OBJECT
public:
    ReduceRippleFunc(int deviceIndex, QObject *app);

    QList<ReduceRippleAxisFunc *> axisFuncs() const;

public slots:
    void applyOption(QString option) override;
};
