/*
 * Declares a plain-text editor that tracks two text positions, the end of output and the start of
 * input, and has signals that carry text, a key or a cursor to whoever connects. Its menus and
 * actions are reachable through getters. TextOutput derives from it and writes through the append
 * overload that takes a format.
 */
#pragma once

#include <QPlainTextEdit>

class QAction;
class QMenu;
class QTextCharFormat;

// Terminal-style text: appended output is protected, user input may follow it.
class TerminalEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TerminalEdit(QWidget *parent = nullptr);

    QMenu *editableMenu() const { return m_editMenu; }
    QMenu *readOnlyMenu() const { return m_readOnlyMenu; }
    QAction *cutAction() const { return m_cut; }
    QAction *copyAction() const { return m_copy; }
    QAction *pasteAction() const { return m_paste; }
    QAction *selectAllAction() const { return m_selectAll; }
    QAction *clearAction() const { return m_clear; }
    int outputEnd() const { return m_outputEnd; }
    int inputStart() const { return m_inputStart; }

signals:
    void enterText(const QString &text);
    void tabText(const QString &text);
    void keyUpdown(int key);
    void dbclickEvent(const QTextCursor &cur);

public slots:
    // The caller keeps ownership of fmt: TextOutput passes the address of a local variable, so the
    // pointer must not be stored.
    void append(const QString &text, QTextCharFormat *fmt);
    void append(const QString &text);
    void clear();
    void contextMenuRequested(const QPoint &pt);
    void cursorPositionChanged();

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    QString textBetween(int from, int to) const;

    QMenu *m_editMenu;
    QMenu *m_readOnlyMenu;
    QAction *m_cut;
    QAction *m_copy;
    QAction *m_paste;
    QAction *m_selectAll;
    QAction *m_clear;
    int m_outputEnd = 0;
    int m_inputStart = 0;
    // No Qt::Key value is -1, so no real key equals it.
    int m_lastKey = -1;
    bool m_focusLost = false;
};
