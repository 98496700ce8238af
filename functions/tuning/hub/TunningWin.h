#pragma once

#include "device/functions/BaseAxisFunc.h"
#include "functions/tuning/hub/TuningPages.h"

#include <QMap>

class BaseTaskObj;
class QLabel;
class QPushButton;
class QSpinBox;
class QToolButton;
class RegisterCell;
class RegisterForm;

// The tuning hub of one axis: a home page with the Pn103 inertia ratio (its box filled from the
// drive; "手动写入" writes only a read or entered value) and one button per procedure, and the
// procedure pages. "退出所有调谐" stops only the tasks that run on this axis. A button checks and starts its page's task; a page shows
// while its task reports a non-zero state for this axis and leaves on that task's 0. Only one
// axis of a device has a page open at a time.
//
// The application tick reaches the pages through their hub (one queued call per tick for the
// whole function, not one per page).
//
// Threads: GUI; task states and cell changes arrive queued.
class TunningWin : public BaseAxisFunc
{
    Q_OBJECT
public:
    TunningWin(uint8_t axis, ZKTW::IFunction *owner, const TuningPages::Registry &pages,
               const QList<TunningWin *> *siblings);
    ~TunningWin() override;

    QPointer<QWidget> widget() override;
    int currentPage() const { return m_currentPage; }
    void setCurrentPage(int page);
    TaskRegistry::Generation generation() const { return m_generation; }
    // The window of a page; null for the home page and for a placeholder.
    BaseAxisFunc *pageWindow(int page) const { return m_windows.value(page); }
    QWidget *pageWidget(int page) const { return m_pageWidgets.value(page); }
    QToolButton *pageButton(int page) const { return m_buttons.value(page); }
    QLabel *inertiaLabel() const { return m_inertiaLabel; }
    QSpinBox *inertiaBox() const { return m_inertiaBox; }
    QToolButton *inertiaWriteButton() const { return m_inertiaWrite; }
    RegisterForm *inertiaForm() const { return m_inertiaForm; }
    QPushButton *exitAllButton() const { return m_exitAll; }

public slots:
    void applyOption(QString option) override;
    void slot_appTimeout(int ms) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_taskStateChanged(int axis, int task, int state);
    void slot_funcSwitch(bool isChecked);
    void on_pushButton_clicked();

private:
    void buildHome();
    void startPage(int page);
    void showInertia();
    void writeInertia();
    void setTheme(const QString &theme);
    QWidget *dialogParent() const;

    const QList<TunningWin *> *m_siblings;
    TaskRegistry::Generation m_generation = TaskRegistry::FirstGeneration;
    QPointer<QWidget> m_top;
    QWidget *m_home = nullptr;
    int m_currentPage = 0;
    QMap<int, BaseTaskObj *> m_tasks;
    QMap<int, QWidget *> m_pageWidgets;
    QMap<int, QToolButton *> m_buttons;
    QMap<int, BaseAxisFunc *> m_windows;
    RegisterCell *m_inertiaCell = nullptr;
    QLabel *m_inertiaLabel = nullptr;
    QSpinBox *m_inertiaBox = nullptr;
    QToolButton *m_inertiaWrite = nullptr;
    QPushButton *m_exitAll = nullptr;
    RegisterForm *m_inertiaForm = nullptr;
};
