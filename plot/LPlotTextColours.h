#pragma once

#include <QColor>

#include <functional>

// How the plot library shows a text in a colour of its own (a cursor's read-out) and a text on
// a fill of its own (a column header in a cursor's colour). The application installs its
// theme's rules, so that such texts read in every theme; without them a colour is shown as
// chosen and a text on a fill is black or white, whichever stands out more. GUI thread.
class LPlotTextColours
{
public:
    using Rule = std::function<QColor(const QColor &)>;

    // `readable`: the colour of a text in `colour` on the window's background; `textOn`: the
    // colour of a text on a fill of that colour. An empty rule brings the library's own back.
    static void setRules(Rule readable, Rule textOn);
    static QColor readable(const QColor &colour);
    static QColor textOn(const QColor &fill);
};
