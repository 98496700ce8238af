#include "platform/usb/LibUsbBackend.h"
#include "platform/usb/LibUsbDevice.h"

#include <QDebug>

#include <pthread.h>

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
    // The flag stays set until the event thread takes it, so a thread between its check of
    // m_stop and its wait still returns at once.
    libusb_interrupt_event_handler(m_ctx);
    if (m_eventThread.joinable())
        m_eventThread.join();
    libusb_exit(m_ctx);
}

void LibUsbBackend::eventLoop()
{
    // Created by whichever thread first used the bus; its own name keeps per-thread figures apart.
    pthread_setname_np(pthread_self(), "USB Events");
    // Sleeps until libusb has work: a transfer's end or time-out, a device opened or closed, or
    // the destructor's interrupt. libusb itself wakes it once a minute at most, so an idle
    // program pays nothing here.
    while (!m_stop.load())
        libusb_handle_events_completed(m_ctx, nullptr);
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
        // The whole chain of hubs: the port on the parent hub alone repeats behind two hubs.
        quint8 ports[UsbId::MaxDepth];
        id.setPath(ports, libusb_get_port_numbers(list[i], ports, UsbId::MaxDepth));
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
