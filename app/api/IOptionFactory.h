#pragma once

#include <QObject>
#include <QStringList>

namespace ZKapi {

class IOption;

// Makes the option pages of one component, one per mime type.
class IOptionFactory : public QObject
{
    Q_OBJECT
public:
    explicit IOptionFactory(QObject *parent = nullptr) : QObject(parent) {}
    virtual QStringList mimeTypes() const = 0;
    // A new page for mimeType, or null for a type this factory does not make.
    virtual IOption *create(const QString &mimeType) = 0;
};

} // namespace ZKapi
