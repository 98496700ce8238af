/*
 * Builds the three jog functions on one shared base: each constructor hands it a function name and
 * a factory that creates the matching axis part. The typed lists are made from those same parts,
 * so the factory and the cast within one class have to name the same type.
 */
#include "functions/jog/trial/JogPanelFuncs.h"

#include "device/widgets/BaseMutiAxisWidget.h"
#include "functions/jog/trial/CJogAxisFunc.h"
#include "functions/jog/trial/JogAxisFunc.h"
#include "functions/jog/trial/ProgramJogAxisFunc.h"

namespace {
// The static_cast checks nothing at run time; it holds because each caller names the type its own
// factory creates. The new list keeps the pointers in their order.
template <class Part> QList<Part *> partsOf(const QList<BaseAxisFunc *> &parts)
{
    QList<Part *> out;
    for (BaseAxisFunc *p : parts)
        out << static_cast<Part *>(p);
    return out;
}
} // namespace

void JogPanelFunc::applyOption(QString option)
{
    if (option == QLatin1String("option/app") && multiAxisWidget())
        multiAxisWidget()->setTheme(currentTheme());
}

CJogFunc::CJogFunc(int deviceIndex, QObject *app)
    : JogPanelFunc(deviceIndex, app, FuncName_CJog,
                   [](uint8_t axis, ZKTW::IFunction *owner) { return new CJogAxisFunc(axis, owner); })
{
}

QList<CJogAxisFunc *> CJogFunc::axisFuncs() const
{
    return partsOf<CJogAxisFunc>(axisParts());
}

JogFunc::JogFunc(int deviceIndex, QObject *app)
    : JogPanelFunc(deviceIndex, app, FuncName_Jog,
                   [](uint8_t axis, ZKTW::IFunction *owner) { return new JogAxisFunc(axis, owner); })
{
}

QList<JogAxisFunc *> JogFunc::axisFuncs() const
{
    return partsOf<JogAxisFunc>(axisParts());
}

ProgramJogFunc::ProgramJogFunc(int deviceIndex, QObject *app)
    : JogPanelFunc(deviceIndex, app, FuncName_ProgJog,
                   [](uint8_t axis, ZKTW::IFunction *owner) { return new ProgramJogAxisFunc(axis, owner); })
{
}

QList<ProgramJogAxisFunc *> ProgramJogFunc::axisFuncs() const
{
    return partsOf<ProgramJogAxisFunc>(axisParts());
}
