/*
 * Supplies AxesFunc with a factory that makes one ReduceRippleAxisFunc for an axis, hands those
 * parts out typed, and re-themes the multi-axis widget on "option/app"; other option names are
 * ignored here.
 */
#include "functions/compensation/ripple/ReduceRippleFunc.h"

#include "device/widgets/BaseMutiAxisWidget.h"
#include "functions/compensation/ripple/ReduceRippleAxisFunc.h"

ReduceRippleFunc::ReduceRippleFunc(int deviceIndex, QObject *app)
    : AxesFunc(deviceIndex, app, FuncName_Ripple,
               [](uint8_t axis, ZKTW::IFunction *owner) { return new ReduceRippleAxisFunc(axis, owner); })
{
}

QList<ReduceRippleAxisFunc *> ReduceRippleFunc::axisFuncs() const
{
    return partsAs<ReduceRippleAxisFunc>();
}

void ReduceRippleFunc::applyOption(QString option)
{
    if (option == QLatin1String("option/app"))
        multiAxisWidget()->setTheme(currentTheme());
}
