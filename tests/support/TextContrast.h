#pragma once

// Finds the texts a user sees in a window and measures, from the rendered pixels, how well each
// stands out from what is behind it. GUI thread.

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

namespace contrast {

struct TextSpot
{
    QPointer<QWidget> widget;
    QString text;
    QRect rect; // where the text is drawn, in the root's coordinates
};

// Every visible, non-empty text under root (root included): labels, buttons, check and radio
// boxes, line edits and spin boxes, combo boxes, group box titles, tab texts, header sections,
// item view cells, text edit lines (a line of several colours as one spot per colour), progress
// bar texts, text banners and the text items a plot paints. Texts of hidden or zero-sized
// widgets and parts scrolled out of view are left out.
QList<TextSpot> visibleTextSpots(QWidget *root);
// The visible spots whose text holds `text`; empty when the probe cannot reach it.
QList<TextSpot> spotsWith(QWidget *root, const QString &text);

struct Measure
{
    double ratio = 1.0;
    QColor text;
    QColor background;
};

// Contrast of the text drawn in rect of a rendered image: the background is the commonest
// colour there, the text the colour that stands out from it most among colours seen at least
// twice (a single pixel may be a border corner). Ratio 1 when the rect holds one colour only.
Measure measureText(const QImage &image, const QRect &rect);
double renderedContrast(const QImage &image, const QRect &rect);

// Whether shown is how a window should draw a colour it chose on background:
// the colour itself where it reads at 4.5:1, else one of the same hue that does.
bool isReadableVariant(const QColor &shown, const QColor &chosen, const QColor &background);

// How many pixels on and 4 px around `stop` change at 3:1 or more in the picture of `window`
// when the keyboard focus moves from `other` to `stop`: a visible focus changes ten or more.
int focusChange(QWidget *window, QWidget *stop, QWidget *other);

// "ClassName 'text'" for a failure message.
QString describe(const TextSpot &spot);

} // namespace contrast
