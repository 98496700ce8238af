#pragma once

// The scenes of the launcher whose texts carry colours of their own, brought about as a user
// does on drive 0 of a launched application: 参数编辑 after 读取全部轴 (its progress dialog shown
// until the transfer ended), the scope recording with its cursors on, 试运行, and an axis in
// RUN on the status bar. Shared by the theme tests and the screenshot program. GUI thread.

#include "device/catalogue/FuncCatalogue.h"
#include "device/docking/CDockWidgetCell.h"
#include "device/functions/FuncManager.h"
#include "functions/jog/trial/JogAxisFunc.h"
#include "functions/jog/trial/JogPanelFuncs.h"
#include "functions/jog/trial/TrailRunFunc.h"
#include "functions/parameters/table/ParamTableFunc.h"
#include "oscilloscope/model/OscilloscopeModel.h"
#include "oscilloscope/model/SampleRing.h"
#include "oscilloscope/trace/TraceChannelKey.h"
#include "oscilloscope/windows/TraceContiFunc.h"
#include "plot/LOscilloscope.h"
#include "plot/LOscilloscopePrivate.h"
#include "tasks/core/TaskManager.h"
#include "tests/launcher/LaunchedDrives.h"
#include "tests/oscilloscope/OscModelRig.h"
#include "tests/support/ScreenHelpers.h"

#include <qtadvanceddocking/DockWidget.h>

#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>

#include <functional>

namespace themedshots {

class Scenes
{
public:
    explicit Scenes(LaunchedDrives &run) : m_run(run) {}

    QMainWindow *window() const { return m_run.app()->mainWindow(); }
    FuncManager *funcs(int device = 0) const { return m_run.plugin()->getFuncManager(device); }
    CDockWidgetCell *cell(int func, int device = 0) const
    {
        return device < 0 ? m_run.plugin()->projectCells().value(func) : funcs(device)->dockCells().value(func);
    }

    // Shows the window in front, opening it on first use as its button does.
    ZKTW::IFunction *show(CDockWidgetCell *c) const
    {
        if (!c)
            return nullptr;
        if (!c->dockWidget() || c->dockWidget()->isClosed() || !c->dockWidget()->isCurrentTab())
            c->action()->trigger();
        QTest::qWait(50);
        return c->function();
    }

    // 读取全部轴 of drive 0's 参数编辑: its progress dialog is shown beside the main window
    // until the transfer ended; `inspect` sees it then. The main window's picture; the
    // dialog's in `dialog`.
    QImage readAllParameters(QImage *dialog, const std::function<void(QDialog *)> &inspect = {})
    {
        auto *table = qobject_cast<ParamTableFunc *>(show(cell(FuncName_UserParam)));
        if (!table || table->readActions().isEmpty())
            return QImage();
        DialogAnswers &answers = *m_run.dialogs;
        answers.onExec = [&](QDialog *d) {
            if (d->objectName() != QLatin1String("ParamDldDelegate"))
                return int(QDialog::Rejected);
            d->move(window()->geometry().center() - d->rect().center());
            d->show();
            if (!QTest::qWaitForWindowExposed(d))
                return int(QDialog::Rejected);
            auto *close = d->findChild<QPushButton *>(QStringLiteral("pushButton_close"));
            screens::waitFor([close] { return close && !close->isHidden(); }, 60000);
            QTest::qWait(100);
            if (dialog)
                *dialog = d->grab().toImage();
            if (inspect)
                inspect(d);
            d->hide();
            return int(QDialog::Accepted);
        };
        table->readActions().first()->trigger();
        answers.onExec = nullptr;
        QTest::qWait(100);
        return window()->grab().toImage();
    }

    TraceContiFunc *scope() const
    {
        CDockWidgetCell *c = cell(FuncName_Trace, -1);
        return c ? qobject_cast<TraceContiFunc *>(c->function()) : nullptr;
    }
    LOscilloscopePrivate *plot() const
    {
        TraceContiFunc *s = scope();
        return s ? qobject_cast<LOscilloscopePrivate *>(s->model()->getOscilloscope()->getWidget()) : nullptr;
    }

    // The scope of the project recording two channels of drive 0 continuously, its cursors on;
    // it goes on recording until stopRecording().
    QImage recordWithCursors()
    {
        show(cell(FuncName_Trace, -1));
        TraceContiFunc *s = scope();
        if (!s)
            return QImage();
        OscilloscopeModel *osc = s->model();
        if (!screens::waitFor([osc] { return osc->hasDeviceSet(); }, 15000))
            return QImage();
        for (quint32 k : {TraceChannelKey::value(0, 0x10), TraceChannelKey::value(1, 0x12)})
            if (oscrig::checkState(*osc, k) != Qt::Checked)
                oscrig::click(*osc, k, true);
        if (!osc->contiAction()->isChecked())
            osc->contiAction()->trigger();
        screens::waitFor([osc] { return osc->getDeviceReceive(0)->valueRings.at(1)->count() > 200; }, 15000);
        // Cursors turned on now stand inside the range shown.
        LOscilloscopePrivate *p = plot();
        if (p && p->toolAction(QStringLiteral("Oscillogram/Cursor"))->isChecked())
            p->toolButton(QStringLiteral("Oscillogram/Cursor"))->click();
        if (p)
            p->toolButton(QStringLiteral("Oscillogram/Cursor"))->click();
        QTest::qWait(600);
        return window()->grab().toImage();
    }

    void stopRecording()
    {
        TraceContiFunc *s = scope();
        if (!s)
            return;
        OscilloscopeModel *osc = s->model();
        if (osc->contiAction()->isChecked())
            osc->contiAction()->trigger();
        screens::waitFor([osc] { return !osc->contiAction()->isChecked(); }, 5000);
    }

    TrailRunFunc *trial() const { return qobject_cast<TrailRunFunc *>(cell(FuncName_Trial)->function()); }

    QImage trialRun()
    {
        show(cell(FuncName_Trial));
        QTest::qWait(200);
        return window()->grab().toImage();
    }

    // The status line of drive 0's axis A.
    QLabel *statusLine() const
    {
        for (QLabel *l : window()->statusBar()->findChildren<QLabel *>(QStringLiteral("lText")))
            if (l->isVisible())
                return l;
        return nullptr;
    }

    // Axis A of drive 0 energised from 试运行's speed panel: the status bar says RUN.
    QImage runningAxis()
    {
        show(cell(FuncName_Trial));
        TrailRunFunc *t = trial();
        if (!t || t->pages().isEmpty())
            return QImage();
        QComboBox *mode = t->pages().first()->comboBox;
        mode->setCurrentIndex(mode->findData(int(TrailRunFunc::Speed)));
        JogAxisFunc *jog = t->speedJog()->axisFuncs().value(0);
        BaseTaskObj *task = m_run.plugin()->getTaskManager(0)->getTask(Task_Jog);
        if (!jog || !task)
            return QImage();
        if (task->getState(0) != 2)
            jog->form()->pushButton_servo_on->click();
        screens::waitFor([this] { return statusLine() && statusLine()->text() == QStringLiteral("电机通电中RUN"); },
                         20000);
        QTest::qWait(200);
        return window()->grab().toImage();
    }

    void servoOff()
    {
        BaseTaskObj *task = m_run.plugin()->getTaskManager(0)->getTask(Task_Jog);
        if (task && task->getState(0) != 0)
            m_run.plugin()->getTaskManager(0)->stopTask(0, Task_Jog);
        screens::waitFor([task] { return !task || task->getState(0) == 0; }, 10000);
    }

private:
    LaunchedDrives &m_run;
};

} // namespace themedshots
