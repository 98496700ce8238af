/*
 * Declares a bulk endpoint shared between its callers and the USB event thread: the callers queue
 * transfers, the event thread completes them, and the members from m_mutex down carry the results
 * across.
 */
#pragma once

#include "platform/usb/IUsbBulkEndpoint.h"

#include <QByteArray>
#include <QSet>

#include <atomic>
#include <condition_variable>
#include <mutex>

class LibUsbDevice;
struct libusb_transfer;

class LibUsbBulkEndpoint : public IUsbBulkEndpoint
{
    Q_OBJECT
public:
    LibUsbBulkEndpoint(LibUsbDevice *device, quint8 address, QObject *parent = nullptr);
    ~LibUsbBulkEndpoint() override;

    quint8 address() const override { return m_address; }
    bool open() override;
    void close() override;
    bool isOpen() const override { return m_open; }
    UsbTransferStatus status() const override { return m_status.load(); }
    QString errorString() const override;
    qint64 write(const QByteArray &data) override;
    bool poll() override;
    void cancelRead() override;
    QByteArray readAll() override;
    int drain() override;

    // A transfer over a buffer of `size` bytes that libusb frees with the transfer; null when
    // out of memory.
    static libusb_transfer *allocTransfer(int size);

private:
    static void transferDone(libusb_transfer *t);
    void finished(libusb_transfer *t);
    // Bit 7 of the address gives the direction: 0x81 is IN, 0x02 is OUT.
    bool isIn() const { return m_address & 0x80; }
    bool submit(libusb_transfer *t);

    LibUsbDevice *m_device;
    quint8 m_address;
    bool m_open = false;
    // Atomic, as the event thread writes it while status() reads it without the lock.
    std::atomic<UsbTransferStatus> m_status{UsbTransferStatus::Canceled};
    int m_lastSubmitError = 0;

    std::mutex m_mutex;
    std::condition_variable m_idle;
    // Submitted transfers whose callback has not finished; guarded by m_mutex.
    QSet<libusb_transfer *> m_inFlight;
    // True from poll() until the read completes, so at most one read is queued.
    bool m_readArmed = false;
    // Grows with each completed read until readAll() or drain() empties it.
    QByteArray m_rx;
};
