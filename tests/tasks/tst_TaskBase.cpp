// The task base: per-axis entries, queues under a busy lock, state announcements.
#include "devicelib/registers/ServoModel.h"
#include "tasks/core/BaseTaskObj.h"
#include "tasks/core/TaskManager.h"
#include "tasks/core/TaskRegistry.h"
#include "tasks/core/TaskThread.h"
#include "tests/support/SimDriveDatabase.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A task whose steps do nothing, so the tests on it see only the entries, queues and states that
// the base class keeps. It needs its own meta-object because make() finds it with qobject_cast.
class QueueTask : public PlainTaskObj
{
    Q_OBJECT
public:
    explicit QueueTask(const TaskContext &c) : PlainTaskObj(c, Task_Jog, 500) {}
    bool taskStartTask(int) override { return true; }
    bool taskStopTask(int) override { return true; }
    bool taskRunTask(int, int) override { return false; }

    // Gives a test the base's own mutex, so that another thread can hold it while the queue calls
    // are tried.
    std::mutex &queueMutexForTest() { return queueMutex(); }
};

// Steps told the time they stand for; says how many steps ahead are quiet.
class QuietTask : public PlainTaskObj
{
    Q_OBJECT
public:
    explicit QuietTask(const TaskContext &c) : PlainTaskObj(c, Task_Jog, 20) {}
    bool taskStartTask(int) override { return true; }
    bool taskStopTask(int) override { return true; }
    // Runs in the task's thread and notes the time each step was told. The lock is needed because
    // told() reads the same list from the test's thread.
    bool taskRunTask(int, int periodMs) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_told.push_back(periodMs);
        return false;
    }
    // Counts the questions as well as answering them. A rise in m_asked tells the test that the
    // thread has finished a step and is about to sleep on the answer.
    int quietStepsAhead() override
    {
        ++m_asked;
        return m_quiet.load();
    }
    // A deep copy: the list goes on growing in the task's thread.
    std::vector<int> told()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_told;
    }
    std::atomic_int m_quiet{0};
    std::atomic_int m_asked{0};

private:
    std::mutex m_lock;
    std::vector<int> m_told;
};

} // namespace

class tst_TaskBase : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void entriesForDeviceAndEachAxis_data();
    void entriesForDeviceAndEachAxis();
    void commandsComeOutInOrder();
    void emptyQueueGivesEmptyMessage();
    void busyLockAnswersUnknownAndLosesNothing();
    void stateAnnouncedOnChangeAndZeroAlways();
    void stateMirrorAndReceiverSeesNewState();
    void axisOutsideTheDeviceGetsFreshEntry();
    void startWithoutManagerIsRefused();
    void quietStepsSleptThroughAndNudged();

private:
    // Declared before the manager, so that the manager, which was given a raw pointer to the
    // model, is destroyed first.
    std::unique_ptr<ServoModel> model;
    TaskRegistry registry;
    std::unique_ptr<TaskManager> manager;
    // Borrowed from the manager, which owns the task. It is null until make() has run and again
    // after cleanup().
    QueueTask *task = nullptr;
    void make(int axes);
};

void tst_TaskBase::init()
{
    registry = TaskRegistry();
    registry.add(Task_Jog, [](const TaskContext &c) { return new QueueTask(c); });
}

void tst_TaskBase::cleanup()
{
    // The manager goes before the model it points to, and the borrowed task pointer is cleared
    // once its owner is gone.
    manager.reset();
    model.reset();
    task = nullptr;
}

void tst_TaskBase::make(int axes)
{
    const S_DatabaseEntry entry = SimDriveDatabase::sampleEntry(1, 3, 0xB001);
    QVERIFY(entry.header.valid);
    model.reset(new ServoModel(axes, entry));
    TaskDeviceParts parts;
    parts.servoModel = model.get();
    // Built with a null link: these tests work on queues and states only and start nothing through
    // the manager. The 3 is the device index that deviceIndex() must give back.
    manager.reset(new TaskManager(3, nullptr, parts, registry));
    // The cast gives null unless the registry's factory from init() made this task.
    task = qobject_cast<QueueTask *>(manager->getTask(Task_Jog));
    QVERIFY(task);
}

void tst_TaskBase::entriesForDeviceAndEachAxis_data()
{
    QTest::addColumn<int>("axes");
    QTest::newRow("1 axis") << 1;
    QTest::newRow("2 axes") << 2;
    QTest::newRow("4 axes") << 4;
}

void tst_TaskBase::entriesForDeviceAndEachAxis()
{
    QFETCH(int, axes);
    make(axes);
    QCOMPARE(task->axisCount(), axes);
    QCOMPARE(task->deviceIndex(), 3);
    QCOMPARE(task->taskId(), int(Task_Jog));
    QCOMPARE(task->period(), 500);
    // The loop begins at -1, the entry of the device itself. With 2 axes it checks -1, 0 and 1,
    // three entries in all.
    for (int axis = -1; axis < axes; ++axis) {
        QCOMPARE(task->getState(axis), 0);
        QVERIFY(task->takeResults(axis).isEmpty());
        QVERIFY(task->takeCommand(axis).isEmpty());
    }
}

void tst_TaskBase::commandsComeOutInOrder()
{
    make(2);
    task->pushCommand(1, 1, 10);
    task->pushCommand(1, 2, QStringLiteral("x"));
    task->pushCommand(1, 3);
    task->pushCommand(0, 9, 90);
    // Takes the oldest command alone. Types 2 and 3 stay queued, and takeAllCommands() then
    // returns both in order and leaves the queue empty.
    S_TaskMsg m = task->takeCommand(1);
    QCOMPARE(m.type, 1);
    QCOMPARE(m.value.toInt(), 10);
    const QList<S_TaskMsg> rest = task->takeAllCommands(1);
    QCOMPARE(rest.size(), 2);
    QCOMPARE(rest.at(0).value.toString(), QStringLiteral("x"));
    QCOMPARE(rest.at(1).type, 3);
    // A command pushed without a value carries an invalid QVariant, so a receiver can tell "no
    // value" from zero.
    QVERIFY(!rest.at(1).value.isValid());
    QVERIFY(task->takeCommand(1).isEmpty());

    // The other axis kept its own queue; clearing empties it.
    task->clearCommands(0);
    QVERIFY(task->takeCommand(0).isEmpty());

    // Results have a queue of their own beside the commands, and the device entry -1 has one like
    // any axis.
    task->pushResult(-1, 4, 1.5);
    task->pushResult(-1, 5, 2.5);
    const QList<S_TaskMsg> results = task->takeResults(-1);
    QCOMPARE(results.size(), 2);
    QCOMPARE(results.at(0).type, 4);
    QCOMPARE(results.at(1).value.toDouble(), 2.5);
    QVERIFY(task->takeResults(-1).isEmpty());
}

void tst_TaskBase::emptyQueueGivesEmptyMessage()
{
    make(1);
    const S_TaskMsg m = task->takeCommand(0);
    // An empty queue is told by type -1, so a caller must test for that before using the value.
    QCOMPARE(m.type, -1);
    QVERIFY(!m.value.isValid());
    QVERIFY(task->takeAllCommands(0).isEmpty());
}

void tst_TaskBase::busyLockAnswersUnknownAndLosesNothing()
{
    make(2);
    task->pushResult(0, 1, 11);
    task->pushResult(0, 2, 22);
    task->pushCommand(0, 7, 70);
    task->setState(0, 5);

    // The lock is held until the checks are done, however slowly this thread goes, and the
    // holder is joined on every way out.
    std::atomic_bool holding{false};
    std::atomic_bool release{false};
    // The flag is raised after the lock is taken, so once the wait loop below ends, the mutex is
    // surely held by the other thread.
    std::thread holder([&] {
        std::lock_guard<std::mutex> lock(task->queueMutexForTest());
        holding = true;
        while (!release)
            QThread::msleep(1);
    });
    // A failed check returns early, and destroying a std::thread that is still joinable ends the
    // program. The joinable() test keeps the guard from joining a second time after the normal
    // join below.
    const auto releaseHolder = qScopeGuard([&] {
        release = true;
        if (holder.joinable())
            holder.join();
    });
    while (!holding)
        QThread::yieldCurrentThread();
    // The stored state is 5, but a busy lock gives -1 at once instead of waiting. A caller must
    // read -1 as "not known now", not as a state.
    QCOMPARE(task->getState(0), -1);
    QVERIFY(task->takeResults(0).isEmpty());
    QVERIFY(task->takeCommand(0).isEmpty());
    QVERIFY(task->takeAllCommands(0).isEmpty());
    task->clearCommands(0); // skipped, not waited for
    release = true;
    holder.join();

    // With the lock free again, the state 5, both results and command 7 are all still there. The
    // command also proves that the skipped clear removed nothing.
    QCOMPARE(task->getState(0), 5);
    const QList<S_TaskMsg> results = task->takeResults(0);
    QCOMPARE(results.size(), 2);
    QCOMPARE(results.at(1).value.toInt(), 22);
    QCOMPARE(task->takeCommand(0).type, 7);
}

void tst_TaskBase::stateAnnouncedOnChangeAndZeroAlways()
{
    make(2);
    QSignalSpy spy(task, &BaseTaskObj::signal_stateChanged);
    task->setState(1, 5);
    task->setState(1, 5);
    // The repeated 5 is not announced. Each of the three zeros that follow is, the repeated one
    // included, which makes 1 + 3 = 4 signals.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0), (QList<QVariant>{1, int(Task_Jog), 5}));
    task->setState(1, 0);
    task->setState(1, 0);
    task->setState(-1, 0);
    QCOMPARE(spy.count(), 4);
    QCOMPARE(spy.at(3), (QList<QVariant>{-1, int(Task_Jog), 0}));
    QCOMPARE(task->getState(1), 0);
}

void tst_TaskBase::stateMirrorAndReceiverSeesNewState()
{
    make(1);
    int mirror = -7;
    int seen = -7;
    // The receiver runs inside setState() and reads the state back. The new state must be stored
    // and the lock released before the signal goes out, or getState() would give the old value or
    // -1.
    connect(task, &BaseTaskObj::signal_stateChanged, this, [&](int axis, int, int) { seen = task->getState(axis); });
    task->setState(0, 3, &mirror);
    QCOMPARE(mirror, 3);
    QCOMPARE(seen, 3);
}

void tst_TaskBase::axisOutsideTheDeviceGetsFreshEntry()
{
    make(1);
    // Axis 5 does not exist on a one-axis device, yet it gets an entry that starts at 0 and then
    // keeps its state and queue like the others.
    QCOMPARE(task->getState(5), 0);
    task->pushCommand(5, 1, 1);
    task->setState(5, 2);
    QCOMPARE(task->getState(5), 2);
    QCOMPARE(task->takeCommand(5).type, 1);
    // The device's own axes are untouched.
    QCOMPARE(task->getState(0), 0);
}

void tst_TaskBase::startWithoutManagerIsRefused()
{
    QueueTask lone(TaskContext{});
    QCOMPARE(lone.axisCount(), 0);
    QCOMPARE(lone.getState(-1), 0);
    // startTask() and stopTask() answer with a text, and an empty one means success. A task with
    // no manager must therefore return some text.
    QVERIFY(!lone.startTask(0).isEmpty());
    QVERIFY(!lone.stopTask(0).isEmpty());
}

// The thread sleeps through the steps its task calls quiet, in one wait, and tells the step
// after them the time they stood for (the record counts them as steps); work added meanwhile
// (signal_workAhead) brings the next step to the next period's end; a stop ends the long sleep.
void tst_TaskBase::quietStepsSleptThroughAndNudged()
{
    QuietTask task{TaskContext{}};
    // Two quiet steps and the one after them make three periods of 20 ms, so one wait stands for
    // 60 ms.
    task.m_quiet = 2;
    TaskThread thread;
    thread.setTask(-1, &task);
    thread.launch();
    QTRY_VERIFY(task.told().size() >= 4);
    const std::vector<int> told = task.told();
    // The first step comes before any answer about quiet steps, so it is told the plain period.
    QCOMPARE(told.front(), 20);
    for (size_t i = 1; i < told.size(); ++i)
        QCOMPARE(told.at(i), 60);
    // The record counts 1 for the first step and 3 for each later wait: 1, 4, 7 and so on, which
    // always leaves 1 when divided by 3.
    QTRY_COMPARE(thread.getState().steps % 3, 1);

    // Quiet for longer than any wait here: only the nudge brings a step.
    task.m_quiet = 1000000;
    const int asked = task.m_asked.load();
    // Waits until the thread has asked again and so has met the large number. The step count is
    // read after that, when no further step is due by itself.
    QTRY_VERIFY(task.m_asked.load() > asked);
    const size_t steps = task.told().size();
    const int askedBeforeSleep = task.m_asked.load();
    emit task.signal_workAhead();
    QTRY_COMPARE(task.told().size(), steps + 1);
    // The full sleep would be 20,000,000 ms. A smaller multiple of 20 shows that the nudge cut it
    // short at a period's end and that the step was told only the time really passed.
    QVERIFY(task.told().back() < 1000000 * 20);
    QCOMPARE(task.told().back() % 20, 0);

    // Asleep through quiet steps again: a stop ends the sleep.
    QTRY_COMPARE(task.m_asked.load(), askedBeforeSleep + 1);
    // The 30 s limit is far below the length of the quiet sleep, so a stop that waited for the
    // sleep to end would fail here. The stop must not add a step either.
    QVERIFY(thread.stopAndWait(QDeadlineTimer(30000)));
    QCOMPARE(task.told().size(), steps + 1);
}

QTEST_GUILESS_MAIN(tst_TaskBase)
#include "tst_TaskBase.moc"
