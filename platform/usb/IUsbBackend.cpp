/*
 * Hands out the process's USB backend: the atomically held override when one is set, otherwise the
 * libusb singleton.
 */
#include "platform/usb/IUsbBackend.h"
#include "platform/usb/LibUsbBackend.h"

#include <atomic>

namespace {
std::atomic<IUsbBackend *> g_override{nullptr};
}

IUsbBackend *IUsbBackend::instance()
{
    if (IUsbBackend *b = g_override.load())
        return b;
    return LibUsbBackend::instance();
}

void IUsbBackend::setInstance(IUsbBackend *backend)
{
    g_override.store(backend);
}
