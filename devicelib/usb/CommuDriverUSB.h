#pragma once

#include "devicelib/transport/BaseCommuDriver.h"
#include "platform/usb/IUsbBulkEndpoint.h"
#include "platform/usb/UsbTypes.h"

#include <QPointer>

#include <memory>

class IUsbBulkEndpoint;
class IUsbDevice;

// Transport driver for one drive on USB: bulk OUT 0x01 carries the request, one armed bulk
// IN 0x81 transfer carries its answer. An answer that does not come in time is given up after
// the base's grace: its IN transfer is cancelled and the next requests first drop whatever the
// device still holds, so the link takes them. Lives in "DriverMaster Thread".
class CommuDriverUSB : public BaseCommuDriver
{
    Q_OBJECT
public:
    static constexpr quint8 WriteEndpoint = 0x01;
    static constexpr quint8 ReadEndpoint = 0x81;
    // Longest packet written, whatever the configuration says.
    static constexpr int MaxWriteBytes = 8192;

    CommuDriverUSB(const QUuid &uuid, const UsbId &usbId, const CommuIF::S_DriverConfig &config,
                   QObject *parent = nullptr);
    ~CommuDriverUSB() override;

    // The device's id; UsbId::none() once the device object is gone.
    UsbId getUsbId() const;
    int maxAnswerBytes() const override { return kUsbReadBufferSize; }
    // Bus and the whole chain of hub ports (UsbId::positionText).
    QString busPosition() const override { return getUsbId().positionText(); }

public slots:
    bool OpenDevice() override;
    void CloseDevice() override;
    bool isOpen() override;
    bool isAvailable() override;
    bool dataWrite(const QByteArray &bytes) override;
    void slot_timeout() override;
    void slot_usbReadyRead();

protected:
    void answerTimedOut() override;
    bool openHandle();
    void closeHandle();

private:
    UsbId usbId;
    bool waitingResponse = false;
    // Set when the endpoints are opened: the first write drains the read side first.
    bool drainPending = false;
    std::unique_ptr<IUsbDevice> usbDevice;
    QPointer<IUsbBulkEndpoint> epWrite;
    QPointer<IUsbBulkEndpoint> epRead;
};
