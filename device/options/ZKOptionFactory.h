#pragma once

#include "app/api/IOptionFactory.h"

namespace ZKapi {
class IApplication;
}

// Makes the device plug-in's options page ("option/DeviceManager"). The plug-in files it with
// the option manager when it starts and removes it when it ends. GUI thread.
class ZKOptionFactory : public ZKapi::IOptionFactory
{
    Q_OBJECT
public:
    ZKOptionFactory(QObject *app, QObject *parent = nullptr);

    QStringList mimeTypes() const override;
    ZKapi::IOption *create(const QString &mimeType) override;

private:
    QObject *m_app;
};
