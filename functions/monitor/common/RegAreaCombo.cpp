/*
 * Fills a combo box with the register areas, keeping the area number as item data so that callers
 * can read currentData() and need not depend on text or position.
 */
#include "functions/monitor/common/RegAreaCombo.h"

#include "devicelib/protocol/VirtualAddrCell.h"

#include <QComboBox>

void fillRegAreaCombo(QComboBox *combo)
{
    if (!combo)
        return;
    combo->addItem(QStringLiteral("Parameter"), int(RegArea_Pn));
    combo->addItem(QStringLiteral("ParameterEEPROM"), int(RegArea_PnEEPROM));
    combo->addItem(QStringLiteral("Operation"), int(RegArea_Op));
    combo->addItem(QStringLiteral("Information"), int(RegArea_Info));
    combo->addItem(QStringLiteral("Monitor"), int(RegArea_Mon));
    combo->addItem(QStringLiteral("Trace"), int(RegArea_Trace));
}
