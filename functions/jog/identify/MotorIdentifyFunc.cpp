/*
 * Gives AxesFunc a factory for the identification panels and hands a changed application theme to
 * the widget that holds them.
 */
#include "functions/jog/identify/MotorIdentifyFunc.h"

#include "device/widgets/BaseMutiAxisWidget.h"
#include "functions/jog/identify/MotorIdentifyAxisFunc.h"

MotorIdentifyFunc::MotorIdentifyFunc(int deviceIndex, QObject *app)
    : AxesFunc(deviceIndex, app, FuncName_MotorIdentify,
               [](uint8_t axis, ZKTW::IFunction *owner) { return new MotorIdentifyAxisFunc(axis, owner); })
{
}

QList<MotorIdentifyAxisFunc *> MotorIdentifyFunc::axisFuncs() const
{
    QList<MotorIdentifyAxisFunc *> out;
    // The cast has no runtime check: it is valid because the constructor's factory returns
    // MotorIdentifyAxisFunc objects only.
    for (BaseAxisFunc *a : axisParts())
        out << static_cast<MotorIdentifyAxisFunc *>(a);
    return out;
}

void MotorIdentifyFunc::applyOption(QString option)
{
    if (option == QLatin1String("option/app"))
        multiAxisWidget()->setTheme(currentTheme());
}
