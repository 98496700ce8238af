#pragma once

#include <QColor>
#include <QString>

class QTextCharFormat;
class QTextDocument;
class QWidget;

// "App/Qss" as stored; empty when unset.
QString appQssTheme();
// Palette colour 0..28 of the current theme; invalid outside the table.
QColor themeColor(int index);
QColor themeColor(const QString &theme, int index);
QString themeButtonStyleSheet(const QString &theme, const QString &selector, int fontSizePx, int paddingPx);
// Contrast ratio of two colours as seen (alpha ignored): 1 for the same colour up to 21 for black
// on white. Text wants at least 4.5.
double contrastRatio(const QColor &a, const QColor &b);
// colour itself when it stands out from background by minRatio; otherwise the same hue made
// lighter (on a dark background) or darker until it does. For colours chosen for one theme that
// other themes must show too: where the colour reads, it is kept.
QColor readableOn(const QColor &colour, const QColor &background, double minRatio = 4.5);
// Text colour for a cell or label filled with background: the theme's text colour, made
// readable on that fill.
QColor themeTextOn(const QColor &background, const QString &theme);
// A colour a window chooses for a text on the theme's own background (green for "ready",
// red for an error): kept where it reads, else made readable in its hue.
QColor themeReadable(const QColor &colour, const QString &theme);
// A colour chosen for a text that stands on the theme's window or on one of its panels (a
// status row, a group box): kept where it reads there, else the same hue made readable there.
QColor themePanelReadable(const QColor &colour, const QString &theme);
// Resource path of the sheet for a theme name ("Light", "Dark", anything else normal).
QString themeStyleSheetPath(const QString &theme);
// A character format drawing colour as theme shows it (themeReadable); the colour itself
// stays in the format, so recolourText can follow a later theme change.
QTextCharFormat themeTextFormat(const QColor &colour, const QString &theme);
// The format's own colour as given to themeTextFormat; invalid for other formats.
QColor ownTextColour(const QTextCharFormat &format);
// Every text of document written with themeTextFormat takes its colour as theme shows it.
void recolourText(QTextDocument *document, const QString &theme);
// sheet (the theme's own) with its disabled texts made readable and the readability additions
// of the theme (":/style/readable/<theme>.qss") appended.
QString readableSheet(const QString &theme, QString sheet);
// The one way a theme takes effect, at start-up and on a live switch: the theme's readable sheet
// (readableSheet) becomes the sheet of the application and of extra (the dock manager) when
// given. False, with nothing changed, when the sheet does not open.
bool applyTheme(const QString &theme, QWidget *extra);
// Loads the sheet chosen by "App/Qss" (rewriting unknown values to "Normal") and
// applies it to the application and to extra (the dock manager) when given.
void applyThemeStyleSheet(QWidget *extra);
