/*
 * Gives AxesFunc a factory for the pole detection panels and passes a changed application theme to
 * their common widget once that exists.
 */
#include "functions/jog/pole/MagneticPoleDetecFunc.h"

#include "device/widgets/BaseMutiAxisWidget.h"
#include "functions/jog/pole/PoloAdjustAxisFunc.h"

MagneticPoleDetecFunc::MagneticPoleDetecFunc(int deviceIndex, QObject *app)
    : AxesFunc(deviceIndex, app, FuncName_Check,
               [](uint8_t axis, ZKTW::IFunction *owner) { return new PoloAdjustAxisFunc(axis, owner); })
{
}

QList<PoloAdjustAxisFunc *> MagneticPoleDetecFunc::axisFuncs() const
{
    QList<PoloAdjustAxisFunc *> out;
    // Valid without a runtime check as long as the constructor's factory makes PoloAdjustAxisFunc;
    // change both together.
    for (BaseAxisFunc *a : axisParts())
        out << static_cast<PoloAdjustAxisFunc *>(a);
    return out;
}

void MagneticPoleDetecFunc::applyOption(QString option)
{
    if (option == QLatin1String("option/app") && multiAxisWidget())
        multiAxisWidget()->setTheme(currentTheme());
}
