// Renders the motor parameter editor to PNG files for a look by eye. Not a test: run it with the
// output folder as argument (offscreen or under xvfb-run), with ZK_SAMPLE_DATABASE and
// ZK_TEST_DATA set as for the tests.
#include "app/api/IOptionManager.h"
#include "app/api/Theme.h"
#include "app/core/ZKApplication.h"
#include "device/docking/CDockWidgetCell.h"
#include "device/functions/FuncManager.h"
#include "device/project/DeviceApplication.h"
#include "devicelib/download/UpgradeNode.h"
#include "devicelib/nodes/CommuNode.h"
#include "functions/download/motor/MotorParamEditorFunc.h"
#include "functions/download/motor/MotorParamTree.h"
#include "tests/launcher/SimLauncher.h"
#include "tests/support/AppRig.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/SimBootLoader.h"
#include "tests/support/SimHarness.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidget>
#include <QtTest>

namespace {

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

void setTheme(ZKTW::ZKApplication *app, const QString &theme)
{
    app->settings()->setValue("App/Qss", theme);
    applyThemeStyleSheet(app->dockManager());
    app->optionManager()->notifyApplyOption(QStringLiteral("option/app"));
    QTest::qWait(300);
}

QByteArray motorImage(const QString &file)
{
    QFile f(file);
    S_MotorParamFile record;
    if (!f.open(QIODevice::ReadOnly) || !parseMotorParamIni(record, f.readAll()).isEmpty())
        return QByteArray();
    return record.image;
}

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
    o.scanIntervalMs = 20;
    SimLauncher launcher(o);
    AppRig::Options rigOptions;
    rigOptions.beforeInit = [&launcher](ZKTW::ZKApplication *a) {
        a->settings()->setValue("App/Qss", "Light");
        a->settings()->setValue("ZKOption/UserLevel", 4);
        launcher.install(a);
    };
    AppRig rig(rigOptions);
    ZKTW::ZKApplication *app = rig.app();
    auto *plugin = qobject_cast<DeviceApplication *>(app->deviceManager());
    const QString library = app->resourcePath() + "/Database/MotorLib";
    QDir(library).removeRecursively();
    QDir().mkpath(library + "/ZEVO");
    const QString fixtures = qEnvironmentVariable("ZK_TEST_DATA") + "/MotorLib/ZEVO";
    for (const QString &name : QDir(fixtures).entryList({"*.ini"}, QDir::Files))
        QFile::copy(fixtures + "/" + name, library + "/ZEVO/" + name);

    auto boot = SimBootLoader::install(launcher.drives().at(0), launcher.harness()->bus());
    boot->setEeprom(0x4000, motorImage(fixtures + "/ZV-M02-750W.ini"));
    launcher.plug(0);
    waitFor([&] {
        QPointer<CommuNode> n = plugin->getCommuNode(0);
        return n && n->getCommuState() == CommuState_Online;
    }, 15000);
    FuncManager *fm = plugin->getFuncManager(0);
    fm->dockCells().value(FuncName_MotorEncoder)->action()->trigger();
    auto *func = qobject_cast<MotorParamEditorFunc *>(fm->getIFunction(FuncName_MotorEncoder));
    QWidget *window = func->widget();
    window->window()->resize(1100, 900);
    app->mainWindow()->resize(1400, 960);
    QTest::qWait(300);

    // The drive's motor data read from axis A, one value edited.
    window->findChild<QPushButton *>("pushButton_readFromServo")->click();
    waitFor([&] { return func->editState() == MotorParamEditorFunc::Source_Drive && !func->upgradeNode()->isRunning(); },
            15000);
    QTest::qWait(300);
    func->row(7)->setData(1, Qt::EditRole, QStringLiteral("800"));
    func->row(16)->setData(1, Qt::EditRole, QStringLiteral("5.0"));
    auto *tree = window->findChild<QTreeWidget *>("treeWidget");
    for (const QString theme : {"Light", "Dark"}) {
        setTheme(app, theme);
        window->grab().save(out + "/motor-editor-drive-read-" + theme + ".png");
        tree->grab().save(out + "/motor-tree-drive-read-" + theme + ".png");
    }

    // A file the library does not hold: every row read-only and empty.
    auto *combo = window->findChild<QComboBox *>("comboBox_fileChoose");
    combo->addItem("gone");
    combo->setCurrentText("gone");
    window->findChild<QPushButton *>("pushButton_open_editor")->click();
    for (const QString theme : {"Light", "Dark"}) {
        setTheme(app, theme);
        tree->grab().save(out + "/motor-tree-read-only-" + theme + ".png");
    }
    setTheme(app, "Normal");
    app->mainWindow()->grab().save(out + "/motor-editor-main-Normal.png");
    QDir(library).removeRecursively();
    return 0;
}
