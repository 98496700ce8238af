#pragma once

#include "device/functions/AxesFunc.h"

class MotorIdentifyAxisFunc;

// The motor parameter identification window of one device: one panel per axis side by side,
// styled again when the application's options change. GUI thread.
class MotorIdentifyFunc : public AxesFunc
{
    Q_OBJECT
public:
    MotorIdentifyFunc(int deviceIndex, QObject *app);

    QList<MotorIdentifyAxisFunc *> axisFuncs() const;

public slots:
    void applyOption(QString option) override;
};
