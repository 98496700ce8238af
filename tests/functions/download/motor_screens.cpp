// Renders the motor parameter editor to PNG files for a look by eye. Not a test: run it with the
// output folder as argument (offscreen or under xvfb-run), with ZK_SAMPLE_DATABASE and
// ZK_TEST_DATA set as for the tests.
#include "functions/download/motor/MotorParamTree.h"
#include "tests/functions/download/MotorEditorRig.h"

#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

namespace {

QByteArray libraryImage(const QString &file)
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
    MotorEditorRig r(QStringLiteral("Light"));
    r.boot->setEeprom(motorParamAddress(0), libraryImage(qEnvironmentVariable("ZK_TEST_DATA")
                                                         + "/MotorLib/ZEVO/ZV-M02-750W.ini"));
    if (!r.start())
        return 1;
    ZKTW::ZKApplication *app = r.rig->app();
    MotorParamEditorFunc *func = r.func;
    QWidget *window = func->widget();
    app->mainWindow()->resize(1400, 960);
    window->window()->resize(1100, 900);
    QTest::qWait(300);

    // The drive's motor data read from axis A, two values edited.
    window->findChild<QPushButton *>("pushButton_readFromServo")->click();
    screens::waitFor([&] { return func->editState() == MotorParamEditorFunc::Source_Drive; }, 15000);
    r.settle();
    func->row(7)->setData(1, Qt::EditRole, QStringLiteral("800"));
    func->row(16)->setData(1, Qt::EditRole, QStringLiteral("5.0"));
    auto *tree = window->findChild<QTreeWidget *>("treeWidget");
    for (const QString theme : {"Light", "Dark"}) {
        screens::setTheme(app, theme);
        window->grab().save(out + "/motor-editor-drive-read-" + theme + ".png");
        tree->grab().save(out + "/motor-tree-drive-read-" + theme + ".png");
    }

    // A file the library does not hold: every row read-only and empty.
    auto *combo = window->findChild<QComboBox *>("comboBox_fileChoose");
    combo->addItem("gone");
    combo->setCurrentText("gone");
    window->findChild<QPushButton *>("pushButton_open_editor")->click();
    for (const QString theme : {"Light", "Dark"}) {
        screens::setTheme(app, theme);
        tree->grab().save(out + "/motor-tree-read-only-" + theme + ".png");
    }
    screens::setTheme(app, "Normal");
    app->mainWindow()->grab().save(out + "/motor-editor-main-Normal.png");

    // A laptop screen: the whole main window at 1366 x 768 with the editor docked, after a
    // read of the drive's axis A, in each theme.
    window->findChild<QPushButton *>("pushButton_readFromServo")->click();
    screens::waitFor([&] { return func->editState() == MotorParamEditorFunc::Source_Drive; }, 15000);
    r.settle();
    app->mainWindow()->resize(1366, 768);
    QTest::qWait(300);
    for (const QString theme : {"Light", "Dark", "Normal"}) {
        screens::setTheme(app, theme);
        QTest::qWait(100);
        app->mainWindow()->grab().save(out + "/motor-editor-1366x768-" + theme + ".png");
    }

    // Motor data that does not check: the failure on the bar.
    QByteArray bad = r.boot->eeprom(motorParamAddress(0), 160);
    bad[40] = char(bad.at(40) ^ 0x5A);
    r.boot->setEeprom(motorParamAddress(0), bad);
    window->findChild<QPushButton *>("pushButton_readFromServo")->click();
    r.settle();
    app->mainWindow()->grab().save(out + "/motor-editor-1366x768-failed-read-Normal.png");
    return 0;
}
