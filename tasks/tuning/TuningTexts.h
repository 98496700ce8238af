#pragma once

#include <QString>
#include <QStringList>

namespace TuningTexts {
// The description layout of the tuning dialogs: a blank and a line break, then every line
// indented by 13 blanks and ended by a line break, and 13 blanks at the end.
QString indented(const QStringList &lines);
} // namespace TuningTexts
