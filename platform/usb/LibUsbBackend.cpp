#include "platform/usb/LibUsbBackend.h"
#include "platform/usb/LibUsbDevice.h"

#include <QDebug>

#include <libusb-1.0/libusb.h>

LibUsbBackend *LibUsbBackend::instance()
{
    static LibUsbBackend backend;
    return &backend;
}

LibUsbBackend::LibUsbBackend()
{
    const int rc = libusb_init(&m_ctx);
    if (rc != LIBUSB_SUCCESS) {
        qWarning() << "LibUsbBackend: USB unavailable:" << libusb_error_name(rc);
        m_ctx = nullptr;
        return;
    }
    libusb_set_option(m_ctx, LIBUSB_OPTION_LOG_LEVEL, LIBUSB_LOG_LEVEL_WARNING);
    m_eventThread = std::thread([this] { eventLoop(); });
}

LibUsbBackend::~LibUsbBackend()
{
    if (!m_ctx)
        return;
    m_stop = true;
    libusb_interrupt_event_handler(m_ctx);
    if (m_eventThread.joinable())
        m_eventThread.join();
    libusb_exit(m_ctx);
}

void LibUsbBackend::eventLoop()
{
    while (!m_stop.load()) {
        timeval tv{0, 100000};
        libusb_handle_events_timeout_completed(m_ctx, &tv, nullptr);
    }
}

QList<UsbId> LibUsbBackend::listDevices()
{
    QList<UsbId> out;
    if (!m_ctx)
        return out;
    libusb_device **list = nullptr;
    const ssize_t n = libusb_get_device_list(m_ctx, &list);
    if (n < 0) {
        if (!m_listFailureLogged.exchange(true))
            qWarning() << "LibUsbBackend::listDevices" << libusb_error_name(int(n));
        return out;
    }
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list[i], &d) != LIBUSB_SUCCESS)
            continue;
        UsbId id;
        id.vid = d.idVendor;
        id.pid = d.idProduct;
        id.bus = libusb_get_bus_number(list[i]);
        id.port = libusb_get_port_number(list[i]);
        id.devClass = d.bDeviceClass;
        id.devSubClass = d.bDeviceSubClass;
        out.append(id);
    }
    libusb_free_device_list(list, 1);
    return out;
}

std::unique_ptr<IUsbDevice> LibUsbBackend::createDevice(const UsbId &id, quint16 timeoutMs)
{
    return std::make_unique<LibUsbDevice>(this, id, timeoutMs);
}
