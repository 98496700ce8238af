#pragma once

#include <QColor>
#include <QString>

class QWidget;

// "App/Qss" as stored; empty when unset.
QString appQssTheme();
// Palette colour 0..28 of the current theme; invalid outside the table.
QColor themeColor(int index);
QColor themeColor(const QString &theme, int index);
QString themeButtonStyleSheet(const QString &theme, const QString &selector, int fontSizePx, int paddingPx);
// Resource path of the sheet for a theme name ("Light", "Dark", anything else normal).
QString themeStyleSheetPath(const QString &theme);
// Loads the sheet chosen by "App/Qss" (rewriting unknown values to "Normal") and
// applies it to the application and to extra (the dock manager) when given.
void applyThemeStyleSheet(QWidget *extra);
