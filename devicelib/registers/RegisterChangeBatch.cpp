#include "devicelib/registers/RegisterChangeBatch.h"

#include "devicelib/registers/RegisterCell.h"

#include <QSet>
#include <QThread>

#include <algorithm>
#include <mutex>

struct RegisterChangeBatch::Shared
{
    std::mutex lock;
    // Null once the batch is going: a change then posts nothing. A call posted before that is
    // removed with the batch's other posted events.
    RegisterChangeBatch *target = nullptr;
    bool posted = false;
    QSet<RegisterCell *> pending;
};

RegisterChangeBatch::RegisterChangeBatch(QObject *parent) : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->target = this;
}

RegisterChangeBatch::~RegisterChangeBatch()
{
    {
        std::lock_guard<std::mutex> locker(m_shared->lock);
        m_shared->target = nullptr;
    }
    for (const QVector<Watcher> &watchers : qAsConst(m_watchers))
        for (const Watcher &w : watchers)
            QObject::disconnect(w.connection);
}

void RegisterChangeBatch::watch(RegisterCell *cell, QObject *receiver, std::function<void(RegisterCell *)> onChange)
{
    if (!cell || !receiver || !onChange)
        return;
    const std::shared_ptr<Shared> shared = m_shared;
    // Direct: runs in the storing thread and only queues the cell; the receivers run here.
    const QMetaObject::Connection connection =
        connect(cell, &RegisterCell::signal_regCellChanged, [shared, cell](int) {
            RegisterChangeBatch *here = nullptr;
            {
                std::lock_guard<std::mutex> locker(shared->lock);
                if (!shared->target)
                    return;
                // A change made in the receivers' own thread (an edit) is shown at once, as
                // a direct call would; the batch only goes in this thread.
                if (shared->target->thread() == QThread::currentThread()) {
                    here = shared->target;
                } else {
                    shared->pending.insert(cell);
                    if (!shared->posted) {
                        shared->posted = true;
                        QMetaObject::invokeMethod(shared->target, "deliver", Qt::QueuedConnection);
                    }
                }
            }
            if (here)
                here->callWatchers({cell});
        });
    const bool first = std::none_of(m_watchers.cbegin(), m_watchers.cend(), [receiver](const QVector<Watcher> &ws) {
        return std::any_of(ws.cbegin(), ws.cend(), [receiver](const Watcher &w) { return w.receiver == receiver; });
    });
    m_watchers[cell].append(Watcher{receiver, std::move(onChange), connection});
    if (first)
        connect(receiver, &QObject::destroyed, this, [this, receiver] { unwatch(receiver); });
}

void RegisterChangeBatch::unwatch(QObject *receiver)
{
    for (auto it = m_watchers.begin(); it != m_watchers.end();) {
        QVector<Watcher> &watchers = it.value();
        for (int i = watchers.size() - 1; i >= 0; --i) {
            if (watchers.at(i).receiver != receiver)
                continue;
            QObject::disconnect(watchers.at(i).connection);
            watchers.remove(i);
        }
        it = watchers.isEmpty() ? m_watchers.erase(it) : std::next(it);
    }
}

void RegisterChangeBatch::deliver()
{
    QSet<RegisterCell *> cells;
    {
        std::lock_guard<std::mutex> locker(m_shared->lock);
        cells.swap(m_shared->pending);
        m_shared->posted = false;
    }
    ++m_deliveries;
    callWatchers(cells);
}

void RegisterChangeBatch::callWatchers(const QSet<RegisterCell *> &cells)
{
    for (RegisterCell *cell : cells) {
        // A copy: a receiver may unwatch from its call.
        const QVector<Watcher> watchers = m_watchers.value(cell);
        for (const Watcher &w : watchers)
            w.onChange(cell);
    }
    emit signal_delivered();
}
