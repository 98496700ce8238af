#include "platform/settings/SettingsStore.h"

#include "platform/files/GuardedFile.h"
#include "platform/settings/IniGuard.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <atomic>
#include <unistd.h>

namespace {

// A name no file stands under, one per store: stores never share values.
QString memoryName()
{
    static std::atomic<int> next{0};
    return QStringLiteral(":/zk-settings-store/%1/app.ini").arg(next++);
}

} // namespace

SettingsStore::SettingsStore(const QString &iniFile, QObject *parent)
    : QSettings(memoryName(), QSettings::IniFormat, parent), m_file(iniFile)
{
    if (m_file.isEmpty())
        return;
    const GuardedFile::Read read = GuardedFile::read(m_file, IniGuard::MaxFileBytes);
    if (!read.ok() || !IniGuard::checkBytes(read.bytes).ok())
        return;
    {
        const QSettings disk(m_file, QSettings::IniFormat);
        for (const QString &key : disk.allKeys())
            m_saved.insert(key, disk.value(key));
    }
    m_savedBytes = read.bytes;
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it)
        setValue(it.key(), it.value());
}

bool SettingsStore::fileWritable() const
{
    QString target;
    if (m_file.isEmpty() || GuardedFile::saveTarget(m_file, target) != GuardedFile::Status::Ok)
        return false;
    const QFileInfo info(target);
    if (::access(QFile::encodeName(info.absolutePath()).constData(), W_OK | X_OK) != 0)
        return false;
    return !info.exists() || ::access(QFile::encodeName(target).constData(), W_OK) == 0;
}

IniSave::Result SettingsStore::save()
{
    IniSave::Result r;
    QVariantMap set;
    QStringList removed;
    const QStringList keys = allKeys();
    for (const QString &key : keys) {
        const QVariant v = value(key);
        const auto saved = m_saved.constFind(key);
        if (saved == m_saved.cend() || saved.value() != v)
            set.insert(key, v);
    }
    const QSet<QString> present(keys.cbegin(), keys.cend());
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it)
        if (!present.contains(it.key()))
            removed.append(it.key());
    if (m_file.isEmpty() || (set.isEmpty() && removed.isEmpty())) {
        r.ok = true;
        r.values = m_saved;
        r.bytes = m_savedBytes;
        return r;
    }
    // Only what this instance changed goes over the file as it is when the save holds its lock,
    // so what another instance saved meanwhile stays; when the file cannot be read as a settings
    // file, over the text last read or saved.
    r = IniSave::save(m_file, m_savedBytes, set, removed, true);
    if (!r.ok)
        return r;
    m_saved = r.values;
    m_savedBytes = r.bytes;
    // Entries another instance changed meanwhile are as the file has them now.
    for (auto it = r.values.cbegin(); it != r.values.cend(); ++it)
        if (!set.contains(it.key()) && (!present.contains(it.key()) || value(it.key()) != it.value()))
            setValue(it.key(), it.value());
    // And those it removed (remove() takes a key's subkeys too: only one without any goes).
    for (const QString &key : keys) {
        const QString group = key + QLatin1Char('/');
        if (r.values.contains(key))
            continue;
        const auto after = r.values.lowerBound(group);
        if (after == r.values.cend() || !after.key().startsWith(group))
            remove(key);
    }
    return r;
}

bool SettingsStore::event(QEvent *event)
{
    const bool update = event->type() == QEvent::UpdateRequest;
    // QSettings' own write: it finds no file under the store's name and ends.
    const bool handled = QSettings::event(event);
    if (update && m_changed)
        m_changed();
    return handled;
}
