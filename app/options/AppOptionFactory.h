#pragma once

#include "app/api/IOptionFactory.h"

namespace ZKapi {
class IApplication;
}

// The frame's option pages: general ("option/app") and event log ("option/output").
class AppOptionFactory : public ZKapi::IOptionFactory
{
    Q_OBJECT
public:
    AppOptionFactory(ZKapi::IApplication *app, QObject *parent = nullptr);

    QStringList mimeTypes() const override;
    ZKapi::IOption *create(const QString &mimeType) override;

private:
    ZKapi::IApplication *m_app;
};
