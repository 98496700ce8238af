#pragma once

#include "device/catalogue/FuncCatalogue.h"
#include "device/functions/IDevice.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class DeviceModel;

namespace ZKTW {

class AppTimer;

// One catalogue function opened for one device (or for the project, device index 0 and no
// registry): its catalogue row, its top widget for the dock, theme changes and the link state.
// With an application the constructor connects the tick, the option changes and the log line.
// Lives in the GUI thread; the tick and the link state arrive queued. While the device's stop
// phase runs (its link's waits are limited) the tick passes it by.
class IFunction : public IDevice
{
    Q_OBJECT
public:
    IFunction(int deviceIndex, QObject *app);
    ~IFunction() override;

    virtual S_FuncInfo info() = 0;
    virtual QPointer<QWidget> widget() = 0;

    // "App/Qss" read on every call; empty when unset.
    QString currentTheme() const;
    DeviceModel *getDeviceModel() const;
    // Style of one label of a list of steps: the current step highlighted, the others small.
    QString labelStyleSheet(bool highlighted) const;
    // Keeps a label's text readable after a theme change.
    void adaptLabelColor(QWidget *label) const;

    // For a function with nothing to do on the tick (or one whose owner hands it the tick):
    // takes it off the application's tick, so that the tick does not wake the GUI thread for it.
    void leaveTick();

public slots:
    // The mime type of every option page the user applies.
    virtual void applyOption(QString option) = 0;
    // The link state of the device's CommuNode (E_CommuState).
    virtual void slot_commuStateChanged(int commuState) = 0;
    void slot_appTimeout(int ms) override = 0;

private slots:
    // The application's tick; none reaches a device whose drives are being stopped: its windows
    // take no results and start nothing before its links are down.
    void onTick(int ms);

private:
    QPointer<AppTimer> m_tick; // while connected to the tick
};

} // namespace ZKTW
