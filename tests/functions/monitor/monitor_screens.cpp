// Renders the diagnostic windows to PNG files for a look by eye. Not a test: run it under a
// display (xvfb-run) with the output folder as argument.
#include "app/api/IOptionManager.h"
#include "app/api/Theme.h"
#include "tests/support/ScreenHelpers.h"
#include "app/core/ZKApplication.h"
#include "device/docking/CDockWidgetCell.h"
#include "device/functions/FuncManager.h"
#include "device/model/DeviceModel.h"
#include "device/model/PnPrmUserModel.h"
#include "device/project/DeviceApplication.h"
#include "devicelib/nodes/CommuNode.h"
#include "functions/monitor/address/VirAddrTool.h"
#include "functions/monitor/console/CommuFunc.h"
#include "functions/monitor/console/CommuWin.h"
#include "functions/monitor/info/DeviceInfoFunc.h"
#include "functions/monitor/table/MonitorTableFunc.h"
#include "tests/functions/monitor/DiagDatabase.h"
#include "tests/launcher/SimLauncher.h"
#include "tests/support/AppRig.h"
#include "tests/support/DialogAnswers.h"
#include "widgets/FilterWidget.h"

#include <QAction>
#include <QApplication>
#include <QToolButton>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <qtadvanceddocking/DockWidget.h>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using screens::setTheme;

// Walks from the widget itself up through its parents and opens every dock on the way, then saves
// one image per theme as path-Normal.png and path-Dark.png. Callers set the size and content
// first, as nothing here changes them.
void shoot(ZKTW::ZKApplication *app, QWidget *w, const QString &path)
{
    // The dock holding the window is brought to the front, so its children are laid out.
    for (QWidget *p = w; p; p = p->parentWidget())
        if (auto *dock = qobject_cast<ads::CDockWidget *>(p)) {
            // A closed dock has to be opened before it can become the current tab of its area.
            dock->toggleView(true);
            dock->setAsCurrentTab();
            dock->raise();
        }
    // One wait serves both themes: it lets the events from showing and resizing be handled before
    // the first grab.
    QTest::qWait(300);
    for (const QString theme : {"Normal", "Dark"}) {
        setTheme(app, theme);
        w->grab().save(path + "-" + theme + ".png");
    }
    // The loop ends in Dark, so the theme is put back for the steps that callers do between shots.
    setTheme(app, "Normal");
}

} // namespace

// Prepares the drive, connects it, then brings up one window after another, fills it and passes it
// to shoot. It returns 1 when the database cannot be written and 2 when the device has no function
// manager.
int main(int argc, char *argv[])
{
    QApplication qapp(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    QTemporaryDir dir;
    if (!diag::writeDatabase(dir.path()))
        return 1;
    // Declared before the rig, so it is still alive while the rig is being destroyed.
    DialogAnswers dialogs;
    SimLauncher::Options o;
    o.axes = 2;
    // The drive stays unplugged until plug(0) below, so all register values are in place before
    // the application first connects to it.
    o.plugAtStart = false;
    o.databaseFolder = dir.path();
    SimLauncher launcher(o);
    AppRig::Options rigOptions;
    // The launcher is captured by reference and must outlive the rig, which the order of
    // declaration ensures. The settings are written in this hook so that they are there before the
    // application initialises.
    rigOptions.beforeInit = [&launcher](ZKTW::ZKApplication *a) {
        a->settings()->setValue("App/Qss", "Normal");
        a->settings()->setValue("ZKOption/UserLevel", 4);
        launcher.install(a);
    };
    AppRig rig(rigOptions);
    ZKTW::ZKApplication *app = rig.app();
    auto *plugin = qobject_cast<DeviceApplication *>(app->deviceManager());
    app->mainWindow()->resize(1400, 900);

    SimDrive &d = *launcher.drives().first();
    d.setValue(0, RegArea_Pn, 0x103, 500);
    d.setValue(0, RegArea_Pn, 0xE12, 750);
    diag::setText(d, 0, RegArea_Info, 0x800, "ZK-EB0400A");
    // Both axes get the same values except for the motor text and the serial text, which ends in
    // the axis number: M2026-0 and M2026-1.
    for (int axis = 0; axis < 2; ++axis) {
        diag::setText(d, axis, RegArea_Info, 0x811, axis == 0 ? "MTR-0400" : "");
        diag::setText(d, axis, RegArea_Info, 0x81C, "M2026-" + QByteArray::number(axis));
        diag::setText(d, axis, RegArea_Info, 0x825, "ENC23-ABS");
        d.setValue(axis, RegArea_Info, 0x00D, 0x0117);
        d.setValue(axis, RegArea_Pn, 0xF02, 400);
        d.setValue(axis, RegArea_Pn, 0xF05, 0x1E);
        d.setValue(axis, RegArea_Pn, 0xF07, 127);
        d.setValue(axis, RegArea_Pn, 0xF09, 28);
    }
    launcher.plug(0);
    QElapsedTimer t;
    t.start();
    // The node pointer is tested on each pass because it can be null until the device is found.
    // The wait gives up after 15 seconds, and the null check on the function manager then decides
    // whether to go on.
    while (!(plugin->getCommuNode(0) && plugin->getCommuNode(0)->getCommuState() == CommuState_Online) &&
           t.elapsed() < 15000)
        QTest::qWait(50);
    FuncManager *fm = plugin->getFuncManager(0);
    if (!fm)
        return 2;

    // Console: both register groups, a read, an error entry among black ones, the task grid.
    fm->dockCells().value(FuncName_Commu)->action()->trigger();
    auto *console = qobject_cast<CommuFunc *>(fm->getIFunction(FuncName_Commu));
    CommuWin *w = console->form();
    w->checkBox_wrEnable->setChecked(true);
    // The error filter is off at first so that the successful read is logged next to the failed
    // write.
    w->checkBox_onlyError->setChecked(false);
    w->checkBox_watchFrame->setChecked(false);
    w->lineEdit_read_paraIndex->setText("103");
    w->pushButton_read_sent->click();
    // The exception is set on 0x104 only, so the read of 0x103 above can succeed while the write
    // that follows is refused with code 8.
    d.setException(RegArea_Pn, 0x104, 8);
    w->lineEdit_write_paraIndex->setText("104");
    w->lineEdit_write_value->setText("1");
    w->pushButton_write_sent->click();
    // Leaves time for the replies to both requests to arrive before the error filter is switched
    // on.
    QTest::qWait(2300);
    w->checkBox_onlyError->setChecked(true);
    // Scroll the log to the error entry.
    QPlainTextEdit *log = w->plainTextEdit_receive;
    // The backward search starts at the cursor, so the cursor goes to the end first and the last
    // matching entry is found. Without a match the cursor stays at the end and the log shows its
    // tail.
    log->moveCursor(QTextCursor::End);
    log->find(QStringLiteral("Write|"), QTextDocument::FindBackward);
    log->ensureCursorVisible();
    console->widget()->resize(1300, 800);
    shoot(app, console->widget(), out + "/console");

    // Monitor table: three rows ticked, then a filter.
    fm->dockCells().value(FuncName_Watch)->action()->trigger();
    auto *table = qobject_cast<MonitorTableFunc *>(fm->getIFunction(FuncName_Watch));
    PnPrmUserModel *view = plugin->getDeviceModel(0)->monitorUserModel;
    // Row 2 is skipped so that the image shows an unticked row between ticked ones.
    for (int row : {0, 1, 3})
        view->setData(view->index(row, 1), Qt::Checked, Qt::CheckStateRole);
    table->widget()->resize(1100, 600);
    // Gives the ticked rows time to be polled before the image is taken.
    QTest::qWait(1500);
    shoot(app, table->widget(), out + "/monitor-ticked");
    // The rows stay ticked from the step before, so this image shows the filter together with the
    // ticks.
    table->window()->searchField->setText(QStringLiteral("速度"));
    QTest::qWait(1200);
    shoot(app, table->widget(), out + "/monitor-filtered");

    // Drive information of the two-axis drive, axis B without a motor.
    fm->dockCells().value(FuncName_DeviceInfo)->action()->trigger();
    auto *info = qobject_cast<DeviceInfoFunc *>(fm->getIFunction(FuncName_DeviceInfo));
    // The read is started before the window is resized; the wait below and the one in shoot give
    // it time to finish.
    info->toolButton_readAll->click();
    info->widget()->resize(1224, 864);
    QTest::qWait(500);
    shoot(app, info->widget(), out + "/drive-information");

    // The calculator with one address decoded and one encoded.
    plugin->projectCells().value(FuncName_Virtual)->action()->trigger();
    QTest::qWait(300);
    // The tool is looked up by type anywhere below the main window. If it is not there, this image
    // is left out and the run still ends with 0.
    if (auto *calc = app->mainWindow()->findChild<VirAddrTool *>()) {
        calc->lineEdit_viraddrhex->setText("80102004");
        calc->pushButton->click();
        // The index counts from zero, so this picks the third area. Both halves of the tool are
        // filled before the single shot, so one image shows both directions.
        calc->comboBox_area->setCurrentIndex(2);
        calc->lineEdit_index->setText("10000");
        calc->pushButton_2->click();
        calc->resize(700, 300);
        shoot(app, calc, out + "/calculator");
    }
    // No step follows but the teardown, so this reply is there for a dialog that comes up while
    // the rig closes.
    dialogs.replies = {QMessageBox::Ok};
    return 0;
}
