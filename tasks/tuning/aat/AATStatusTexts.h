#pragma once

#include <QMap>
#include <QString>

// The drive's auto-tuning result codes (operation 0x096, signed) and their texts; the page and
// the task share this one table. A code without a row has no text.
extern const QMap<int, QString> g_AdatStatusTexts;
extern const QMap<int, QString> &g_AATResultTexts;

namespace AATTexts {
// The text of a result code, translated; empty for a code without a row.
QString resultText(int code);
// The failure prefix of a progress code (17, 33, 34, 49); empty for any other code.
QString failurePrefix(int progress);
} // namespace AATTexts
