/*
 * Turns a theme name into palette colours, button sheets and the style sheet of the whole
 * application, and shifts colours until they read on a given background. At start-up the path runs
 * from applyThemeStyleSheet, which takes the stored name, through applyTheme and readableSheet to
 * qApp. For single colours, themeColor supplies the theme's text or background colour and
 * readableOn does the search; the wrappers around it differ in background and target ratio. Rich
 * text keeps its wanted colour inside the character format, so recolourText can start from it
 * again after a theme change. No theme is cached here: the stored name is read again at each
 * request.
 */
#include "app/api/Theme.h"

#include "app/api/IApplication.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Size of all three tables and the bound of themeColor's range check. A new colour needs an entry
// at the same index in each table, because an entry left out at the end would be a null pointer.
constexpr int kPaletteSize = 29;
// Index 20 is #DFE1E2 in the dark table, #19232D in the light one and #000000 in the normal one.
constexpr int kTextColour = 20;
// Index 24 is #19232D dark, #FAFAFA light and #FFFFFF normal; readability is measured against it.
constexpr int kBackgroundColour = 24;
// 4.5:1 against white would leave 3.8:1 on the #ECECEC of a group box; 5.3 leaves 4.5.
constexpr double kPanelMargin = 5.3;

const char *const kDark[kPaletteSize] = {
    "#335854", "#39625F", "#135A5A", "#625942", "#58503B", "#008282", "#384B62", "#3C4E62", "#1A7878", "#986F29",
    "#786249", "#484662", "#626262", "#2E6252", "#3A6240", "#345839", "#763232", "#622A2A", "#58151F", "#625442",
    "#DFE1E2", "#006262", "#306230", "#626262", "#19232D", "#621F1F", "#306230", "#0C3862", "#12625D"};
const char *const kLight[kPaletteSize] = {
    "#A5C8C8", "#9CBEBE", "#43C8C8", "#C8B8A5", "#BEAE9C", "#88D2D2", "#9EAEC8", "#A5B6C8", "#98DCD0", "#DEB887",
    "#DCC0A0", "#A8A5C8", "#BEBEBE", "#A5D2A8", "#A1C8A5", "#99BE9C", "#D2A1A1", "#C89A9A", "#BE9191", "#C8BCA5",
    "#19232D", "#91C8C8", "#91C891", "#BEBEBE", "#FAFAFA", "#C89191", "#91C891", "#91ADC8", "#91C8C4"};
const char *const kNormal[kPaletteSize] = {
    "#C7F0F0", "#B6DCDC", "#8EDCDC", "#F0DDC7", "#DCCBB6", "#9BE6F0", "#B6C8E6", "#C7DAF0", "#BFEDEC", "#F3C894",
    "#F3DDC3", "#CAC7F0", "#DCDCDC", "#C8FFCE", "#C1F0C6", "#B6DCBD", "#FFC3C3", "#F0B8B8", "#DCA8A8", "#E6D8BE",
    "#000000", "#AEF0F0", "#AEF0AE", "#DCDCDC", "#FFFFFF", "#F0AEAE", "#AEF0AE", "#AED0F0", "#AEF0EC"};

// Filled by themeButtonStyleSheet: %1 is the selector, %2 the font size and %3 the padding. Edges
// on the right and bottom make the button look raised; the checked state moves them to the left
// and top, so it looks pressed. The focus rule stands last to win over rules of equal weight.
const char kLightButton[] =
    "%1 {background-color:#c0c4c8;font-family: Micro soft YaHei UI;font-size: %2px;padding: %3px;border-radius: 5px;"
    "outline: none;border-right: 2px solid #606264;border-bottom: 2px solid #606264;}%1:checked "
    "{background-color:#acb1b6;outline: none;border-left: 2px solid #606264;border-top: 2px solid #606264;"
    "border-right: none;border-bottom: none;}%1:hover { background-color:#b4b8bc;}%1:checked:hover"
    "{background-color:#b4b8bc;}"
    // The button's own "outline: none" hides the theme's focus outline: the focused one is
    // framed all round in the theme's focus blue instead.
    "%1:focus {border: 2px solid #1f6ea8;}";
const char kNormalButton[] =
    "%1 {background-color:white;font-family: Micro soft YaHei UI;font-size: %2px;padding: %3px;border-radius: 4px;"
    "outline: none;border-right: 2px solid #6a6a6a;border-bottom: 2px solid #6a6a6a;}%1:checked "
    "{background-color: #cce4f7;outline: none;border-left: 2px solid #3c7bae;border-top: 2px solid #3c7bae;"
    "border-right: none;border-bottom: none;}%1:hover { background-color:#cce4f7;}%1:checked:hover"
    "{background-color:#cce4f7;}"
    "%1:focus {border: 2px solid #0b3d66;}";
// The edges are mirrored against the other two templates: left and top when raised, right and
// bottom when checked. The second checked rule replaces the fill of the first because it comes
// later with equal weight. A checked button under the mouse still shows #536978, since that rule
// is more specific, and keeps the white text.
const char kDarkButton[] =
    "%1 {background-color:#455364;font-family: Micro soft YaHei UI;font-size: %2px;padding: %3px;border-radius: 5px;"
    "outline: none;border-left: 2px solid #7c9cb4;border-top: 2px solid #7c9cb4;}%1:checked "
    "{background-color:#60798b;outline: none;border-right: 2px solid #7c9cb4;border-bottom: 2px solid #7c9cb4;"
    "border-left: none;border-top: none;}%1:hover {background-color:#536978;}%1:checked:hover "
    "{background-color:#536978;}"
    // The theme's light grey text reads at 4.2:1 only on the checked fill, white at 4.56:1 in
    // theory but below 4.5:1 once drawn (anti-aliased strokes never reach full white): white on
    // the same hue a little darker.
    "%1:checked {color:#FFFFFF;background-color:#587083;}"
    "%1:focus {border: 2px solid #8cc4ff;}";

// Null while there is no application object, so callers test the result before use.
QSettings *appSettingsStore()
{
    ZKapi::IApplication *app = ZKapi::IApplication::instance();
    return app ? app->settings() : nullptr;
}

} // namespace

QString appQssTheme()
{
    QSettings *s = appSettingsStore();
    return s ? s->value(QStringLiteral("App/Qss")).toString() : QString();
}

QColor themeColor(const QString &theme, int index)
{
    // Outside the table the caller gets "no colour" rather than a stray read.
    if (index < 0 || index >= kPaletteSize)
        return QColor();
    // Names are compared exactly, so an empty name, or "dark" in lower case, gets the normal
    // table.
    const char *const *table = kNormal;
    if (theme == QLatin1String("Dark"))
        table = kDark;
    else if (theme == QLatin1String("Light"))
        table = kLight;
    return QColor(QLatin1String(table[index]));
}

QColor themeColor(int index)
{
    return themeColor(appQssTheme(), index);
}

QString themeButtonStyleSheet(const QString &theme, const QString &selector, int fontSizePx, int paddingPx)
{
    // Only the exact names "Light" and "Normal" leave the dark template. An empty or unknown name
    // gives dark buttons here, while themeColor gives it normal colours.
    const char *tpl = kDarkButton;
    if (theme == QLatin1String("Light"))
        tpl = kLightButton;
    else if (theme == QLatin1String("Normal"))
        tpl = kNormalButton;
    // Each arg fills the lowest numbered marker left, wherever it occurs, so the order of the
    // three calls matters. A selector containing "%2" would be filled by the font size.
    return QString::fromLatin1(tpl).arg(selector).arg(fontSizePx).arg(paddingPx);
}

namespace {

double relativeLuminance(const QColor &c)
{
    // Undoes the sRGB curve, so that the weighted sum below measures light: 0 for black, 1 for
    // white.
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. The 0.05
    // keeps the divisor above zero: white and black give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor &colour, const QColor &background, double minRatio)
{
    if (contrastRatio(colour, background) >= minRatio)
        return colour;
    // Same hue and saturation, lighter on a dark background and darker on a light one, in
    // twentieths of the way to white or black: a red stays a red, only readable.
    const bool lighter = contrastRatio(Qt::white, background) > contrastRatio(Qt::black, background);
    const QColor hsl = colour.toHsl();
    const double l0 = hsl.lightnessF();
    // The first step that passes wins, which keeps the change small. With a start lightness of
    // 0.4, step 5 gives 0.55 on a dark background and 0.3 on a light one.
    for (int step = 1; step <= 20; ++step) {
        const double l = lighter ? l0 + (1.0 - l0) * step / 20.0 : l0 * (1.0 - step / 20.0);
        // A grey has hue -1, which fromHslF accepts, so it stays grey. Alpha is not carried over:
        // a changed colour is opaque, a kept one is returned as it came.
        const QColor candidate = QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), l).toRgb();
        if (contrastRatio(candidate, background) >= minRatio)
            return candidate;
    }
    // Reached when even the better extreme misses minRatio: on #808080 black gives about 5.3:1, so
    // a wanted 6 ends here with black.
    return lighter ? QColor(Qt::white) : QColor(Qt::black);
}

QColor themeTextOn(const QColor &background, const QString &theme)
{
    return readableOn(themeColor(theme, kTextColour), background);
}

QColor themeReadable(const QColor &colour, const QString &theme)
{
    // A colour that reads on the theme's background is kept; one that does not is changed
    // with room for the slightly darker fills of group boxes and panels.
    const QColor background = themeColor(theme, kBackgroundColour);
    if (contrastRatio(colour, background) >= 4.5)
        return colour;
    // Black on the dark background #19232D fails, then first passes 5.3 at step 12 of readableOn:
    // lightness 0.6, about 5.6:1.
    return readableOn(colour, background, kPanelMargin);
}

QColor themePanelReadable(const QColor &colour, const QString &theme)
{
    // There is no early exit at 4.5 here: a colour at 5:1 on the background is changed, while
    // themeReadable would keep it.
    return readableOn(colour, themeColor(theme, kBackgroundColour), kPanelMargin);
}

namespace {
// Lies above UserProperty, clear of Qt's own property ids. Writing and reading must use the same
// id, or recolourText skips the text.
constexpr int kOwnTextColour = QTextFormat::UserProperty + 0x5a4b;
}

QTextCharFormat themeTextFormat(const QColor &colour, const QString &theme)
{
    QTextCharFormat format;
    format.setProperty(kOwnTextColour, colour);
    // The foreground holds the shown colour, the property the wanted one. Recolouring starts from
    // the wanted one, so repeated theme switches do not drift.
    format.setForeground(themeReadable(colour, theme));
    return format;
}

QColor ownTextColour(const QTextCharFormat &format)
{
    return format.colorProperty(kOwnTextColour);
}

void recolourText(QTextDocument *document, const QString &theme)
{
    if (!document)
        return;
    QTextCursor cursor(document);
    // Groups all changes into one undo step and one layout update.
    cursor.beginEditBlock();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QColor own = ownTextColour(fragment.charFormat());
            if (!own.isValid())
                continue;
            // Holds nothing but the foreground, so the merge leaves font, weight and the stored
            // own colour as they are.
            QTextCharFormat format;
            format.setForeground(themeReadable(own, theme));
            // The first call moves the anchor too, the second only the position: a fragment at 10
            // of length 5 selects 10 to 15.
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(format);
        }
    }
    cursor.endEditBlock();
}

QString readableSheet(const QString &theme, QString sheet)
{
    // The dark and light sheets draw disabled texts at about 3:1 in one colour of their own;
    // that colour becomes a readable one, every other colour stays. Readable on the darker
    // checked fills too (#ACB1B6 light, #625444 dark): a disabled checked button stays legible.
    const bool dark = theme == QLatin1String("Dark");
    const bool light = theme == QLatin1String("Light");
    if (dark || light) {
        // The lookbehind refuses a hyphen or word character before "color:", so background-color
        // and border-color keep the same value untouched.
        const QRegularExpression disabled(dark ? QStringLiteral("(?<![-\\w])color:\\s*#9DA9B5")
                                               : QStringLiteral("(?<![-\\w])color:\\s*#788D9C"),
                                          QRegularExpression::CaseInsensitiveOption);
        sheet.replace(disabled, dark ? QStringLiteral("color: #D3D8DC") : QStringLiteral("color: #323D48"));
    }
    const QString name = dark ? QStringLiteral("dark") : light ? QStringLiteral("light") : QStringLiteral("normal");
    // Appended after the replacement, so the additions are not rewritten and win over earlier
    // rules of equal weight. If the resource does not open, the sheet goes out without them.
    QFile extra(QStringLiteral(":/style/readable/%1.qss").arg(name));
    if (extra.open(QIODevice::ReadOnly | QIODevice::Text))
        sheet += QLatin1Char('\n') + QString::fromUtf8(extra.readAll());
    return sheet;
}

QString themeStyleSheetPath(const QString &theme)
{
    if (theme == QLatin1String("Light"))
        return QStringLiteral(":/qdarkstyle/light/lightstyle.qss");
    if (theme == QLatin1String("Dark"))
        return QStringLiteral(":/qdarkstyle/dark/darkstyle.qss");
    return QStringLiteral(":/style/normal/normalstyle.qss");
}

bool applyTheme(const QString &theme, QWidget *extra)
{
    QFile file(themeStyleSheetPath(theme));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QString sheet = readableSheet(theme, QString::fromUtf8(file.readAll()));
    file.close();
    qApp->setStyleSheet(sheet);
    // A widget's own sheet wins over the application's, so an older one left on extra would keep
    // showing the previous theme.
    if (extra)
        extra->setStyleSheet(sheet);
    return true;
}

void applyThemeStyleSheet(QWidget *extra)
{
    const QString theme = appQssTheme();
    if (theme != QLatin1String("Light") && theme != QLatin1String("Dark")) {
        // Later readers then find "Normal", which themeButtonStyleSheet needs to pick the normal
        // template. The local theme keeps the old value, but applyTheme treats any such name as
        // normal.
        if (QSettings *s = appSettingsStore())
            s->setValue(QStringLiteral("App/Qss"), QStringLiteral("Normal"));
    }
    applyTheme(theme, extra);
}
