#pragma once

#include <QColor>
#include <QString>

class QWidget;

// Style sheets of the digital IO window's combo boxes: a border in the theme's colour (its focus
// blue while the box has the keyboard) and the drop-down arrow images. "Dark" has its own border and arrow; every other theme shares one.
// GUI thread.

// The plain sheet a combo box starts with.
QString comboBaseStyleSheet(const QString &theme);
// Background `colour` and the theme's arrow: the edited mark (palette 11) or the drive's value
// (palette 24).
void setComboBoxColor(QWidget *combo, const QString &theme, const QColor &colour);
// Background `colour`, keeping the plain sheet's resting arrow.
void setComboBoxColorFixedArrow(QWidget *combo, const QString &theme, const QColor &colour);
