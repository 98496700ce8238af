/*
 * Chooses translation catalogs for the stored language: the application's from its resources, Qt's
 * from the library's translations folder.
 */
#include "app/core/Translations.h"

#include "app/core/ZKApplication.h"

#include <QDebug>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

QString qmFileUrl(int type, const QString &language)
{
    // Indexed by type, so the order is part of the interface. Type 3 with "de_DE" gives
    // ":/Resource/Translations/Lumetra_en_US.qm".
    static const char *const kDomains[] = {"ZADivureRor", "DEzudez", "LOscilloscope", "Lumetra"};
    if (type < 0 || type > 3)
        return QString();
    return QStringLiteral(":/Resource/Translations/%1_%2.qm")
        .arg(QLatin1String(kDomains[type]), catalogLanguage(language));
}

bool loadQtCatalog(QTranslator *translator, const QString &language)
{
    // An exact comparison: callers pass a result of catalogLanguage(), as another English locale
    // would go on to the load.
    if (language == QLatin1String("en_US"))
        return false;
    // Debian installs them with qttranslations5-l10n.
    return translator->load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::location(QLibraryInfo::TranslationsPath));
}

QString catalogLanguage(const QString &language)
{
    if (language.isEmpty() || language == QLatin1String("zh_CN"))
        return QStringLiteral("zh_CN");
    return QStringLiteral("en_US");
}

QString getQmFileUrl(int type)
{
    // Without open settings the language stays empty, which catalogLanguage() maps to "zh_CN".
    QSettings *s = ZKTW::ZKApplication::instance()->settings();
    const QString language = s ? s->value(QStringLiteral("General/Language")).toString() : QString();
    qDebug() << "getQmFileUrl" << QLocale::system().name() << language;
    return qmFileUrl(type, language);
}
