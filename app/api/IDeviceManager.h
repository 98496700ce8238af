#pragma once

#include <QObject>

namespace ZKTW {

// The device plug-in as the application frame sees it: it saves its dock
// layout on request and cleans up (links, project) in its destructor.
class IDeviceManager : public QObject
{
    Q_OBJECT
public:
    explicit IDeviceManager(QObject *parent = nullptr) : QObject(parent) {}
    ~IDeviceManager() override = default;
    virtual void savePerspective() = 0;
};

} // namespace ZKTW
