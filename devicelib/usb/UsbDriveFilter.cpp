/*
 * Works out which USB vendor and product id to look for. current() copies the file name under the
 * mutex, opens that file as INI and lets fromSettings lay valid overrides over the built-in pair,
 * which stands alone when no file is set.
 */
#include "devicelib/usb/UsbDriveFilter.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QVariant>

const char *const UsbDriveFilter::VendorIdKey = "USB/VendorId";
const char *const UsbDriveFilter::ProductIdKey = "USB/ProductId";

namespace {

QMutex &fileMutex()
{
    static QMutex m;
    return m;
}

QString &fileName()
{
    static QString name;
    return name;
}

// Hex with a 0x prefix or decimal; 0 and anything beyond 16 bits are no USB id.
bool parseId(const QVariant &value, quint16 *out)
{
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return false;
    bool ok = false;
    // "0x1234" loses its prefix and gives 4660, "1234" is taken as decimal, and "5A4B" without the
    // prefix fails.
    const uint n = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toUInt(&ok, 16)
                                                                                : text.toUInt(&ok, 10);
    // Checked before narrowing, since 65536 would become 0 as a quint16. A failure leaves *out
    // untouched, which is how the built-in id survives.
    if (!ok || n == 0 || n > 0xFFFF)
        return false;
    *out = quint16(n);
    return true;
}

} // namespace

UsbDriveFilter UsbDriveFilter::fromSettings(const QSettings &settings)
{
    UsbDriveFilter f;
    // The two ids are independent: a malformed vendor id does not keep a valid product id from
    // applying.
    for (auto [key, field] : {std::make_pair(VendorIdKey, &f.vid), std::make_pair(ProductIdKey, &f.pid)}) {
        if (!settings.contains(QLatin1String(key)))
            continue;
        const QVariant v = settings.value(QLatin1String(key));
        if (!parseId(v, field))
            qWarning() << "UsbDriveFilter" << key << "ignored, not a USB id:" << v.toString();
    }
    return f;
}

UsbDriveFilter UsbDriveFilter::current()
{
    const QString file = settingsFile();
    if (file.isEmpty())
        return UsbDriveFilter();
    const QSettings settings(file, QSettings::IniFormat);
    return fromSettings(settings);
}

void UsbDriveFilter::setSettingsFile(const QString &iniFile)
{
    QMutexLocker lock(&fileMutex());
    fileName() = iniFile;
}

QString UsbDriveFilter::settingsFile()
{
    QMutexLocker lock(&fileMutex());
    return fileName();
}
