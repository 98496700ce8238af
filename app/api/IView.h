#pragma once

#include "app/api/IObject.h"

#include <QIcon>
#include <QString>

class QWidget;

namespace ZKapi {

// Something with a widget, a name and an icon, shown by a container.
class IView : public IObject
{
    Q_OBJECT
public:
    explicit IView(QObject *parent = nullptr) : IObject(parent) {}
    virtual QWidget *widget() = 0;
    virtual QString name() const = 0;
    virtual QIcon icon() const = 0;
};

} // namespace ZKapi
