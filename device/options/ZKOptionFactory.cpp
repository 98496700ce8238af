/*
 * Creates the device options page for its one MIME type and returns null for others.
 */
#include "device/options/ZKOptionFactory.h"

#include "app/api/IApplication.h"
#include "device/options/ZKDeviceOption.h"

ZKOptionFactory::ZKOptionFactory(QObject *app, QObject *parent) : ZKapi::IOptionFactory(parent), m_app(app)
{
}

QStringList ZKOptionFactory::mimeTypes() const
{
    return {QString::fromLatin1(ZKDeviceOption::MimeType)};
}

ZKapi::IOption *ZKOptionFactory::create(const QString &mimeType)
{
    if (mimeType != QLatin1String(ZKDeviceOption::MimeType))
        return nullptr;
    // If the cast fails the page gets null, which its load and save tolerate.
    return new ZKDeviceOption(qobject_cast<ZKapi::IApplication *>(m_app), this);
}
