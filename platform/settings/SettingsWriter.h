#pragma once

#include "platform/settings/IniSave.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Writes settings files away from the thread that changes them: one thread per file (the file
// the links at its name end at), shared by every store of this process on that file, so that
// the saves of one file follow one another, and a save waiting for another process's lock or
// for the disk holds no window. A job is one IniSave::save onto the file as it is then; its
// outcome goes into the job's ticket. Made and used from any thread; the jobs run on the
// writer's own thread, which ends with the writer (a job under way gives up its lock wait).
class SettingsWriter
{
public:
    struct Job
    {
        QString path;
        QByteArray base;
        QVariantMap set;
        QStringList removed;
    };

    // One job's outcome. Any thread.
    class Ticket
    {
    public:
        // Waits up to `ms` (negative: without bound) for the outcome; true once it is there.
        bool wait(int ms);
        bool done() const;
        IniSave::Result result() const;

    private:
        friend class SettingsWriter;
        mutable std::mutex m_mutex;
        std::condition_variable m_ended;
        bool m_done = false;
        IniSave::Result m_result;
    };

    // How long one job waits for another process's lock before it fails as busy.
    static constexpr int LockWaitMs = 10000;

    // The writer of the file at `path`: the one of this process when there is one.
    static std::shared_ptr<SettingsWriter> forFile(const QString &path);
    ~SettingsWriter();
    SettingsWriter(const SettingsWriter &) = delete;
    SettingsWriter &operator=(const SettingsWriter &) = delete;

    // Queues `job` behind the others; `ended` runs on the writer's thread once the outcome is in
    // the ticket.
    std::shared_ptr<Ticket> submit(Job job, std::function<void()> ended);

private:
    SettingsWriter();
    void run();

    struct Queued
    {
        Job job;
        std::shared_ptr<Ticket> ticket;
        std::function<void()> ended;
    };
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Queued> m_jobs;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
