#pragma once

#include "app/api/IView.h"

namespace ZKapi {

// One page of the options dialog: load fills it from the settings, save writes them back.
class IOption : public IView
{
    Q_OBJECT
public:
    explicit IOption(QObject *parent = nullptr) : IView(parent) {}
    virtual QString mimeType() const = 0;
    virtual void save() = 0;
    virtual void load() = 0;
};

} // namespace ZKapi
