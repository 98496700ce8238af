#pragma once

#include "platform/usb/IUsbBackend.h"

#include <atomic>
#include <thread>

struct libusb_context;

// The real bus: one libusb context and one event thread ("USB Events") for the whole process;
// thread-safe.
// Without a usable USB stack (no bus, no permission) it lists nothing and says so once.
class LibUsbBackend : public IUsbBackend
{
public:
    static LibUsbBackend *instance();

    QList<UsbId> listDevices() override;
    std::unique_ptr<IUsbDevice> createDevice(const UsbId &id, quint16 timeoutMs) override;

    libusb_context *context() const { return m_ctx; }
    bool isUsable() const { return m_ctx != nullptr; }

    ~LibUsbBackend() override;

private:
    LibUsbBackend();
    void eventLoop();

    libusb_context *m_ctx = nullptr;
    std::thread m_eventThread;
    std::atomic_bool m_stop{false};
    std::atomic_bool m_listFailureLogged{false};
};
