/*
 * Runs saves on a background thread in the order they were queued and hands each outcome back
 * through a shared ticket. forFile finds or makes the writer for a path, submit queues a job and
 * wakes run, and run fills the ticket, wakes its waiters and then calls the job's callback. The
 * queue and each ticket have a mutex of their own, and run holds neither while it saves.
 */
#include "platform/settings/SettingsWriter.h"

#include "platform/files/GuardedFile.h"

#include <QFileInfo>
#include <QMap>

#include <chrono>

bool SettingsWriter::Ticket::wait(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (ms < 0) {
        m_ended.wait(lock, [this] { return m_done; });
        return true;
    }
    return m_ended.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_done; });
}

bool SettingsWriter::Ticket::done() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_done;
}

IniSave::Result SettingsWriter::Ticket::result() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_result;
}

std::shared_ptr<SettingsWriter> SettingsWriter::forFile(const QString &path)
{
    static std::mutex registryMutex;
    // Weak entries leave the callers as the only owners, so a writer ends with its last user; an
    // expired entry stays until the next call for that file replaces it.
    static QMap<QString, std::weak_ptr<SettingsWriter>> registry;
    QString target;
    GuardedFile::saveTarget(path, target);
    if (target.isEmpty())
        target = QFileInfo(path).absoluteFilePath();
    std::lock_guard<std::mutex> lock(registryMutex);
    std::shared_ptr<SettingsWriter> writer = registry.value(target).lock();
    if (!writer) {
        writer.reset(new SettingsWriter());
        registry.insert(target, writer);
    }
    return writer;
}

SettingsWriter::SettingsWriter() : m_thread([this] { run(); })
{
}

SettingsWriter::~SettingsWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex so that the change cannot fall between run's check of the flag and
        // its sleep, where the wake-up would be missed and join would hang.
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

std::shared_ptr<SettingsWriter::Ticket> SettingsWriter::submit(Job job, std::function<void()> ended)
{
    auto ticket = std::make_shared<Ticket>();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back({std::move(job), ticket, std::move(ended)});
    }
    m_wake.notify_one();
    return ticket;
}

void SettingsWriter::run()
{
    for (;;) {
        Queued next;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop) {
                // Nobody waits on these any longer, but a ticket never stays open.
                for (Queued &left : m_jobs) {
                    std::lock_guard<std::mutex> done(left.ticket->m_mutex);
                    left.ticket->m_result.why = left.ticket->m_result.cause =
                        QStringLiteral("%1: the writer ended before the save").arg(left.job.path);
                    left.ticket->m_done = true;
                    left.ticket->m_ended.notify_all();
                }
                // The callbacks of these jobs are dropped without being called.
                m_jobs.clear();
                return;
            }
            next = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        const Job &job = next.job;
        IniSave::Result result = IniSave::save(job.path, job.base, job.set, job.removed, true, LockWaitMs, &m_stop);
        {
            std::lock_guard<std::mutex> lock(next.ticket->m_mutex);
            next.ticket->m_result = std::move(result);
            next.ticket->m_done = true;
        }
        next.ticket->m_ended.notify_all();
        // Called with no lock held and after the ticket is done, so the callback can read the
        // outcome.
        if (next.ended)
            next.ended();
    }
}
