/*
 * Keeps two replaceable colour rules in function-local statics and consults them on each call, so
 * a new rule applies from the next lookup.
 */
#include "plot/LPlotTextColours.h"

namespace {

LPlotTextColours::Rule &readableRule()
{
    static LPlotTextColours::Rule rule;
    return rule;
}

LPlotTextColours::Rule &textOnRule()
{
    static LPlotTextColours::Rule rule;
    return rule;
}

} // namespace

void LPlotTextColours::setRules(Rule readable, Rule textOn)
{
    readableRule() = std::move(readable);
    textOnRule() = std::move(textOn);
}

QColor LPlotTextColours::readable(const QColor &colour)
{
    return readableRule() ? readableRule()(colour) : colour;
}

QColor LPlotTextColours::textOn(const QColor &fill)
{
    if (textOnRule())
        return textOnRule()(fill);
    // Yellow has grey 215 and gets black; pure green has 127 and gets white.
    return qGray(fill.rgb()) > 128 ? QColor(Qt::black) : QColor(Qt::white);
}
