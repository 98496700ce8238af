// Renders the alarm reset and multi-turn clear windows and the reset confirmation to PNG files
// for a look by eye, in every theme. Not a test: run it under a display (xvfb-run) with the
// output folder as argument.
#include "functions/monitor/alarm/AlarmResetFunc.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/support/ScreenHelpers.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

int main(int argc, char **argv)
{
    QApplication qapp(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    ParamAppRig r;
    if (!r.start(2))
        return 1;
    for (const QString theme : {"Normal", "Light", "Dark"}) {
        screens::setTheme(r.app(), theme);
        // The windows take the theme when they are made.
        std::unique_ptr<TaskButtonFunc> windows[] = {std::make_unique<AlarmResetFunc>(0, r.app()),
                                                     std::make_unique<EncoderAlarmResetFunc>(0, r.app())};
        const QStringList names{"alarm-reset", "multiturn-clear"};
        for (int i = 0; i < 2; ++i) {
            QWidget *w = windows[i]->widget();
            w->resize(520, 220);
            w->show();
            QTest::qWait(200);
            w->grab().save(out + "/" + names.at(i) + "-" + theme + ".png");
            w->hide();
        }
        // The confirmation as the reset asks it, cancelled so that nothing is written.
        r.dialogs->messages.clear();
        r.dialogs->replies = {QMessageBox::Cancel};
        windows[0]->axisFuncs().at(0)->pushButton->click();
        if (r.dialogs->messages.isEmpty())
            return 2;
        const ZKapi::Dialogs::Message m = r.dialogs->messages.first();
        QMessageBox box(m.icon, m.title, m.text, m.buttons, r.app()->mainWindow());
        box.setDefaultButton(m.defaultButton);
        box.show();
        QTest::qWait(200);
        box.grab().save(out + "/alarm-reset-confirm-" + theme + ".png");
    }
    return 0;
}
