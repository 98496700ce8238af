/*
 * Hands the base a factory that builds every axis part as a CurAdjAxisFunc, which is what entitles
 * axisFuncs() to downcast them without a check.
 */
#include "functions/jog/curadj/CurAdjFunc.h"

#include "functions/jog/curadj/CurAdjAxisFunc.h"

CurAdjFunc::CurAdjFunc(int deviceIndex, QObject *app)
    : AxesFunc(deviceIndex, app, FuncName_CurAdj,
               [](uint8_t axis, ZKTW::IFunction *owner) { return new CurAdjAxisFunc(axis, owner); })
{
}

QList<CurAdjAxisFunc *> CurAdjFunc::axisFuncs() const
{
    QList<CurAdjAxisFunc *> out;
    for (BaseAxisFunc *a : axisParts())
        out << static_cast<CurAdjAxisFunc *>(a);
    return out;
}
