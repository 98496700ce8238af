#pragma once

#include "app/log/TerminalEdit.h"

#include <QElapsedTimer>
#include <QTextCharFormat>

namespace ZKapi {
class IApplication;
}

// The event log: blue lines, red errors, older lines fade after a pause. Its colours
// come from the theme, so lines stay readable on every background. GUI thread.
class TextOutput : public TerminalEdit
{
    Q_OBJECT
public:
    // Text (what the log's own Apply re-colours lines to), info and error lines.
    struct LineColors
    {
        QColor text;
        QColor info;
        QColor error;
    };
    static LineColors lineColors(const QString &theme);

    TextOutput(ZKapi::IApplication *app, bool readOnly, QWidget *parent = nullptr);

    void appendMessage(const QString &text);
    void appendMessage(const QString &text, const QBrush &brush);
    // Fades every line to alpha 160 when forced or when the last append is over 2.5 s old.
    void fadeOlderLines(bool force);
    QColor normalColor() const { return m_colors.info; }
    QColor errorColor() const { return m_colors.error; }

    static constexpr int kFadeAlpha = 160;
    static constexpr qint64 kFadeAfterMs = 2500;

public slots:
    void loadColorStyleScheme();
    void applyOption(const QString &option);

private:
    void applyStyleColors();
    // A theme change: lines in the old theme's colours take the new ones, alpha kept.
    void followTheme();

    ZKapi::IApplication *m_app;
    QPalette m_savedPalette;
    QTextCharFormat m_baseFormat;
    LineColors m_colors;
    QElapsedTimer m_appendTimer;
};
