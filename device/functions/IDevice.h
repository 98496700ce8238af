#pragma once

#include <QObject>
#include <QString>

namespace ZKapi {
class IApplication;
}

namespace ZKTW {

// What every object of one device of the project carries: the application, through which
// it finds settings, managers and the device manager, and the device index under which the
// device plug-in files the device's link, models and managers. Both are fixed at
// construction. Lives in the GUI thread.
class IDevice : public QObject
{
    Q_OBJECT
public:
    IDevice(int deviceIndex, QObject *app) : m_app(app), m_deviceIndex(deviceIndex) {}
    ~IDevice() override = default;

    QObject *appObject() const { return m_app; }
    // The application as its interface; null when the object was built without one.
    ZKapi::IApplication *application() const;
    int deviceIndex() const { return m_deviceIndex; }

signals:
    void signal_addLogMsg(QString obj, QString msg, bool isError);

public slots:
    // The application tick with its interval (10 ms).
    virtual void slot_appTimeout(int ms) = 0;

protected:
    QObject *const m_app;
    const int m_deviceIndex;
};

} // namespace ZKTW
