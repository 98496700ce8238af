#include "app/core/Translations.h"

#include "app/core/ZKApplication.h"

#include <QDebug>
#include <QLocale>
#include <QSettings>

QString qmFileUrl(int type, const QString &language)
{
    static const char *const kDomains[] = {"ZADivureRor", "DEzudez", "LOscilloscope", "Lumetra"};
    if (type < 0 || type > 3)
        return QString();
    const QString lang = language.isEmpty() ? QStringLiteral("zh_CN") : language;
    const QString suffix = lang == QLatin1String("zh_CN") ? QStringLiteral("zh_CN") : QStringLiteral("en_US");
    return QStringLiteral(":/Resource/Translations/%1_%2.qm").arg(QLatin1String(kDomains[type]), suffix);
}

QString getQmFileUrl(int type)
{
    QSettings *s = ZKTW::ZKApplication::instance()->settings();
    const QString language = s ? s->value(QStringLiteral("General/Language")).toString() : QString();
    qDebug() << "getQmFileUrl" << QLocale::system().name() << language;
    return qmFileUrl(type, language);
}
