/*
 * Hands AxesFunc a factory that makes one UserGuideAxisFunc per axis, so axisFuncs() can return
 * the parts as that type, and passes a changed application theme to the shared multi-axis widget.
 */
#include "functions/jog/guide/UserGuideFunc.h"

#include "device/widgets/BaseMutiAxisWidget.h"
#include "functions/jog/guide/UserGuideAxisFunc.h"

UserGuideFunc::UserGuideFunc(int deviceIndex, QObject *app)
    : AxesFunc(deviceIndex, app, FuncName_UserGuide,
               [](uint8_t axis, ZKTW::IFunction *owner) { return new UserGuideAxisFunc(axis, owner); })
{
}

QList<UserGuideAxisFunc *> UserGuideFunc::axisFuncs() const
{
    return partsAs<UserGuideAxisFunc>();
}

void UserGuideFunc::applyOption(QString option)
{
    if (option == QLatin1String("option/app"))
        multiAxisWidget()->setTheme(currentTheme());
}
