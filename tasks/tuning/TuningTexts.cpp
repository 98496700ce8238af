/*
 * Lays out dialog text; an empty list still gives the blank, the line break and 13 blanks.
 */
#include "tasks/tuning/TuningTexts.h"

namespace TuningTexts {

QString indented(const QStringList &lines)
{
    const QString indent(13, QLatin1Char(' '));
    QString text = QStringLiteral(" \n");
    for (const QString &line : lines)
        text += indent + line + QLatin1Char('\n');
    return text + indent;
}

} // namespace TuningTexts
