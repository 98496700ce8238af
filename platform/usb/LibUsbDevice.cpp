/*
 * Opens one USB device, chosen by its ids and its place on the bus, and holds the libusb handle
 * its endpoints use. open() searches the bus, selects configuration 1, claims interface 0 and
 * reads speed and serial number, and stores the handle only when the claim has succeeded. close()
 * first closes the endpoints made by createEndpoint(), since their transfers run on that handle,
 * then releases it.
 */
#include "platform/usb/LibUsbDevice.h"
#include "platform/usb/LibUsbBackend.h"
#include "platform/usb/LibUsbBulkEndpoint.h"

#include <libusb-1.0/libusb.h>

UsbDeviceStatus usbStatusFromLibusb(int rc)
{
    switch (rc) {
    case LIBUSB_SUCCESS: return UsbDeviceStatus::OK;
    case LIBUSB_ERROR_IO: return UsbDeviceStatus::IoError;
    case LIBUSB_ERROR_INVALID_PARAM: return UsbDeviceStatus::InvalidParam;
    case LIBUSB_ERROR_ACCESS: return UsbDeviceStatus::AccessDenied;
    case LIBUSB_ERROR_NO_DEVICE: return UsbDeviceStatus::NoSuchDevice;
    case LIBUSB_ERROR_NOT_FOUND: return UsbDeviceStatus::NotFound;
    case LIBUSB_ERROR_BUSY: return UsbDeviceStatus::Busy;
    case LIBUSB_ERROR_TIMEOUT: return UsbDeviceStatus::Timeout;
    case LIBUSB_ERROR_OVERFLOW: return UsbDeviceStatus::Overflow;
    case LIBUSB_ERROR_PIPE: return UsbDeviceStatus::PipeError;
    case LIBUSB_ERROR_INTERRUPTED: return UsbDeviceStatus::Interrupted;
    case LIBUSB_ERROR_NO_MEM: return UsbDeviceStatus::NoMemory;
    case LIBUSB_ERROR_NOT_SUPPORTED: return UsbDeviceStatus::NotSupported;
    // Codes not listed, such as LIBUSB_ERROR_OTHER, end up here.
    default: return UsbDeviceStatus::UnknownError;
    }
}

LibUsbDevice::LibUsbDevice(LibUsbBackend *backend, const UsbId &id, quint16 timeoutMs)
    : m_backend(backend), m_id(id), m_timeoutMs(timeoutMs)
{
}

LibUsbDevice::~LibUsbDevice()
{
    close();
}

UsbDeviceStatus LibUsbDevice::open()
{
    if (m_handle)
        return UsbDeviceStatus::OK;
    if (!m_backend->isUsable())
        return UsbDeviceStatus::NotSupported;

    libusb_device **list = nullptr;
    const ssize_t n = libusb_get_device_list(m_backend->context(), &list);
    // A negative count is an error code and no list was allocated, so there is nothing to free.
    if (n < 0)
        return usbStatusFromLibusb(int(n));
    libusb_device *dev = nullptr;
    for (ssize_t i = 0; i < n && !dev; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list[i], &d) != LIBUSB_SUCCESS || d.idVendor != m_id.vid
            || d.idProduct != m_id.pid || libusb_get_bus_number(list[i]) != m_id.bus
            || libusb_get_port_number(list[i]) != m_id.port)
            continue;
        // Behind two hubs on the same port number only the whole path tells the device.
        quint8 ports[UsbId::MaxDepth];
        UsbId here;
        // On failure the port count is negative, setPath() leaves the depth at 0, and the device
        // cannot match an id with a known path.
        here.setPath(ports, libusb_get_port_numbers(list[i], ports, UsbId::MaxDepth));
        // An id without a path takes the first device that passed the test above. Otherwise depth
        // and ports must agree: with paths 1.4 and 2.4 both devices have port 4, and only the path
        // separates them.
        if (m_id.depth == 0 || (here.depth == m_id.depth && here.path == m_id.path))
            dev = list[i];
    }
    UsbDeviceStatus status = UsbDeviceStatus::NotFound;
    if (dev) {
        libusb_device_handle *h = nullptr;
        int rc = libusb_open(dev, &h);
        if (rc == LIBUSB_SUCCESS) {
            // Makes the claim below detach a kernel driver from the interface, and the release in
            // close() attach it again.
            libusb_set_auto_detach_kernel_driver(h, 1); // not supported everywhere; harmless then
            int config = 0;
            rc = libusb_get_configuration(h, &config);
            // Skipped when already active, because selecting the current configuration again makes
            // libusb do a light device reset. From here each step runs only if the last one
            // succeeded, so rc keeps the first error.
            if (rc == LIBUSB_SUCCESS && config != 1)
                rc = libusb_set_configuration(h, 1);
            if (rc == LIBUSB_SUCCESS)
                rc = libusb_claim_interface(h, 0);
            if (rc == LIBUSB_SUCCESS) {
                switch (libusb_get_device_speed(dev)) {
                case LIBUSB_SPEED_LOW: m_speed = UsbSpeed::Low; break;
                case LIBUSB_SPEED_FULL: m_speed = UsbSpeed::Full; break;
                case LIBUSB_SPEED_HIGH: m_speed = UsbSpeed::High; break;
                case LIBUSB_SPEED_SUPER:
                case LIBUSB_SPEED_SUPER_PLUS: m_speed = UsbSpeed::Super; break;
                default: m_speed = UsbSpeed::Unknown; break;
                }
                libusb_device_descriptor d{};
                m_serial.clear();
                // Index 0 means the device has no serial string. A failed read leaves m_serial
                // empty but does not fail the open.
                if (libusb_get_device_descriptor(dev, &d) == LIBUSB_SUCCESS && d.iSerialNumber) {
                    unsigned char buf[256];
                    const int len = libusb_get_string_descriptor_ascii(h, d.iSerialNumber, buf, sizeof buf);
                    if (len > 0)
                        m_serial = QString::fromLatin1(reinterpret_cast<const char *>(buf), len);
                }
                // Set last, so isConnected() implies that interface 0 is claimed.
                m_handle = h;
            } else {
                libusb_close(h);
            }
        }
        status = usbStatusFromLibusb(rc);
    }
    // Drops the list's reference to each device; the open handle keeps its own.
    libusb_free_device_list(list, 1);
    return status;
}

void LibUsbDevice::close()
{
    // Runs even without a handle, as endpoints can be created before open(). The QPointer is null
    // for an endpoint already deleted elsewhere.
    for (const QPointer<LibUsbBulkEndpoint> &ep : qAsConst(m_endpoints))
        if (ep)
            ep->close();
    m_endpoints.clear();
    if (!m_handle)
        return;
    libusb_release_interface(m_handle, 0);
    libusb_close(m_handle);
    m_handle = nullptr;
}

IUsbBulkEndpoint *LibUsbDevice::createEndpoint(quint8 address, QObject *parent)
{
    auto *ep = new LibUsbBulkEndpoint(this, address, parent);
    // Tracked for close(), not owned: the endpoint belongs to its parent, or to the caller if that
    // is null.
    m_endpoints.append(ep);
    return ep;
}
