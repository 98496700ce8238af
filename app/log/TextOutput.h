#pragma once

#include "app/log/TerminalEdit.h"

#include <QElapsedTimer>
#include <QTextCharFormat>

namespace ZKapi {
class IApplication;
}

// The event log: blue lines, red errors, older lines fade after a pause.
class TextOutput : public TerminalEdit
{
    Q_OBJECT
public:
    TextOutput(ZKapi::IApplication *app, bool readOnly, QWidget *parent = nullptr);

    void appendMessage(const QString &text);
    void appendMessage(const QString &text, const QBrush &brush);
    // Fades every line to alpha 160 when forced or when the last append is over 2.5 s old.
    void fadeOlderLines(bool force);
    QColor normalColor() const { return m_normalColor; }

    static constexpr int kFadeAlpha = 160;
    static constexpr qint64 kFadeAfterMs = 2500;

public slots:
    void loadColorStyleScheme();
    void applyOption(const QString &option);

private:
    ZKapi::IApplication *m_app;
    QPalette m_savedPalette;
    QTextCharFormat m_baseFormat;
    QColor m_normalColor;
    QElapsedTimer m_appendTimer;
};
