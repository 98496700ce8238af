#pragma once

#include "device/functions/AxesFunc.h"

class CurAdjAxisFunc;

// The current zero adjustment window of one device: one panel per axis side by side, styled
// once at construction. GUI thread.
class CurAdjFunc : public AxesFunc
{
    Q_OBJECT
public:
    CurAdjFunc(int deviceIndex, QObject *app);

    QList<CurAdjAxisFunc *> axisFuncs() const;
};
