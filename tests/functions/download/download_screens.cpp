// Renders the firmware update window to PNG files for a look by eye. Not a test: run it under
// a display (xvfb-run) with the output folder as argument.
#include "functions/download/DLDStepConfig.h"
#include "functions/download/DownloadWaitWidget.h"
#include "tests/functions/download/UpdataRig.h"
#include "tests/support/DownloadFixtures.h"
#include "tests/support/ScreenHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using screens::setTheme;
using screens::waitFor;

// Takes all the pictures from one rig and one window, so the stages depend on their order: each
// inherits the boxes, theme and log that the stage before left behind. The simulated drive is
// slowed for the pictures of a running flow and put back before the failing run.
int main(int argc, char *argv[])
{
    QApplication qapp(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    // Declared before the rig, so it is destroyed after it and the files stay on disk for as long
    // as the window can read them.
    QTemporaryDir dir;
    fixtures::CoreSpec c1;
    c1.size = 60000;
    const QString core1 = fixtures::writeFile(dir.path(), "PRJ_core1_v102.bin", fixtures::coreFirmware(c1));
    fixtures::CoreSpec c2;
    c2.name = "X_PRJ_CORE2_2Axis_v_x";
    c2.size = 0x100000;
    const QString core2 = fixtures::writeFile(dir.path(), "PRJ_core2_v102.bin", fixtures::coreFirmware(c2));
    const QString ini = fixtures::writeFile(dir.path(), "motor_750W.ini", fixtures::motorIni(fixtures::motorImage(true)));
    // Only the first 4000 bytes of the image are kept, which is what makes the file broken.
    const QString badPrm = fixtures::writeFile(dir.path(), "broken.prm", fixtures::prmImage().left(4000));

    UpdataRig::Options o;
    // Runs inside the rig's constructor, before the application initialises, so the window finds
    // the paths at its first opening.
    o.seed = [&](QSettings *s) {
        s->setValue("App/Qss", "Normal");
        s->setValue("core1Path", core1);
        s->setValue("core2Path", core2);
        s->setValue("ini_0Path", ini);
        s->setValue("prmPath", badPrm);
    };
    UpdataRig rig(o);
    // The rig's constructor gives up quietly when the drive does not reach its state; this check
    // turns that into exit code 1 before a picture is saved.
    if (!rig.ready())
        return 1;
    ZKTW::ZKApplication *app = rig.app();
    app->mainWindow()->resize(1500, 900);
    UpdataFunc *func = rig.func();
    DeviceWorkFlow *flow = rig.flow();
    const std::shared_ptr<SimBootLoader> boot = rig.boot;
    flow->setRestartWaits(5000, 10000, 100);
    auto online = [&] { return rig.commu()->getCommuState() == CommuState_Online; };
    QTest::qWait(500);

    // 1. core1 and ini_0 ticked: green editors.
    func->flowBoxes().value("core1")->setChecked(true);
    func->flowBoxes().value("ini_0")->setChecked(true);
    QTest::qWait(300);
    app->mainWindow()->grab().save(out + "/updata-ticked-Normal.png");

    // 2. A red editor: a broken parameter image.
    func->flowBoxes().value("prm")->setChecked(true);
    QTest::qWait(300);
    func->flowEditors().value("prm")->grab().save(out + "/updata-editor-red.png");
    // Unticked again so that the broken image takes no part in the runs below.
    func->flowBoxes().value("prm")->setChecked(false);

    // 3. Mid-flow: the wait window over the main window (whole screen).
    func->flowBoxes().value("core1")->setChecked(false);
    func->flowBoxes().value("core2")->setChecked(true);
    // Set before the click, so the flow is slow from its first transfer and the wait window can be
    // caught on screen.
    rig.drive()->setLinkModel(1.216e6, 100);
    boot->setFlashTimePerBlockUs(1000);
    func->widget()->findChild<QPushButton *>("pushButton_start")->click();
    waitFor([&] { return func->waitWidget()->isVisible(); }, 5000);
    QTest::qWait(2500);
    // Places the top left corner: a main window of 1500 x 900 at the screen's origin has its
    // centre at (749, 449), which gives (649, 399).
    func->waitWidget()->move(app->mainWindow()->geometry().center() - QPoint(100, 50));
    QTest::qWait(200);
    // The wait window is a window of its own, so grabbing the main window would not show it.
    qapp.primaryScreen()->grabWindow(0).save(out + "/updata-running.png");
    func->waitWidget()->grab().save(out + "/updata-wait-window.png");
    waitFor([&] { return !flow->isRunning(); }, 60000);
    rig.drive()->setLinkModel(0, 0);
    boot->setFlashTimePerBlockUs(0);
    waitFor(online, 15000);
    QTest::qWait(300);

    // 4. The log after the full run, light and dark.
    for (const QString theme : {"Light", "Dark"}) {
        setTheme(app, theme);
        app->mainWindow()->grab().save(out + "/updata-done-" + theme + ".png");
    }

    // 5. The log after a failure: the flash write refused.
    boot->injectResult(5, 0x23);
    // Nothing has unticked core2 and ini_0 since the first run, so this click starts from the same
    // choice.
    func->widget()->findChild<QPushButton *>("pushButton_start")->click();
    waitFor([&] { return !flow->isRunning(); }, 60000);
    QTest::qWait(300);
    for (const QString theme : {"Light", "Dark"}) {
        setTheme(app, theme);
        app->mainWindow()->grab().save(out + "/updata-failed-" + theme + ".png");
    }
    return 0;
}
