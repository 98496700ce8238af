// Renders the parameter functions' windows to PNG files for a look by eye, once per theme: the
// "参数编辑" dock after a read with one edited cell, the progress dialog of a read with a refused
// register, the compare window with differing rows. Not a test: run it with the output folder as
// argument (offscreen or under xvfb-run).
#include "app/api/IOptionManager.h"
#include "app/api/Theme.h"
#include "tests/support/ScreenHelpers.h"
#include "device/docking/CDockWidgetCell.h"
#include "device/functions/FuncManager.h"
#include "functions/parameters/compare/ParamCompareFunc.h"
#include "functions/parameters/compare/ParamCompareWin.h"
#include "functions/parameters/table/ParamTableFunc.h"
#include "functions/parameters/table/ParamTableWin.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/functions/parameters/TransferDialog.h"
#include "widgets/FilterWidget.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTreeView>

namespace {

using screens::setTheme;

const QStringList kThemes{"Normal", "Dark", "Light"};

} // namespace

int main(int argc, char *argv[])
{
    QApplication qapp(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    ParamAppRig r;
    if (!r.start(2, [](ZKTW::ZKApplication *a) { a->settings()->setValue("App/Qss", "Normal"); })) {
        qCritical("the simulated drive did not come online");
        return 1;
    }
    ZKTW::ZKApplication *app = r.app();
    app->mainWindow()->resize(1500, 900);
    r.stopMonitor();
    r.plugin()->getFuncManager(0)->dockCells().value(FuncName_UserParam)->action()->trigger();
    auto *table = qobject_cast<ParamTableFunc *>(r.plugin()->getFuncManager(0)->getIFunction(FuncName_UserParam));
    if (!table)
        return 1;
    QTest::qWait(500);

    // Values that differ between the axes and from the factory values.
    for (uint index : {0x000u, 0x002u, 0x00Bu, 0x100u, 0x101u})
        r.drive()->setValue(1, RegArea_Pn, index, 0x21 + index);
    r.drive()->setAxisException(1, RegArea_Pn, 0x001, 2);

    // A read of the first rows: the dialog is grabbed once the transfer has ended.
    QString theme = kThemes.first();
    QList<TransferShown> transfers;
    answerTransfers(*r.dialogs, &transfers, [&](QDialog *dialog) {
        dialog->show();
        waitTransferEnd(dialog);
        for (const QString &t : kThemes) {
            setTheme(app, t);
            dialog->grab().save(out + "/transfer-failed-" + t + ".png");
        }
        setTheme(app, theme);
        dialog->hide();
    }, [&](QDialog *dialog) {
        if (auto *compare = qobject_cast<ParamCompareWin *>(dialog)) {
            compare->resize(1158, 902);
            compare->show();
            QTest::qWait(300);
            compare->grab().save(out + "/compare-axes-" + theme + ".png");
            compare->hide();
        }
        return int(QDialog::Rejected);
    });
    table->window()->filter->setText(QStringLiteral("Pn0"));
    table->readActions().first()->trigger();
    table->window()->filter->clear();
    r.drive()->setAxisException(1, RegArea_Pn, 0x001, 0);

    // One pending edit on axis A.
    RegisterCell *edited = r.cell(0, 0x00A);
    edited->setRegValue(1, QStringLiteral("0012"));
    edited->setRegState(1, 6);
    QTest::qWait(300);
    for (const QString &t : kThemes) {
        setTheme(app, t);
        app->mainWindow()->grab().save(out + "/table-after-read-" + t + ".png");
    }
    setTheme(app, theme);

    // The compare takes its colours from the theme when it is built: one build per theme.
    for (const QString &t : kThemes) {
        theme = t;
        setTheme(app, t);
        table->window()->compareAxesAction->trigger();
    }
    return 0;
}
