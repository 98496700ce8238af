#include "platform/settings/SettingsStore.h"

#include "platform/files/GuardedFile.h"
#include "platform/settings/IniGuard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <unistd.h>

namespace {

// A name no file stands under, one per store: stores never share values.
QString memoryName()
{
    static std::atomic<int> next{0};
    return QStringLiteral(":/zk-settings-store/%1/app.ini").arg(next++);
}

// A save failed because another process held the lock is tried again this soon; any other
// failed one after the longer wait.
constexpr int kBusyRetryMs = 1000;
constexpr int kFailedRetryMs = 15000;

} // namespace

// The save under way: what it writes and the values the store held when it began.
struct SettingsStore::Running
{
    std::shared_ptr<SettingsWriter::Ticket> ticket;
    QVariantMap set;
    QStringList removed;
    QVariantMap before; // every key's value at the start
};

struct SettingsStore::Post
{
    std::mutex mutex;
    QObject *store = nullptr;
};

SettingsStore::SettingsStore(const QString &iniFile, QObject *parent)
    : QSettings(memoryName(), QSettings::IniFormat, parent), m_file(iniFile), m_post(std::make_shared<Post>())
{
    m_post->store = this;
    if (m_file.isEmpty())
        return;
    m_writer = SettingsWriter::forFile(m_file);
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

SettingsStore::~SettingsStore()
{
    std::lock_guard<std::mutex> lock(m_post->mutex);
    m_post->store = nullptr;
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

void SettingsStore::changes(QVariantMap &set, QStringList &removed) const
{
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
}

QStringList SettingsStore::unsavedKeys() const
{
    if (m_file.isEmpty())
        return {};
    QVariantMap set;
    QStringList removed;
    changes(set, removed);
    QStringList keys = set.keys() + removed;
    keys.sort();
    return keys;
}

void SettingsStore::start(const QVariantMap &set, const QStringList &removed)
{
    auto running = std::make_unique<Running>();
    running->set = set;
    running->removed = removed;
    for (const QString &key : allKeys())
        running->before.insert(key, value(key));
    // Only what this instance changed goes over the file as it is when the save holds its lock,
    // so what another instance saved meanwhile stays; when the file cannot be read as a settings
    // file, over the text last read or saved.
    const std::shared_ptr<Post> post = m_post;
    running->ticket = m_writer->submit({m_file, m_savedBytes, set, removed}, [post] {
        std::lock_guard<std::mutex> lock(post->mutex);
        if (post->store)
            QMetaObject::invokeMethod(post->store, [store = post->store] {
                static_cast<SettingsStore *>(store)->collect();
            }, Qt::QueuedConnection);
    });
    m_running = std::move(running);
}

void SettingsStore::saveInBackground()
{
    if (m_file.isEmpty() || m_running)
        return; // one under way: its end starts the next with whatever changed meanwhile
    QVariantMap set;
    QStringList removed;
    changes(set, removed);
    if (set.isEmpty() && removed.isEmpty())
        return;
    start(set, removed);
}

void SettingsStore::retryLater(int ms)
{
    if (m_retrying)
        return;
    m_retrying = true;
    QTimer::singleShot(ms, this, [this] {
        m_retrying = false;
        saveInBackground();
    });
}

bool SettingsStore::collect()
{
    if (!m_running || !m_running->ticket->done())
        return false;
    const std::unique_ptr<Running> ran = std::move(m_running);
    const IniSave::Result r = ran->ticket->result();
    if (r.ok) {
        m_saved = r.values;
        m_savedBytes = r.bytes;
        // Entries another instance changed meanwhile are as the file has them now, unless this
        // store changed them since its save began (that change goes into the next save).
        const auto unchangedSince = [this, &ran](const QString &key) {
            const auto was = ran->before.constFind(key);
            return was == ran->before.cend() ? !contains(key) : value(key) == was.value();
        };
        for (auto it = r.values.cbegin(); it != r.values.cend(); ++it)
            if (!ran->set.contains(it.key()) && unchangedSince(it.key()) &&
                (!contains(it.key()) || value(it.key()) != it.value()))
                setValue(it.key(), it.value());
        // And those it removed (remove() takes a key's subkeys too: only one without any goes).
        for (const QString &key : allKeys()) {
            if (r.values.contains(key) || ran->set.contains(key) || !ran->before.contains(key) || !unchangedSince(key))
                continue;
            const QString group = key + QLatin1Char('/');
            const auto after = r.values.lowerBound(group);
            if (after == r.values.cend() || !after.key().startsWith(group))
                remove(key);
        }
    }
    if (m_onSaved)
        m_onSaved(r);
    if (!r.ok)
        retryLater(r.busy ? kBusyRetryMs : kFailedRetryMs);
    else
        saveInBackground(); // what changed while it ran
    return true;
}

bool SettingsStore::waitSaved(int ms)
{
    QElapsedTimer waited;
    waited.start();
    bool failed = false;
    for (;;) {
        if (m_running) {
            const int left = ms < 0 ? -1 : int(qMax<qint64>(0, ms - waited.elapsed()));
            if (!m_running->ticket->wait(left))
                return false;
            const bool ok = m_running->ticket->result().ok;
            collect();
            failed = failed || !ok;
            continue;
        }
        if (failed)
            return unsavedKeys().isEmpty();
        QVariantMap set;
        QStringList removed;
        changes(set, removed);
        if (m_file.isEmpty() || (set.isEmpty() && removed.isEmpty()))
            return true;
        start(set, removed);
    }
}

IniSave::Result SettingsStore::save()
{
    // The save under way first: the next one starts from its outcome.
    if (m_running) {
        m_running->ticket->wait(-1);
        collect();
        if (m_running) { // started again by collect: what changed while it ran
            m_running->ticket->wait(-1);
            const IniSave::Result r = m_running->ticket->result();
            collect();
            if (!r.ok)
                return r;
        }
    }
    IniSave::Result r;
    QVariantMap set;
    QStringList removed;
    changes(set, removed);
    if (m_file.isEmpty() || (set.isEmpty() && removed.isEmpty())) {
        r.ok = true;
        r.values = m_saved;
        r.bytes = m_savedBytes;
        return r;
    }
    start(set, removed);
    m_running->ticket->wait(-1);
    r = m_running->ticket->result();
    collect();
    // A success starts no other save here: nothing changed while this thread waited.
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
