#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QVector>

#include <functional>
#include <memory>

class RegisterCell;

// Gathers the change signals of register cells, emitted in whatever thread stored an answer,
// into one queued call on this object's thread: a burst of answers wakes the receivers once,
// and a cell that changed several times before that call is reported once. Receivers then read
// the cells' current state, so nothing they show is lost by the merging. A change made in this
// object's own thread is passed on at once.
// Lives in its receivers' thread (GUI); the cells' signals arrive in the node and transfer threads.
class RegisterChangeBatch : public QObject
{
    Q_OBJECT
public:
    // What wakes a watcher: every stored state (edits and read states included), or only a
    // change of the drive value's state or first word. A receiver that shows nothing else
    // follows the drive value: a poll that brings the same answer wakes nothing. A register
    // with several words is always followed on every change.
    enum class Follow { EveryChange, DriveValue };

    // Milliseconds on a steady clock; called in the storing threads.
    using Clock = qint64 (*)();
    static qint64 steadyMs();

    explicit RegisterChangeBatch(QObject *parent = nullptr, Clock clock = &steadyMs);
    ~RegisterChangeBatch() override;

    // After the cell changed, calls onChange(cell) in this object's thread, until the receiver
    // or the cell is destroyed or the receiver is unwatched. A cell destroyed with a change
    // still queued is never handed on. A cell any of whose watchers follows every change is
    // followed on every change for all of them.
    void watch(RegisterCell *cell, QObject *receiver, std::function<void(RegisterCell *)> onChange,
               Follow follow = Follow::EveryChange);
    void unwatch(QObject *receiver);

    // While held (nothing shows the receivers), a change is only noted: it wakes nothing and
    // calls no one. Release hands on at once, in this thread, every cell that changed
    // meanwhile, once each; during those calls changeAgeMs() says how long ago the cell last
    // changed.
    void setHeld(bool held);
    bool isHeld() const;
    // During an onChange call: milliseconds since the cell's last change noted while held; 0
    // for a change handed on as it came.
    qint64 changeAgeMs() const { return m_changeAgeMs; }

    // How many merged calls from other threads were delivered: each woke this thread once.
    int deliveries() const { return m_deliveries; }

signals:
    // After one merged call's (or one same-thread change's) onChange calls.
    void signal_delivered();

private:
    Q_INVOKABLE void deliver();
    void callWatchers(const QSet<RegisterCell *> &cells);
    // Hooks the cell's change signal that `driveOnly` names; the call queues the cell.
    QMetaObject::Connection hookChanges(RegisterCell *cell, bool driveOnly);
    // Forgets a cell and its watchers (unhooked from the cell unless it is going anyway).
    void forgetCell(const RegisterCell *cell, bool disconnect);
    // Forgets the cells destroyed in other threads since the last look.
    void forgetGoneCells();

    struct Shared;
    struct Watcher
    {
        QObject *receiver;
        std::function<void(RegisterCell *)> onChange;
    };
    // One cell's watchers and its two hooks: changed and destroyed.
    struct Watched
    {
        QVector<Watcher> watchers;
        QMetaObject::Connection changed;
        QMetaObject::Connection destroyed;
        // Hooked to the drive value's changes only.
        bool driveOnly = false;
    };
    // One receiver's destroyed hook and the cells it watches.
    struct Receiver
    {
        QMetaObject::Connection destroyed;
        QSet<const RegisterCell *> cells;
    };
    std::shared_ptr<Shared> m_shared;
    QHash<const RegisterCell *, Watched> m_cells;
    QHash<QObject *, Receiver> m_receivers;
    int m_deliveries = 0;
    qint64 m_changeAgeMs = 0;
};
