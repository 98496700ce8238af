#pragma once

#include "platform/usb/IUsbBackend.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class FakeUsbBulkEndpoint;

// A USB bus in memory for tests. Devices are plugged and unplugged by id; an opened device's
// OUT transfers are logged (zero-length packets included) and handed to a responder whose
// answer reaches the IN endpoint from a fake event thread, and only into an armed IN transfer:
// an answer that finds none is held until the next poll or drain. One transfer carries at most
// kUsbReadBufferSize bytes; the rest of a longer answer waits for the next one. An armed IN
// transfer that gets nothing within the device time-out ends with status Timeout, as libusb
// reports it.
// The backend installs itself as the process backend while it lives; it must outlive every
// device and endpoint created through it.
class FakeUsbBackend : public IUsbBackend
{
public:
    using Clock = std::chrono::steady_clock;
    // Answer to one non-empty OUT transfer; an empty answer means the device stays silent.
    using Responder = std::function<QByteArray(const QByteArray &out)>;

    FakeUsbBackend();
    ~FakeUsbBackend() override;

    // A device on a root hub port.
    static UsbId makeId(quint16 vid, quint16 pid, quint8 bus, quint8 port);
    // A device behind hubs: `ports` from the root hub down.
    static UsbId makeId(quint16 vid, quint16 pid, quint8 bus, const QList<quint8> &ports);

    QList<UsbId> listDevices() override;
    std::unique_ptr<IUsbDevice> createDevice(const UsbId &id, quint16 timeoutMs) override;

    void plug(const UsbId &id, const QString &serial = QString(), UsbSpeed speed = UsbSpeed::Full);
    // Pending IN transfers of the device end with NoDevice; further transfers are refused.
    void unplug(const UsbId &id);
    bool isPlugged(const UsbId &id) const;
    void setOpenResult(const UsbId &id, UsbDeviceStatus status);
    void setResponder(const UsbId &id, Responder responder);
    void setAnswerDelay(const UsbId &id, int ms);
    // Every answer the device still holds leaves now, in order: with a long delay, an answer
    // that comes exactly when the test lets it.
    void releaseHeldAnswers(const UsbId &id);
    // Makes the device refuse OUT submissions (write() gives -1) or IN arming (poll() gives false).
    void setWriteFails(const UsbId &id, bool fail);
    void setPollFails(const UsbId &id, bool fail);
    // Bytes the device sends on its own, e.g. an answer that comes too late.
    void sendUnsolicited(const UsbId &id, const QByteArray &bytes, int delayMs = 0);
    // Sets the last transfer status of the device's open endpoint with this address.
    void setEndpointStatus(const UsbId &id, quint8 address, UsbTransferStatus status);

    // Every OUT transfer the device received, in order; a zero-length packet is an empty array.
    QList<QByteArray> outLog(const UsbId &id) const;
    void clearOutLog(const UsbId &id);
    int openCount(const UsbId &id) const;
    int listCount() const;
    // How many drains of the device's IN endpoint dropped something, and how many bytes.
    int drainedBytes(const UsbId &id) const;
    // True while no armed IN transfer is waiting and no answer is held or under way.
    bool isIdle(const UsbId &id) const;
    // True while an IN transfer of the device is armed and waits for bytes.
    bool hasArmedRead(const UsbId &id) const;

private:
    friend class FakeUsbDevice;
    friend class FakeUsbBulkEndpoint;

    struct Answer
    {
        Clock::time_point due;
        QByteArray bytes;
    };
    struct Peripheral
    {
        UsbId id;
        QString serial;
        UsbSpeed speed = UsbSpeed::Full;
        UsbDeviceStatus openResult = UsbDeviceStatus::OK;
        Responder responder;
        int answerDelayMs = 1;
        bool plugged = true;
        bool writeFails = false;
        bool pollFails = false;
        int opens = 0;
        int drainedBytes = 0;
        QList<QByteArray> outLog;
        QList<Answer> answers; // in order of due time; each due one waits for an armed IN transfer
    };
    using PeripheralPtr = std::shared_ptr<Peripheral>;

    static bool samePlace(const UsbId &a, const UsbId &b);
    PeripheralPtr findLocked(const UsbId &id) const;
    bool hasArmedReadLocked(const PeripheralPtr &p) const;
    void update(const UsbId &id, const std::function<void(Peripheral &)> &change);
    PeripheralPtr attach(const UsbId &id, UsbDeviceStatus *status);
    void registerEndpoint(FakeUsbBulkEndpoint *ep);
    void unregisterEndpoint(FakeUsbBulkEndpoint *ep);
    qint64 write(FakeUsbBulkEndpoint *ep, const QByteArray &data);
    bool poll(FakeUsbBulkEndpoint *ep);
    int drain(FakeUsbBulkEndpoint *ep);
    void eventLoop();
    bool runDueLocked(std::unique_lock<std::mutex> &lock);
    static void queueAnswerLocked(Peripheral &p, const Answer &answer);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_delivered;
    QList<PeripheralPtr> m_bus;        // plug order
    QList<FakeUsbBulkEndpoint *> m_endpoints;
    FakeUsbBulkEndpoint *m_delivering = nullptr;
    int m_listCount = 0;
    bool m_stop = false;
    std::thread m_eventThread;
};
