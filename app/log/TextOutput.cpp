#include "app/log/TextOutput.h"

#include "app/api/IApplication.h"
#include "app/api/IOptionManager.h"

#include <QDebug>
#include <QSettings>
#include <QTextBlock>

TextOutput::TextOutput(ZKapi::IApplication *app, bool readOnly, QWidget *parent)
    : TerminalEdit(parent), m_app(app), m_normalColor(0, 85, 255)
{
    setReadOnly(readOnly);
    // A read-only log still lets the keyboard move through it.
    if (readOnly)
        setTextInteractionFlags(textInteractionFlags() | Qt::TextSelectableByKeyboard);
    m_baseFormat = currentCharFormat();
    m_savedPalette = palette();
    m_appendTimer.start();
    if (ZKapi::IOptionManager *options = m_app ? m_app->optionManager() : nullptr)
        connect(options, &ZKapi::IOptionManager::applyOption, this, &TextOutput::applyOption);
    applyOption(QStringLiteral("option/output"));
    qDebug() << "TextOutput::TextOutput"
             << "init complete";
}

void TextOutput::appendMessage(const QString &text)
{
    appendMessage(text, QBrush(m_normalColor));
}

void TextOutput::appendMessage(const QString &text, const QBrush &brush)
{
    QTextCharFormat fmt = m_baseFormat;
    fmt.setForeground(QBrush(brush.color()));
    append(text, &fmt);
    m_appendTimer.restart();
}

void TextOutput::fadeOlderLines(bool force)
{
    if (!force && m_appendTimer.elapsed() <= kFadeAfterMs)
        return;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        // The colour of the block's last character; only its alpha changes.
        QTextCursor last(block);
        last.movePosition(QTextCursor::EndOfBlock);
        QColor color = last.charFormat().foreground().color();
        color.setAlpha(kFadeAlpha);
        QTextCharFormat fmt;
        fmt.setForeground(color);
        cursor.mergeCharFormat(fmt);
    }
}

void TextOutput::applyOption(const QString &option)
{
    if (option != QLatin1String("option/output"))
        return;
    QSettings *s = m_app ? m_app->settings() : nullptr;
    const QString family = s ? s->value(QStringLiteral("output/family"), QString()).toString() : QString();
    const int size = s ? s->value(QStringLiteral("output/fontsize"), 12).toInt() : 12;
    const int zoom = s ? s->value(QStringLiteral("output/fontzoom"), 100).toInt() : 100;
    const bool antialias = s ? s->value(QStringLiteral("output/antialias"), true).toBool() : true;
    const int maxLines = s ? s->value(QStringLiteral("output/maxlines"), 5000).toInt() : 5000;

    QFont f = font();
    if (!family.isEmpty())
        f.setFamily(family);
    f.setPointSize(qMax(1, size * zoom / 100));
    f.setStyleStrategy(antialias ? QFont::PreferAntialias : QFont::NoAntialias);
    setFont(f);
    document()->setMaximumBlockCount(maxLines);
    loadColorStyleScheme();
}

void TextOutput::loadColorStyleScheme()
{
    const QPalette &p = m_savedPalette;
    const QString sheet =
        QStringLiteral(
            "QPlainTextEdit{color:%1;background-color:transparent;selection-color:%2;selection-background-color:%4;}")
            .arg(p.color(QPalette::Text).name(), p.color(QPalette::HighlightedText).name(),
                 p.color(QPalette::Highlight).name());
    setPalette(p);
    setStyleSheet(sheet);
    m_baseFormat.setForeground(QBrush(p.color(QPalette::Text)));

    QTextCursor all(document());
    all.select(QTextCursor::Document);
    all.setCharFormat(m_baseFormat);
    QColor faded = p.color(QPalette::Text);
    faded.setAlpha(kFadeAlpha);
    QTextCharFormat fmt;
    fmt.setForeground(faded);
    all.mergeCharFormat(fmt);
}
