#pragma once

#include "device/functions/AxesFunc.h"

class UserGuideAxisFunc;

// The user guide of one device: one step view per axis side by side, styled again when the
// application's options change. Made by the factory only; no dock offers it. GUI thread.
class UserGuideFunc : public AxesFunc
{
    Q_OBJECT
public:
    UserGuideFunc(int deviceIndex, QObject *app);

    QList<UserGuideAxisFunc *> axisFuncs() const;

public slots:
    void applyOption(QString option) override;
};
