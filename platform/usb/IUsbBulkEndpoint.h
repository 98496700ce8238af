#pragma once

#include "platform/usb/UsbTypes.h"

#include <QObject>

// IN transfers are armed with this buffer: one completion is one whole answer, so it must hold
// the largest answer a request may ask for. A longer answer would arrive in pieces.
constexpr int kUsbReadBufferSize = 16 * 1024;

// One bulk endpoint. `readyRead` may be emitted from any thread (the USB event thread);
// receivers in other threads get it queued.
class IUsbBulkEndpoint : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~IUsbBulkEndpoint() override = default;

    virtual quint8 address() const = 0;
    virtual bool open() = 0;
    // Cancels pending transfers and waits for their completion; never call from the USB event thread.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Status of the last finished transfer; Canceled before the first one.
    virtual UsbTransferStatus status() const = 0;
    virtual QString errorString() const = 0;
    // Queues a bulk OUT transfer; an empty array is a real zero-length packet. -1 when refused.
    virtual qint64 write(const QByteArray &data) = 0;
    // Arms exactly one bulk IN transfer; false when not open, one is armed already, or submission fails.
    virtual bool poll() = 0;
    // IN only: cancels the armed transfer (its answer never came) and waits for its completion;
    // the endpoint stays open. Never call from the USB event thread.
    virtual void cancelRead() = 0;
    virtual QByteArray readAll() = 0;
    // IN only, while no transfer is armed: drops the bytes read and not yet taken and whatever
    // the device still holds for this endpoint (reading until it has nothing within a few ms).
    // Returns the number of bytes dropped.
    virtual int drain() = 0;

signals:
    void readyRead();
};
