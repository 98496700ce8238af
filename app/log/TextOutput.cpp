/*
 * Shows log lines in the theme's colours and keeps font, line limit and colours in step with the
 * settings. Options arrive through applyOption: "option/output" rereads font and limit and resets
 * all text to the plain colour, while "option/app" goes to followTheme, which swaps the old
 * theme's colours for the new ones. Both paths use applyStyleColors, which needs the palette and
 * base format captured in the constructor. Messages start from that base format and restart the
 * timer fadeOlderLines checks.
 */
#include "app/log/TextOutput.h"

#include "app/options/TextOutputOption.h"

#include "app/api/IApplication.h"
#include "app/api/IOptionManager.h"
#include "app/api/Theme.h"

#include <QDebug>
#include <QFontDatabase>
#include <QSettings>
#include <QTextBlock>

namespace {

constexpr int kThemeTextIndex = 20;

} // namespace

TextOutput::LineColors TextOutput::lineColors(const QString &theme)
{
    // Light blue and light red keep 4.5:1 on the dark background; on the light ones the
    // classic blue does, and red a shade darker (pure red reads at 4.0:1 on white, 3.8:1 on
    // the light theme's #FAFAFA).
    if (theme == QLatin1String("Dark"))
        return {themeColor(theme, kThemeTextIndex), QColor(0x4D, 0xA3, 0xFF), QColor(0xFF, 0x55, 0x55)};
    // Every name but exactly "Dark" ends here, an empty one included.
    return {themeColor(theme, kThemeTextIndex), QColor(0, 85, 255), themePanelReadable(QColor(Qt::red), theme)};
}

TextOutput::TextOutput(ZKapi::IApplication *app, bool readOnly, QWidget *parent)
    : TerminalEdit(parent), m_app(app), m_colors(lineColors(appQssTheme()))
{
    setReadOnly(readOnly);
    // A read-only log still lets the keyboard move through it.
    if (readOnly)
        setTextInteractionFlags(textInteractionFlags() | Qt::TextSelectableByKeyboard);
    // Format and palette are captured before applyOption runs, because applyStyleColors then puts
    // a style sheet on the widget and builds on these two.
    m_baseFormat = currentCharFormat();
    m_savedPalette = palette();
    // Started here because elapsed() is undefined on a timer that never ran, and fadeOlderLines
    // may be called before the first message.
    m_appendTimer.start();
    if (ZKapi::IOptionManager *options = m_app ? m_app->optionManager() : nullptr)
        connect(options, &ZKapi::IOptionManager::applyOption, this, &TextOutput::applyOption);
    applyOption(QStringLiteral("option/output"));
    qDebug() << "TextOutput::TextOutput"
             << "init complete";
}

void TextOutput::appendMessage(const QString &text)
{
    appendMessage(text, QBrush(m_colors.info));
}

void TextOutput::appendMessage(const QString &text, const QBrush &brush)
{
    // Only the brush's colour is taken over; a pattern or texture is dropped.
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
        // Holding a foreground alone, the merge leaves font and other properties as they are. The
        // alpha is set, not multiplied, so a second call gives 160 again and not a fainter line.
        QTextCharFormat fmt;
        fmt.setForeground(color);
        cursor.mergeCharFormat(fmt);
    }
}

void TextOutput::applyOption(const QString &option)
{
    if (option == QLatin1String("option/app")) {
        followTheme();
        return;
    }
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
    // Kept to what the option page offers: a damaged setting neither overflows nor asks for a
    // font of millions of points.
    const QList<int> sizes = QFontDatabase::standardSizes();
    const int bounded = qBound(sizes.first(), size, sizes.last()) * qBound(TextOutputOption::MinZoom, zoom,
                                                                           TextOutputOption::MaxZoom);
    // With the defaults, 12 * 100 / 100 gives 12 points. The division drops fractions, and qMax
    // keeps out 0, which setPointSize rejects.
    f.setPointSize(qMax(1, bounded / 100));
    f.setStyleStrategy(antialias ? QFont::PreferAntialias : QFont::NoAntialias);
    setFont(f);
    // Beyond the limit the document drops blocks from its start; zero or less means no limit.
    document()->setMaximumBlockCount(maxLines);
    loadColorStyleScheme();
}

void TextOutput::applyStyleColors()
{
    const QPalette &p = m_savedPalette;
    // Each arg() fills the lowest marker left, so the third value lands in %4 although there is no
    // %3.
    const QString sheet =
        QStringLiteral(
            "QPlainTextEdit{color:%1;background-color:transparent;selection-color:%2;selection-background-color:%4;}")
            .arg(m_colors.text.name(), p.color(QPalette::HighlightedText).name(), p.color(QPalette::Highlight).name());
    setPalette(p);
    setStyleSheet(sheet);
    m_baseFormat.setForeground(QBrush(m_colors.text));
}

// Replaces every character's format, so info and error lines lose their own colours and all
// existing text ends in the plain colour at alpha 160. Later messages appear at full strength.
void TextOutput::loadColorStyleScheme()
{
    applyStyleColors();
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    all.setCharFormat(m_baseFormat);
    QColor faded = m_colors.text;
    faded.setAlpha(kFadeAlpha);
    QTextCharFormat fmt;
    fmt.setForeground(faded);
    all.mergeCharFormat(fmt);
}

void TextOutput::followTheme()
{
    const LineColors from = m_colors;
    const LineColors to = lineColors(appQssTheme());
    if (from.text == to.text && from.info == to.info && from.error == to.error)
        return;
    m_colors = to;
    applyStyleColors();
    // rgb() ignores alpha, so a faded line still matches: on leaving Dark, an info line (77, 163,
    // 255) at alpha 160 becomes (0, 85, 255) at 160. Colours outside the old three pass through
    // unchanged.
    auto mapped = [&from, &to](const QColor &c) {
        const QRgb rgb = c.rgb();
        QColor result = rgb == from.info.rgb() ? to.info
                        : rgb == from.error.rgb() ? to.error
                        : rgb == from.text.rgb() ? to.text
                                                 : c;
        result.setAlpha(c.alpha());
        return result;
    };
    struct Span
    {
        int position;
        int length;
        QColor color;
    };
    // Collected first: re-formatting merges and splits the fragments being walked.
    QVector<Span> spans;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QColor color = fragment.charFormat().foreground().color();
            const QColor target = mapped(color);
            if (target != color)
                spans.append({fragment.position(), fragment.length(), target});
        }
    }
    document()->setUndoRedoEnabled(false);
    QTextCursor cursor(document());
    // One edit block groups all the recolouring into a single document change. The stored
    // positions stay valid because formatting moves no characters.
    cursor.beginEditBlock();
    for (const Span &span : qAsConst(spans)) {
        cursor.setPosition(span.position);
        cursor.setPosition(span.position + span.length, QTextCursor::KeepAnchor);
        QTextCharFormat fmt;
        fmt.setForeground(span.color);
        cursor.mergeCharFormat(fmt);
    }
    cursor.endEditBlock();
    document()->setUndoRedoEnabled(true);
}
