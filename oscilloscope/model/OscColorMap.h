#pragma once

#include "oscilloscope/model/OrderedHash.h"

#include <QColor>
#include <QString>

// The 16 named curve colours of the oscilloscope, in palette order. Channel n of a kind is
// drawn in colour n; the channel trees offer the names. Built once during static
// initialisation, so the names stay the Chinese originals in every language. Read-only.
extern const OrderedHash<QString, QColor> g_OscColorMap;

// The palette colour at `position` (0..15); an invalid colour beyond.
QColor oscPaletteColor(int position);
