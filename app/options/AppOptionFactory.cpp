/*
 * Lists two mime types and makes a fresh page for either, owned by the factory; both methods must
 * use the same strings, because the manager calls create() with what mimeTypes() returns.
 */
#include "app/options/AppOptionFactory.h"

#include "app/options/AppOption.h"
#include "app/options/TextOutputOption.h"

AppOptionFactory::AppOptionFactory(ZKapi::IApplication *app, QObject *parent)
    : ZKapi::IOptionFactory(parent), m_app(app)
{
}

QStringList AppOptionFactory::mimeTypes() const
{
    return {QStringLiteral("option/app"), QStringLiteral("option/output")};
}

ZKapi::IOption *AppOptionFactory::create(const QString &mimeType)
{
    if (mimeType == QLatin1String("option/app"))
        return new AppOption(m_app, this);
    if (mimeType == QLatin1String("option/output"))
        return new TextOutputOption(m_app, this);
    return nullptr;
}
