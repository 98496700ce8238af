/*
 * Turns a glyph name and a map of options into a QIcon drawn from an embedded font. The font is
 * registered on first use and its family name is kept for the whole process, while each object
 * holds its own copy. That copy is set by initFontAwesome(), so icon() gives a null icon until
 * that call has succeeded on the same object.
 */
#include "platform/iconfont/IconFont.h"

#include "platform/iconfont/IconFontEngine.h"

#include <QFontDatabase>
#include <QHash>

// Stays outside the namespaces: Q_INIT_RESOURCE declares an external function and cannot be used
// inside one.
static void initIconFontResource()
{
    Q_INIT_RESOURCE(iconfont);
}

namespace {

struct GlyphRow
{
    const char *name;
    uint code;
};

const GlyphRow kGlyphs[] = {
#include "IconFontGlyphs.inc"
};

const QHash<QString, uint> &glyphTable()
{
    // Filled on first use; a name listed twice ends with the code of its later row, since insert()
    // replaces.
    static const QHash<QString, uint> table = [] {
        QHash<QString, uint> t;
        for (const GlyphRow &row : kGlyphs)
            t.insert(QString::fromLatin1(row.name), row.code);
        return t;
    }();
    return table;
}

QString loadedFamily()
{
    // Registered once per process; every IconFont shares the face.
    static const QString family = [] {
        initIconFontResource();
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/iconfont/fa-solid-900.ttf"));
        // A failed load gives id -1 and so no families; the empty result is kept and not tried
        // again.
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

QColor optionColor(const QVariantMap &options, const char *key, const QColor &fallback)
{
    const QVariant v = options.value(QLatin1String(key));
    // A colour name such as "red" converts too; text that names no colour converts to an invalid
    // QColor and gives the fallback.
    return v.canConvert<QColor>() && v.value<QColor>().isValid() ? v.value<QColor>() : fallback;
}

} // namespace

IconFont::IconFont(QObject *parent) : QObject(parent)
{
}

bool IconFont::initFontAwesome()
{
    m_family = loadedFamily();
    return isReady();
}

uint IconFont::codePoint(const QString &name)
{
    // "fa-solid fa-xmark" becomes "fa-xmark" after the last space, then "xmark" without the
    // prefix.
    QString glyph = name.trimmed();
    const int space = glyph.lastIndexOf(QLatin1Char(' '));
    if (space >= 0)
        glyph = glyph.mid(space + 1);
    if (glyph.startsWith(QLatin1String("fa-")))
        glyph = glyph.mid(3);
    return glyphTable().value(glyph, 0);
}

QIcon IconFont::icon(const QString &name, const QVariantMap &options) const
{
    const uint code = codePoint(name);
    if (!isReady() || code == 0)
        return QIcon();
    const QColor normal = optionColor(options, "color", QColor(50, 50, 50));
    const QColor active = optionColor(options, "color-active", normal);
    const QColor disabled = optionColor(options, "color-disabled", QColor(128, 128, 128, 128));
    bool ok = false;
    double scale = options.value(QStringLiteral("scale-factor")).toDouble(&ok);
    // A missing option fails the conversion and 1.5 is over the limit: both give 0.9.
    if (!ok || scale <= 0.0 || scale > 1.0)
        scale = 0.9;
    // The QIcon takes ownership of the engine.
    return QIcon(new IconFontEngine(m_family, code, normal, active, disabled, scale));
}
