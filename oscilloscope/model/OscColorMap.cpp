/*
 * Fills a name-to-colour table from a static list before main() runs and looks colours up by their
 * place in that list. The table is keyed by name, so a position is first turned into a name and
 * the name then into a colour. Another file's static initialiser must not count on the table being
 * filled yet.
 */
#include "oscilloscope/model/OscColorMap.h"

#include <QCoreApplication>

namespace {

OrderedHash<QString, QColor> buildPalette()
{
    struct Entry
    {
        const char *name;
        int r, g, b;
    };
    // Row order is palette order. The context in each marker has to equal the one given to
    // translate() below.
    static const Entry entries[] = {
        {QT_TRANSLATE_NOOP("OscColorMap", "赤色"), 237, 25, 65},
        {QT_TRANSLATE_NOOP("OscColorMap", "青绿色"), 0, 174, 157},
        {QT_TRANSLATE_NOOP("OscColorMap", "深紫罗兰色"), 148, 0, 211},
        {QT_TRANSLATE_NOOP("OscColorMap", "道奇蓝"), 30, 144, 255},
        {QT_TRANSLATE_NOOP("OscColorMap", "铅丹色"), 243, 113, 92},
        {QT_TRANSLATE_NOOP("OscColorMap", "国防色"), 105, 84, 27},
        {QT_TRANSLATE_NOOP("OscColorMap", "板岩暗蓝灰色"), 123, 104, 238},
        {QT_TRANSLATE_NOOP("OscColorMap", "薄绿色"), 29, 149, 63},
        {QT_TRANSLATE_NOOP("OscColorMap", "蜜饯色"), 245, 130, 32},
        {QT_TRANSLATE_NOOP("OscColorMap", "深天蓝"), 0, 130, 173},
        {QT_TRANSLATE_NOOP("OscColorMap", "绯色"), 122, 23, 35},
        {QT_TRANSLATE_NOOP("OscColorMap", "黄绿色"), 151, 176, 29},
        {QT_TRANSLATE_NOOP("OscColorMap", "丹色"), 182, 69, 51},
        {QT_TRANSLATE_NOOP("OscColorMap", "杜若色"), 31, 82, 162},
        {QT_TRANSLATE_NOOP("OscColorMap", "牡丹色"), 234, 102, 166},
        {QT_TRANSLATE_NOOP("OscColorMap", "琥珀色"), 183, 111, 64},
    };
    OrderedHash<QString, QColor> palette;
    // No translator exists yet at static initialisation: the names stay as written.
    for (const Entry &e : entries)
        palette.insert(QCoreApplication::translate("OscColorMap", e.name), QColor(e.r, e.g, e.b));
    return palette;
}

} // namespace

const OrderedHash<QString, QColor> g_OscColorMap = buildPalette();

QColor oscPaletteColor(int position)
{
    // Position 3 finds the fourth name and so 30, 144, 255; past the last row no name is found and
    // the colour comes back invalid.
    return g_OscColorMap.value(g_OscColorMap.keys().value(position));
}
