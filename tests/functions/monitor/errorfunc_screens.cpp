// Renders the alarm management window (current alarm with history, dictionary, black box) to
// PNG files for a look by eye, in every theme. Not a test: run it under a display (xvfb-run)
// with the output folder as argument.
#include "device/functions/FuncManager.h"
#include "functions/monitor/alarm/ErrorFuncForm.h"
#include "functions/monitor/alarm/ErrorFuncFunc.h"
#include "tests/functions/monitor/AlarmDatabase.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/support/ScreenHelpers.h"
#include "tests/support/SimAlarms.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

// Exit codes tell the failures apart: 1 when the database or the rig does not start, 2 when the
// alarm function cannot be had, 3 when the alarm code does not show up in time.
int main(int argc, char **argv)
{
    QApplication qapp(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QTemporaryDir dir;
    // The folder must be filled before the rig starts, because the launcher options below point to
    // it. It is declared ahead of the rig, so it is deleted only after the rig is gone.
    if (!alarmdb::writeDatabase(dir.path(), true))
        return 1;
    ParamAppRig r;
    if (!r.start(2, {}, [&](SimLauncher::Options &o) { o.databaseFolder = dir.path(); }))
        return 1;
    SimDrive &d = *r.drive();
    auto alarms = std::make_shared<SimAlarms>();
    d.addBehaviour(alarms, true);
    SimAlarms::defineRegisters(d);
    SimAlarms::raiseAlarm(d, 0, 0x7A0);
    // The newest entry repeats the code 0x7A0 and the time 36610 that the black box block below
    // carries, so the tabs tell one consistent story.
    SimAlarms::setRecord(d, 0, 0, {0x7A0, 36610, 0x5DC, 0x137, 0x1F4, 0x5, 0x1});
    SimAlarms::setRecord(d, 0, 1, {0xA1, 599, 0, 0x136, 0, 0x4, 0});
    SimAlarms::setRecord(d, 0, 2, {0x20, 35999, 0x10, 0x135, 0xFFFFFFFF, 0, 0x3});
    SimAlarms::setRecord(d, 0, 3, {0x900, 0xFFFFFFFF, 0, 0x130, 0, 0, 0});
    SimBlackBoxBlock block;
    block.runMode = 1;
    block.alarmCode = 0x7A0;
    block.timeStamp = 36610;
    // Most fields grow with j so that the samples differ: the last one, j = 9, has overload 89, U
    // current -135 and motor speed 0x900000.
    for (int j = 0; j < 10; ++j) {
        SimBlackBoxSample &s = block.samples[j];
        s.overload = quint16(80 + j);
        s.busVoltage = 311;
        s.driveTemp = 45;
        s.uCurrent = qint16(-15 * j);
        s.motorSpeed = quint32(0x00100000 * j);
        s.torqueCommand = 0x00400000;
        s.inputs = quint32(j);
        s.statusWord = 0x1237;
        s.singleTurn = 123456 + j;
        s.ecatState = 8;
    }
    alarms->setBlock(d, 0, block);

    FuncManager *m = r.plugin()->getFuncManager(0);
    // A missing manager and a function of another type both end up as null here.
    auto *f = m ? qobject_cast<ErrorFuncFunc *>(m->getIFunction(FuncName_Error)) : nullptr;
    if (!f)
        return 2;
    ErrorAxisFunc *pane = f->axisFuncs().first();
    if (!screens::waitFor([&] { return pane->currentCode() == 0x7A0; }, 8000))
        return 3;
    QTest::qWait(2500); // the history arrives with the same slow cycle
    r.dialogs->messages.clear();
    pane->form()->pushButton_readData->click();
    const ErrorFuncForm *form = pane->form();
    // findData gives -1 when the code is not in the list, which would leave the box without a
    // selection.
    form->comboBox_errorChoose->setCurrentIndex(form->comboBox_errorChoose->findData(0x7A0));

    QWidget *w = f->widget();
    w->resize(1500, 640);
    w->show();
    const QStringList tabs{"current", "dictionary", "blackbox"};
    for (const QString theme : {"Normal", "Light", "Dark"}) {
        screens::setTheme(r.app(), theme);
        for (int t = 0; t < 3; ++t) {
            // Every axis pane is switched, since one grab covers the whole window. The index t
            // also picks the file name, so the names in tabs must follow the tab order of the
            // form.
            for (ErrorAxisFunc *p : f->axisFuncs())
                p->form()->tabWidget->setCurrentIndex(t);
            // Runs the event loop so that the new theme and tab are laid out and painted before
            // the grab.
            QTest::qWait(200);
            w->grab().save(out + "/alarm-window-" + tabs.at(t) + "-" + theme + ".png");
        }
    }
    return 0;
}
