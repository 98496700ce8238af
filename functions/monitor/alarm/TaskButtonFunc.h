#pragma once

#include "device/functions/BaseAxisFunc.h"

#include <QList>

class BaseMutiAxisWidget;
class BaseTaskObj;
class QPushButton;
class QWidget;

// One axis pane of a one-button window: the button sits at the top left, the owning window
// decides what a click does. GUI thread.
class TaskButtonAxisFunc : public BaseAxisFunc
{
    Q_OBJECT
public:
    TaskButtonAxisFunc(uint8_t axis, ZKTW::IFunction *owner, const QString &caption);
    ~TaskButtonAxisFunc() override;

    QPointer<QWidget> widget() override { return m_pane; }
    int axisIndex() const { return axis; }

    QPushButton *pushButton = nullptr;

public slots:
    void applyOption(QString) override {}
    void slot_commuStateChanged(int) override {}
    void slot_appTimeout(int) override {}

private:
    QWidget *m_pane = nullptr;
};

// A window with one pane per axis, each holding a single button that runs a one-shot drive task
// on its axis and reports the outcome in a message box. A theme change restyles the buttons.
// The click runs in the GUI thread, the task's register writes there too unless its task runs
// its start on the task manager's worker.
class TaskButtonFunc : public ZKTW::IFunction
{
    Q_OBJECT
public:
    ~TaskButtonFunc() override;

    QPointer<QWidget> widget() override;
    const QList<TaskButtonAxisFunc *> &axisFuncs() const { return m_axes; }

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int) override {}
    void slot_appTimeout(int) override {}

protected:
    TaskButtonFunc(int deviceIndex, QObject *app);
    // Builds the panes; call from the concrete constructor.
    void build(const QString &caption);
    virtual void run(int axis) = 0;

    // The device's task of that id; null without task manager.
    BaseTaskObj *task(int taskId) const;
    QWidget *dialogParent() const;

private:
    QList<TaskButtonAxisFunc *> m_axes;
    BaseMutiAxisWidget *m_widget = nullptr;
};
