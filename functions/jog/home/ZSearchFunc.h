#pragma once

#include "device/functions/AxesFunc.h"

class ZSearchAxisFunc;

// The origin search window of one device: one pane per axis side by side. GUI thread.
class ZSearchFunc : public AxesFunc
{
    Q_OBJECT
public:
    ZSearchFunc(int deviceIndex, QObject *app);

    QList<ZSearchAxisFunc *> axisFuncs() const;

public slots:
    void applyOption(QString option) override;
};
