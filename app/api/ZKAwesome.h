#pragma once

#include <QIcon>
#include <QMap>
#include <QObject>
#include <QVariantMap>

class IconFont;

// Icon picture file or resource; null (and a log line) when it has no picture.
QIcon loadIcon(const QString &path);

// Icons by key for the "Light" and "Dark" themes: glyphs of the icon font in
// the theme's colour, or embedded pictures.
class ZKAwesome : public QObject
{
    Q_OBJECT
public:
    explicit ZKAwesome(QObject *parent = nullptr);

    // Unknown or empty keys fall back to "Device" (key contains "Device") or
    // "Default"; a theme without table gives a null icon.
    QIcon icon(const QString &theme, const QString &key) const;
    QStringList keys() const;

private:
    void fillTheme(const QString &theme, const QVariantMap &options);

    QMap<QString, QMap<QString, QIcon>> m_icons;
    QVariantMap m_lightOptions;
    QVariantMap m_darkOptions;
    IconFont *m_font;
    QStringList m_keys;
};
