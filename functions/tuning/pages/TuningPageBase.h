#pragma once

#include "device/functions/BaseAxisFunc.h"
#include "tasks/core/S_TaskMsg.h"

#include <QMessageBox>

class BaseTaskObj;
class CommuNode;
class QLabel;

// What the tuning pages share: their task, the results taken on every tick, and boxes that
// keep the results queued while one of them is open (boxes never stack and answers keep their
// order), the main window as the boxes' parent, the state labels.
//
// Threads: GUI.
class TuningPageBase : public BaseAxisFunc
{
    Q_OBJECT
public:
    TuningPageBase(uint8_t axis, ZKTW::IFunction *owner, int taskId);
    ~TuningPageBase() override;

    BaseTaskObj *task() const { return m_task; }
    QPointer<QWidget> widget() override { return m_widget; }

public slots:
    void slot_commuStateChanged(int commuState) override { Q_UNUSED(commuState) }

protected:
    // The task's results of this axis; none while a box or dialog of the page is open.
    QList<S_TaskMsg> takeResults();
    // Boxes with the main window as parent; results wait while they are open.
    void information(const QString &title, const QString &text);
    void critical(const QString &title, const QString &text);
    // Runs a step that may open a modal dialog; results wait meanwhile. The page may be gone
    // when it returns (a close while the dialog was open): the caller checks a QPointer.
    template <class F> auto guarded(F &&step) -> decltype(step())
    {
        Modal modal(this);
        return step();
    }
    QPointer<CommuNode> commuNode() const;
    // Highlights the label of the state, the others plain.
    void showState(const QMap<int, QLabel *> &labels, int state) const;
    void adaptLabels(const QMap<int, QLabel *> &labels) const;

    // Guarded: the hub's page area may delete it first.
    QPointer<QWidget> m_widget;

private:
    struct Modal
    {
        explicit Modal(TuningPageBase *p) : page(p) { ++page->m_modal; }
        ~Modal()
        {
            if (page)
                --page->m_modal;
        }
        QPointer<TuningPageBase> page;
    };
    QWidget *dialogParent() const;

    BaseTaskObj *m_task = nullptr;
    int m_modal = 0;
};
