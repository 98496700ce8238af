/*
 * Runs a text edit as a terminal: program output is appended at the end, and typing is held to the
 * part after it. Two positions steer this: m_outputEnd is where the last append ended, and
 * m_inputStart is the first position open to typing. append moves them, keyPressEvent checks keys
 * against them and sends entered text out as signals, and cursorPositionChanged sets the menu
 * actions to match. m_lastKey tells append whether a key was handled since the last output.
 */
#include "app/log/TerminalEdit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

TerminalEdit::TerminalEdit(QWidget *parent)
    : QPlainTextEdit(parent), m_editMenu(new QMenu(this)), m_readOnlyMenu(new QMenu(this)),
      m_cut(new QAction(tr("Cut"), this)), m_copy(new QAction(tr("Copy"), this)),
      m_paste(new QAction(tr("Paste"), this)), m_selectAll(new QAction(tr("Select All"), this)),
      m_clear(new QAction(tr("Clear All"), this))
{
    m_cut->setShortcut(QKeySequence::Cut);
    m_copy->setShortcut(QKeySequence::Copy);
    m_paste->setShortcut(QKeySequence::Paste);
    m_selectAll->setShortcut(QKeySequence::SelectAll);
    for (QAction *a : {m_cut, m_copy, m_paste, m_selectAll, m_clear}) {
        // The shortcut fires only while this widget has the focus, so several terminals in one
        // window do not clash. It also needs the action added to the widget.
        a->setShortcutContext(Qt::WidgetShortcut);
        addAction(a);
    }
    connect(m_cut, &QAction::triggered, this, &QPlainTextEdit::cut);
    connect(m_copy, &QAction::triggered, this, &QPlainTextEdit::copy);
    connect(m_paste, &QAction::triggered, this, &QPlainTextEdit::paste);
    connect(m_selectAll, &QAction::triggered, this, &QPlainTextEdit::selectAll);
    connect(m_clear, &QAction::triggered, this, &TerminalEdit::clear);

    m_editMenu->addAction(m_cut);
    m_editMenu->addAction(m_copy);
    m_editMenu->addAction(m_paste);
    m_editMenu->addSeparator();
    m_editMenu->addAction(m_selectAll);
    m_editMenu->addSeparator();
    m_editMenu->addAction(m_clear);

    m_readOnlyMenu->addAction(m_copy);
    m_readOnlyMenu->addSeparator();
    m_readOnlyMenu->addAction(m_selectAll);
    m_readOnlyMenu->addSeparator();
    m_readOnlyMenu->addAction(m_clear);

    setCursorWidth(4);
    // Dropped text would bypass the position checks in keyPressEvent.
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &TerminalEdit::contextMenuRequested);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &TerminalEdit::cursorPositionChanged);
    connect(this, &QPlainTextEdit::selectionChanged, this, &TerminalEdit::cursorPositionChanged);
    cursorPositionChanged();
}

void TerminalEdit::append(const QString &text, QTextCharFormat *fmt)
{
    if (text.isEmpty())
        return;
    // Switching undo off clears the history, so the user cannot undo program output.
    document()->setUndoRedoEnabled(false);
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (fmt)
        cursor.setCharFormat(*fmt);
    cursor.insertText(text);
    setTextCursor(cursor);
    document()->setUndoRedoEnabled(true);
    m_outputEnd = cursor.position();
    // Output without a line break that follows a key press leaves m_inputStart alone, so it stays
    // editable. After the prompt "$ " both positions are 2; the user types "ls" and " -l" is
    // appended, so m_outputEnd becomes 7 while m_inputStart stays 2.
    if (text.contains(QLatin1Char('\n')) || m_lastKey == -1)
        m_inputStart = m_outputEnd;
    m_lastKey = -1;
}

void TerminalEdit::append(const QString &text)
{
    append(text, nullptr);
}

void TerminalEdit::clear()
{
    // Reset before the base clear, whose cursor change can run cursorPositionChanged, which reads
    // m_outputEnd.
    m_lastKey = -1;
    m_outputEnd = 0;
    m_inputStart = 0;
    QPlainTextEdit::clear();
}

void TerminalEdit::contextMenuRequested(const QPoint &pt)
{
    QMenu *menu = isReadOnly() ? m_readOnlyMenu : m_editMenu;
    menu->popup(mapToGlobal(pt));
}

void TerminalEdit::cursorPositionChanged()
{
    const QTextCursor cursor = textCursor();
    const bool selected = cursor.hasSelection();
    const int p = selected ? cursor.selectionStart() : cursor.position();
    m_copy->setEnabled(selected);
    // With m_outputEnd at 20 and a selection from 15 to 25, p is 15: copy is on, cut and paste are
    // off.
    m_cut->setEnabled(selected && p >= m_outputEnd && !isReadOnly());
    // Asking the clipboard is a round trip to the display server; a read-only log never pastes,
    // and it moves its cursor on every appended line.
    if (isReadOnly() || p < m_outputEnd) {
        m_paste->setEnabled(false);
        return;
    }
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    m_paste->setEnabled(mime && (mime->hasText() || mime->hasHtml()));
}

void TerminalEdit::focusInEvent(QFocusEvent *e)
{
    QPlainTextEdit::focusInEvent(e);
    if (!isReadOnly() && !textCursor().hasSelection())
        moveCursor(QTextCursor::End);
}

void TerminalEdit::focusOutEvent(QFocusEvent *e)
{
    QPlainTextEdit::focusOutEvent(e);
    m_focusLost = true;
}

void TerminalEdit::mousePressEvent(QMouseEvent *e)
{
    QPlainTextEdit::mousePressEvent(e);
    // The click that brings the focus back has just put the cursor under the mouse, so it is sent
    // to the end again. Later clicks place it freely.
    if (!isReadOnly() && m_focusLost) {
        m_focusLost = false;
        if (!textCursor().hasSelection())
            moveCursor(QTextCursor::End);
    }
}

void TerminalEdit::mouseDoubleClickEvent(QMouseEvent *e)
{
    QPlainTextEdit::mouseDoubleClickEvent(e);
    emit dbclickEvent(cursorForPosition(e->pos()));
}

QString TerminalEdit::textBetween(int from, int to) const
{
    QTextCursor c(document());
    // characterCount includes the closing block mark: "abc" counts 4, and the last valid position
    // is 3.
    c.setPosition(qBound(0, from, document()->characterCount() - 1));
    c.setPosition(qBound(0, to, document()->characterCount() - 1), QTextCursor::KeepAnchor);
    return c.selectedText();
}

void TerminalEdit::keyPressEvent(QKeyEvent *e)
{
    QTextCursor cursor = textCursor();
    const bool selected = cursor.hasSelection();
    const int p = selected ? cursor.selectionStart() : cursor.position();
    const int q = selected ? cursor.selectionEnd() : cursor.position();
    const bool inZone = p >= m_inputStart;

    if (!inZone && (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) ||
                    e->matches(QKeySequence::DeleteEndOfWord) || e->matches(QKeySequence::DeleteStartOfWord)))
        return;
    if (inZone && e->matches(QKeySequence::DeleteStartOfWord)) {
        if (!selected) {
            cursor.movePosition(QTextCursor::PreviousWord, QTextCursor::KeepAnchor);
            // Stops the deletion at the output: with m_outputEnd at 10, the cursor at 12 and the
            // word starting at 6, only 10 to 12 goes.
            if (cursor.position() < m_outputEnd)
                cursor.setPosition(m_outputEnd, QTextCursor::KeepAnchor);
        }
        cursor.removeSelectedText();
        setTextCursor(cursor);
        return;
    }

    m_lastKey = e->key();
    const Qt::KeyboardModifiers mods = e->modifiers();
    if (mods != Qt::NoModifier && mods != Qt::ShiftModifier && mods != Qt::KeypadModifier) {
        QPlainTextEdit::keyPressEvent(e);
        return;
    }
    // Character keys have codes below Qt's special keys such as Backspace. Before m_inputStart
    // they are dropped.
    if (e->key() < 0x01000000) {
        if (inZone)
            QPlainTextEdit::keyPressEvent(e);
        return;
    }

    switch (e->key()) {
    case Qt::Key_Backspace:
        // Backspace removes the character before the cursor, so without a selection p must lie
        // past m_inputStart; at m_inputStart itself it would eat output.
        if (selected ? inZone : p > m_inputStart)
            QPlainTextEdit::keyPressEvent(e);
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Delete:
        if (!inZone)
            return;
        break;
    default:
        break;
    }

    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Read before the base handler runs, since its line break replaces any selection. With "$
        // list", m_outputEnd at 2 and q at 4, the signal carries "li" and the line end.
        emit enterText(textBetween(m_outputEnd, q) + QStringLiteral("\r\n"));
        QPlainTextEdit::keyPressEvent(e);
        break;
    case Qt::Key_Tab:
        // No tab is inserted. m_lastKey now holds the tab key, so a completion appended without a
        // line break stays editable.
        emit tabText(textBetween(m_outputEnd, q) + QStringLiteral("\t"));
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        emit keyUpdown(e->key());
        break;
    default:
        QPlainTextEdit::keyPressEvent(e);
        break;
    }
}
