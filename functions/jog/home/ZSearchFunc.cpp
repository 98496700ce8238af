/*
 * Gives AxesFunc a factory for the origin search panes and passes a changed application theme to
 * their shared widget, if there is one.
 */
#include "functions/jog/home/ZSearchFunc.h"

#include "device/widgets/BaseMutiAxisWidget.h"
#include "functions/jog/home/ZSearchAxisFunc.h"

ZSearchFunc::ZSearchFunc(int deviceIndex, QObject *app)
    : AxesFunc(deviceIndex, app, FuncName_Home,
               [](uint8_t axis, ZKTW::IFunction *owner) { return new ZSearchAxisFunc(axis, owner); })
{
}

QList<ZSearchAxisFunc *> ZSearchFunc::axisFuncs() const
{
    QList<ZSearchAxisFunc *> out;
    // The unchecked cast relies on the constructor's factory making nothing but ZSearchAxisFunc.
    for (BaseAxisFunc *a : axisParts())
        out << static_cast<ZSearchAxisFunc *>(a);
    return out;
}

void ZSearchFunc::applyOption(QString option)
{
    if (option == QLatin1String("option/app") && multiAxisWidget())
        multiAxisWidget()->setTheme(currentTheme());
}
