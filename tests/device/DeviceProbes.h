/*
 * The probes append the arguments of calls to public lists or raise public counters, and a test
 * compares those members afterwards. ProbeFunction owns a label as its widget and also counts its
 * instances across the process; the project variant inherits all that and adds the project calls.
 * AxisProbe has no widget and counts only the ticks that its time divider reports as due.
 */
#pragma once

// Functions of a family under test: they count what reaches them. GUI thread.

#include "device/functions/BaseAxisFunc.h"
#include "device/functions/IFunction.h"
#include "device/functions/IProjectFunction.h"
#include "device/functions/TimeDivider.h"

#include <QLabel>
#include <QPointer>

class ProbeFunction : public ZKTW::IFunction
{
    Q_OBJECT
public:
    // Both counters are static, so they run on from one test function to the next: created keeps
    // rising, alive drops again in the destructor. Compare with a value taken earlier, or reset
    // them first.
    static inline int created = 0;
    static inline int alive = 0;

    ProbeFunction(int device, QObject *app, E_FuncName id = FuncName_Feedback) : ZKTW::IFunction(device, app), m_id(id)
    {
        ++created;
        ++alive;
        m_widget = new QLabel(QStringLiteral("probe %1").arg(int(id)));
    }
    ~ProbeFunction() override
    {
        --alive;
        // A parent widget may have deleted the label already; the QPointer is null then, and
        // deleting null does nothing.
        delete m_widget.data();
    }
    S_FuncInfo info() override { return g_FuncInfoMap.value(m_id); }
    QPointer<QWidget> widget() override { return m_widget; }
    void applyOption(QString option) override { options << option; }
    void slot_commuStateChanged(int state) override { states << state; }
    void slot_appTimeout(int ms) override
    {
        ++ticks;
        lastMs = ms;
    }

    QStringList options;
    QList<int> states;
    int ticks = 0;
    int lastMs = 0;

private:
    E_FuncName m_id;
    QPointer<QWidget> m_widget;
};

class AxisProbe : public BaseAxisFunc
{
    Q_OBJECT
public:
    AxisProbe(uint8_t axis, ZKTW::IFunction *owner) : BaseAxisFunc(axis, owner, 300) {}
    QPointer<QWidget> widget() override { return nullptr; }
    void applyOption(QString) override {}
    void slot_commuStateChanged(int state) override { states << state; }
    void slot_appTimeout(int ms) override
    {
        if (timeDivider->isDue(ms))
            ++due;
    }
    uint8_t axisNumber() const { return axis; }

    QList<int> states;
    int due = 0;
};

// A project-level function that hears what the device plug-in tells it about the project.
class ProbeProjectFunction : public ProbeFunction, public IProjectFunction
{
    Q_OBJECT
public:
    using ProbeFunction::ProbeFunction;
    QString buildProject() override
    {
        ++builds;
        return QString();
    }
    void clearProject() override { ++clears; }
    void resizeDocks(int axisNum) override { resized << axisNum; }

    int builds = 0;
    int clears = 0;
    QList<int> resized;
};
