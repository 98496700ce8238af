#pragma once

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QVariantMap>

// Draws glyphs of the embedded Font Awesome solid face as icons, by glyph name.
// Names may carry the style prefix ("fa-solid xmark") and may be older alias
// names ("cog", "info-circle"). Options: "color", "color-active",
// "color-disabled" (QColor) and "scale-factor" (double, share of the icon box).
class IconFont : public QObject
{
    Q_OBJECT
public:
    explicit IconFont(QObject *parent = nullptr);

    // Registers the font with the application; true when it is usable.
    bool initFontAwesome();
    bool isReady() const { return !m_family.isEmpty(); }
    QString fontFamily() const { return m_family; }

    // Null icon for an unknown name or when the font is not loaded.
    QIcon icon(const QString &name, const QVariantMap &options = QVariantMap()) const;

    // 0 for an unknown name.
    static uint codePoint(const QString &name);

private:
    QString m_family;
};
