#pragma once

// What the tests read of the event log's lines. GUI thread.

#include <QBrush>
#include <QColor>
#include <QTextBlock>
#include <QTextCursor>

// The colour a line of the event log is written in (that of its last character).
inline QColor eventLogLineColor(const QTextBlock &block)
{
    QTextCursor c(block);
    c.movePosition(QTextCursor::EndOfBlock);
    return c.charFormat().foreground().color();
}
