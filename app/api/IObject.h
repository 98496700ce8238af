#pragma once

#include <QObject>

namespace ZKapi {

// Base of the framework's interfaces.
class IObject : public QObject
{
    Q_OBJECT
public:
    explicit IObject(QObject *parent = nullptr) : QObject(parent) {}
    virtual QObject *auxObject() const { return nullptr; }
};

} // namespace ZKapi
