#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

// Shortcut texts: key sequences separated by ";" (written "; "); ";;" keeps
// one ";" inside a key, a final ";" belongs to the key.
QList<QKeySequence> parseShortcuts(const QString &text);
QString portableShortcutsText(const QString &text);
QString nativeShortcutsText(const QString &text);
