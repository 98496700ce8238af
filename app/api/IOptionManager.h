#pragma once

#include "app/api/IManager.h"

#include <QList>
#include <QString>

namespace ZKapi {

class IOptionFactory;

// Collects option page factories, runs the options dialog and announces applied pages.
class IOptionManager : public IManager
{
    Q_OBJECT
public:
    explicit IOptionManager(QObject *parent = nullptr) : IManager(parent) {}
    virtual void addFactory(IOptionFactory *factory) = 0;
    virtual void removeFactory(IOptionFactory *factory) = 0;
    virtual QList<IOptionFactory *> factoryList() const = 0;
    virtual void notifyApplyOption(const QString &mimeType) = 0;

signals:
    // A page of this mime type was applied; receivers re-read their settings.
    void applyOption(const QString &mimeType);

public slots:
    virtual void exec(const QString &mimeType) = 0;
};

} // namespace ZKapi
