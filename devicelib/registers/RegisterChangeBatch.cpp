#include "devicelib/registers/RegisterChangeBatch.h"

#include "devicelib/registers/RegisterCell.h"

#include <QSet>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <mutex>

qint64 RegisterChangeBatch::steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct RegisterChangeBatch::Shared
{
    std::mutex lock;
    // Null once the batch is going: a change then posts nothing. A call posted before that is
    // removed with the batch's other posted events.
    RegisterChangeBatch *target = nullptr;
    bool posted = false;
    QSet<RegisterCell *> pending;
    // While held: the cells changed since, with the time of each one's last change.
    bool held = false;
    Clock clock = nullptr;
    QHash<RegisterCell *, qint64> heldChanges;
    // Cells destroyed in another thread: the batch forgets them the next time it looks, before
    // a new cell at the same address could be watched.
    QSet<const RegisterCell *> gone;
};

RegisterChangeBatch::RegisterChangeBatch(QObject *parent, Clock clock)
    : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->target = this;
    m_shared->clock = clock ? clock : &steadyMs;
}

RegisterChangeBatch::~RegisterChangeBatch()
{
    {
        std::lock_guard<std::mutex> locker(m_shared->lock);
        m_shared->target = nullptr;
    }
    for (const Watched &w : qAsConst(m_cells)) {
        QObject::disconnect(w.changed);
        QObject::disconnect(w.destroyed);
    }
}

QMetaObject::Connection RegisterChangeBatch::hookChanges(RegisterCell *cell, bool driveOnly)
{
    const std::shared_ptr<Shared> shared = m_shared;
    // Direct: runs in the storing thread and only queues the cell; the receivers run here.
    auto queue = [shared, cell] {
        RegisterChangeBatch *here = nullptr;
        {
            std::lock_guard<std::mutex> locker(shared->lock);
            if (!shared->target)
                return;
            if (shared->held) {
                shared->heldChanges.insert(cell, shared->clock());
                return;
            }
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
    };
    return driveOnly ? connect(cell, &RegisterCell::signal_driveValueChanged, queue)
                     : connect(cell, &RegisterCell::signal_regCellChanged, queue);
}

void RegisterChangeBatch::watch(RegisterCell *cell, QObject *receiver, std::function<void(RegisterCell *)> onChange,
                                Follow follow)
{
    if (!cell || !receiver || !onChange)
        return;
    forgetGoneCells();
    const bool driveOnly = follow == Follow::DriveValue && cell->regDef().NumOfArray <= 1;
    auto it = m_cells.find(cell);
    if (it != m_cells.end() && it->driveOnly && !driveOnly) {
        // Hooked to every change before unhooked from the drive value's: no change falls between.
        const QMetaObject::Connection every = hookChanges(cell, false);
        QObject::disconnect(it->changed);
        it->changed = every;
        it->driveOnly = false;
    }
    if (it == m_cells.end()) {
        it = m_cells.insert(cell, Watched());
        const std::shared_ptr<Shared> shared = m_shared;
        it->driveOnly = driveOnly;
        it->changed = hookChanges(cell, driveOnly);
        // Direct, in the destroying thread: a change still queued goes with the cell.
        it->destroyed = connect(cell, &QObject::destroyed, [shared, cell] {
            RegisterChangeBatch *here = nullptr;
            {
                std::lock_guard<std::mutex> locker(shared->lock);
                shared->pending.remove(cell);
                shared->heldChanges.remove(cell);
                if (!shared->target)
                    return;
                if (shared->target->thread() == QThread::currentThread())
                    here = shared->target;
                else
                    shared->gone.insert(cell);
            }
            if (here)
                here->forgetCell(cell, false);
        });
    }
    it->watchers.append(Watcher{receiver, std::move(onChange)});
    auto r = m_receivers.find(receiver);
    if (r == m_receivers.end()) {
        r = m_receivers.insert(receiver, Receiver());
        r->destroyed = connect(receiver, &QObject::destroyed, this, [this, receiver] { unwatch(receiver); });
    }
    r->cells.insert(cell);
}

void RegisterChangeBatch::unwatch(QObject *receiver)
{
    forgetGoneCells();
    const auto r = m_receivers.find(receiver);
    if (r == m_receivers.end())
        return;
    QObject::disconnect(r->destroyed);
    const QSet<const RegisterCell *> cells = r->cells;
    m_receivers.erase(r);
    for (const RegisterCell *cell : cells) {
        const auto it = m_cells.find(cell);
        if (it == m_cells.end())
            continue;
        QVector<Watcher> &watchers = it->watchers;
        watchers.erase(std::remove_if(watchers.begin(), watchers.end(),
                                      [receiver](const Watcher &w) { return w.receiver == receiver; }),
                       watchers.end());
        if (watchers.isEmpty())
            forgetCell(cell, true);
    }
}

void RegisterChangeBatch::forgetCell(const RegisterCell *cell, bool disconnect)
{
    const auto it = m_cells.find(cell);
    if (it == m_cells.end())
        return;
    if (disconnect) {
        QObject::disconnect(it->changed);
        QObject::disconnect(it->destroyed);
        std::lock_guard<std::mutex> locker(m_shared->lock);
        m_shared->pending.remove(const_cast<RegisterCell *>(cell));
        m_shared->heldChanges.remove(const_cast<RegisterCell *>(cell));
    }
    m_cells.erase(it);
}

void RegisterChangeBatch::forgetGoneCells()
{
    QSet<const RegisterCell *> gone;
    {
        std::lock_guard<std::mutex> locker(m_shared->lock);
        if (m_shared->gone.isEmpty())
            return;
        gone.swap(m_shared->gone);
    }
    for (const RegisterCell *cell : qAsConst(gone))
        forgetCell(cell, false);
}

void RegisterChangeBatch::setHeld(bool held)
{
    QHash<RegisterCell *, qint64> changed;
    {
        std::lock_guard<std::mutex> locker(m_shared->lock);
        if (m_shared->held == held)
            return;
        m_shared->held = held;
        changed.swap(m_shared->heldChanges);
    }
    if (held || changed.isEmpty())
        return;
    // Cells destroyed while held were taken out of the list by their own hook.
    forgetGoneCells();
    const qint64 now = m_shared->clock();
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        // A copy, as in callWatchers; a cell a receiver deleted meanwhile is no longer mapped.
        const QVector<Watcher> watchers = m_cells.value(it.key()).watchers;
        m_changeAgeMs = std::max<qint64>(0, now - it.value());
        for (const Watcher &w : watchers)
            w.onChange(it.key());
    }
    m_changeAgeMs = 0;
    emit signal_delivered();
}

bool RegisterChangeBatch::isHeld() const
{
    std::lock_guard<std::mutex> locker(m_shared->lock);
    return m_shared->held;
}

void RegisterChangeBatch::deliver()
{
    forgetGoneCells();
    QSet<RegisterCell *> cells;
    {
        std::lock_guard<std::mutex> locker(m_shared->lock);
        cells.swap(m_shared->pending);
        m_shared->posted = false;
        // Queued before the batch was held: kept for its release like any change while held.
        if (m_shared->held) {
            const qint64 now = m_shared->clock();
            for (RegisterCell *cell : qAsConst(cells))
                m_shared->heldChanges.insert(cell, now);
            return;
        }
    }
    ++m_deliveries;
    callWatchers(cells);
}

void RegisterChangeBatch::callWatchers(const QSet<RegisterCell *> &cells)
{
    for (RegisterCell *cell : cells) {
        // A copy: a receiver may unwatch, or delete a cell, from its call. A cell deleted by an
        // earlier call is no longer in the map.
        const QVector<Watcher> watchers = m_cells.value(cell).watchers;
        for (const Watcher &w : watchers)
            w.onChange(cell);
    }
    emit signal_delivered();
}
