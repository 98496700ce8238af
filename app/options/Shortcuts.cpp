/*
 * Splits shortcut text into key sequences and joins them again in portable or native form. A key
 * ending in ";" survives the round trip, because joining it with "; " gives the ";;" that the
 * parser understands.
 */
#include "app/options/Shortcuts.h"

#include <QStringList>

QList<QKeySequence> parseShortcuts(const QString &text)
{
    QList<QKeySequence> keys;
    QString rest = text;
    while (!rest.isEmpty()) {
        QString key;
        int sep = rest.indexOf(QLatin1Char(';'));
        if (sep < 0 || sep == rest.size() - 1) {
            key = rest;
            rest.clear();
        } else {
            // For "Ctrl+;; Ctrl+A" sep moves from 5 to 6, so the key is "Ctrl+;" and, past the
            // blank, "Ctrl+A" remains.
            if (rest.at(sep + 1) == QLatin1Char(';'))
                ++sep;
            key = rest.left(sep);
            int next = sep + 1;
            if (next < rest.size() && rest.at(next) == QLatin1Char(' '))
                ++next;
            rest = rest.mid(next);
        }
        const QKeySequence seq = QKeySequence::fromString(key, QKeySequence::NativeText);
        if (!seq.isEmpty())
            keys.append(seq);
    }
    return keys;
}

static QString shortcutsText(const QString &text, QKeySequence::SequenceFormat format)
{
    QStringList parts;
    for (const QKeySequence &seq : parseShortcuts(text))
        parts.append(seq.toString(format));
    return parts.join(QStringLiteral("; "));
}

QString portableShortcutsText(const QString &text)
{
    return shortcutsText(text, QKeySequence::PortableText);
}

QString nativeShortcutsText(const QString &text)
{
    return shortcutsText(text, QKeySequence::NativeText);
}
