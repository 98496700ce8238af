// Renders the device plug-in's windows to PNG files for a look by eye. Not a test: run it
// under a display (xvfb-run) with the output folder as argument.
#include "app/core/AppMain.h"
#include "app/core/ZKApplication.h"
#include "device/build/ProjectBuiltWindow.h"
#include "device/docking/CDockWidgetCell.h"
#include "device/functions/FuncManager.h"
#include "device/project/DeviceApplication.h"
#include "device/options/ZKDeviceOption.h"
#include "device/statusbar/AxisStateWidget.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/nodes/ZKServoNode.h"
#include "devicelib/registers/ServoModel.h"
#include "tests/launcher/SimLauncher.h"
#include "tests/support/AppRig.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/ScreenHelpers.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Runs the events, deferred deletes included, as the application's loop would.
void wait(int ms)
{
    QTest::qWait(ms);
}

using screens::setTheme;
using screens::waitFor;

} // namespace

int main(int argc, char *argv[])
{
    QApplication qapp(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    DialogAnswers dialogs;
    SimLauncher::Options o;
    o.drives = 1;
    o.axes = 2;
    o.plugAtStart = false;
    SimLauncher launcher(o);
    AppRig::Options rigOptions;
    rigOptions.beforeInit = [&launcher](ZKTW::ZKApplication *a) {
        a->settings()->setValue("App/Qss", "Normal");
        launcher.install(a);
    };
    AppRig rig(rigOptions);
    ZKTW::ZKApplication *app = rig.app();
    auto *plugin = qobject_cast<DeviceApplication *>(app->deviceManager());
    app->mainWindow()->resize(1400, 860);
    wait(500);

    // 1. No project: the general tool bar and the tree page of the project-level functions.
    for (const QString theme : {"Normal", "Dark", "Light"}) {
        setTheme(app, theme);
        app->mainWindow()->grab().save(out + "/main-no-project-" + theme + ".png");
    }
    setTheme(app, "Normal");

    // 2. The offline build window with the database tree and two drives added by hand.
    dialogs.onExec = [&](QDialog *d) {
        auto *w = qobject_cast<ProjectBuiltWindow *>(d);
        w->show();
        w->treeWidget_DB->setCurrentItem(w->treeWidget_DB->topLevelItem(1)->child(1)->child(0));
        w->comboBox_axisNum->setCurrentIndex(1);
        w->pushButton_manuallyAdd->click();
        w->treeWidget_DB->setCurrentItem(w->treeWidget_DB->topLevelItem(0)->child(0)->child(0));
        w->comboBox_axisNum->setCurrentIndex(2);
        w->pushButton_manuallyAdd->click();
        wait(300);
        w->grab().save(out + "/build-window-offline.png");
        w->pushButton_built->click();
        return int(QDialog::Accepted);
    };
    plugin->buildOfflineAction()->trigger();
    wait(500);
    app->mainWindow()->grab().save(out + "/main-offline-project.png");
    dialogs.replies = {QMessageBox::Ok};
    plugin->closeProjectAction()->trigger();
    waitFor([&] { return !plugin->isClosing(); }, 3000);
    // Two devices' status bars widened the window; back to the size of the other pictures.
    app->mainWindow()->setGeometry(QRect(app->mainWindow()->pos(), QSize(1400, 860)));
    wait(500);

    // 3. A simulated two-axis drive builds its project by itself; one function opened.
    launcher.plug(0);
    waitFor([&] {
        QPointer<CommuNode> n = plugin->getCommuNode(0);
        return n && n->getCommuState() == CommuState_Online;
    }, 15000);
    if (FuncManager *fm = plugin->getFuncManager(0))
        fm->dockCells().value(FuncName_Watch)->action()->trigger();
    app->mainWindow()->resize(1400, 860);
    wait(800);
    for (const QString theme : {"Normal", "Dark"}) {
        setTheme(app, theme);
        app->mainWindow()->grab().save(out + "/main-online-project-" + theme + ".png");
        if (FuncManager *fm = plugin->getFuncManager(0)) {
            const QPixmap bar = fm->statusWidget()->widget()->grab();
            bar.scaled(bar.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                .save(out + "/statusbar-online-zoom-" + theme + ".png");
        }
    }
    // 4. The status bar with a P-OT on axis A (the drive's input word and servo status as the
    //    monitor reads them), per theme; and the status bar alone.
    if (QPointer<CommuNode> node = plugin->getCommuNode(0)) {
        SimDrive *drive = launcher.drives().first().get();
        ServoModel *model = node->getServoNode()->getServoModel().data();
        const QList<std::pair<int, quint32>> axisA = {{288, 1u << 2}, {1307, 4}, {272, 1u << 6}, {0, 1500}};
        const QList<std::pair<int, quint32>> axisB = {{1307, 6}};
        QList<RegisterCell *> cells;
        for (int axis : {0, 1}) {
            for (const auto &reg : axis == 0 ? axisA : axisB) {
                drive->setValue(axis, RegArea_Mon, reg.first, reg.second);
                cells << model->getRegisterCell(quint8(axis), RegArea_Mon, uint(reg.first));
            }
        }
        node->ReadRegCellListBlock(cells, false, CommuIF::DFPriority_High, 3000);
    }
    wait(1500);
    for (const QString theme : {"Normal", "Dark", "Light"}) {
        setTheme(app, theme);
        wait(1200);
        app->mainWindow()->grab().save(out + "/main-status-pot-" + theme + ".png");
        app->mainWindow()->statusBar()->grab().save(out + "/statusbar-pot-" + theme + ".png");
        if (FuncManager *fm = plugin->getFuncManager(0)) {
            const QPixmap bar = fm->statusWidget()->widget()->grab();
            bar.scaled(bar.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                .save(out + "/statusbar-pot-zoom-" + theme + ".png");
            QWidget *top = fm->statusWidget()->widget();
            const QRect values(top->width() - 560, 0, 560, top->height());
            const QPixmap part = top->grab(values);
            part.scaled(part.size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                .save(out + "/statusbar-values-zoom-" + theme + ".png");
        }
    }
    setTheme(app, "Normal");

    // 5. The options page "调试设置", before and after the administrator password.
    QTimer::singleShot(300, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        dialog->grab().save(out + "/options-device-locked.png");
        auto *password = dialog->findChild<QLineEdit *>("lineEdit_PassWord");
        password->setText(QString::fromLatin1(ZKDeviceOption::kDefaultAdminPassword));
        dialog->findChild<QPushButton *>("pushButton_PassWord")->click();
        wait(200);
        dialog->grab().save(out + "/options-device-unlocked.png");
        qobject_cast<QDialog *>(dialog)->reject();
    });
    app->optionManager()->exec(QStringLiteral("option/DeviceManager"));

    // 6. The online build window listing the found drive.
    dialogs.replies = {QMessageBox::Cancel};
    dialogs.onExec = [&](QDialog *d) {
        d->show();
        wait(300);
        d->grab().save(out + "/build-window-online.png");
        return int(QDialog::Rejected);
    };
    ProjectBuiltWindow online(false, app, plugin);
    dialogs.onExec(&online);

    // The real modal loop: the window activates the main window once, no back and forth.
    struct Counter : QObject
    {
        int activations = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::ActivationChange)
                ++activations;
            return false;
        }
    } counter;
    ProjectBuiltWindow modal(false, app, plugin);
    modal.installEventFilter(&counter);
    QTimer::singleShot(1500, &modal, [&modal] { modal.pushButton_canncel->click(); });
    modal.exec();
    qInfo("build window activation changes in 1.5 s: %d", counter.activations);
    return 0;
}
