#pragma once

#include "device/functions/AxesFunc.h"

class PoloAdjustAxisFunc;

// The magnetic pole detection window of one device: one panel per axis side by side. GUI thread.
class MagneticPoleDetecFunc : public AxesFunc
{
    Q_OBJECT
public:
    MagneticPoleDetecFunc(int deviceIndex, QObject *app);

    QList<PoloAdjustAxisFunc *> axisFuncs() const;

public slots:
    void applyOption(QString option) override;
};
