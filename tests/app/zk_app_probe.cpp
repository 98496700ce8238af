// The application with a scripted first action, for process-level tests.
// Runs from a copy in a temporary root. Modes (first argument):
//   (none)      run; write "<root>/started-<pid>" once the window is up
//   --close     close the main window (user close road)
//   --restart   write a setting, then end the loop with the restart code
//   --crash     dereference null
//   --fatal     log a fatal message
//   --messages  log one message of each kind, then leave the loop with 0
//   --options-english  in the options choose English and Dark, then Apply
//   --options-shot <dir>  grab the options dialog and window to PNGs, before
//                         and after applying Dark, then leave with 0
//   --languages  print the language entries of the general options page
//   --apply-theme  print the language shown by the general page, choose Dark,
//                  Apply, then leave with 0 unless the Apply asked for a restart
//   --gl-report  print whether the OpenGL stack is loaded once the window is up
//   --log-shot <dir>  switch to Dark in the options, log an info and an error line,
//                     grab the window to <dir>/log-dark.png, then leave with 0
//   --save-loop  change a setting on every turn of the event loop (each change is saved)
//                until the process is killed
//   --race <tag> <turns>  write "<root>/ready-<tag>", wait for "<root>/go", then for each turn
//                n: set Race/<tag>/n<n> = n (a key set once), Race/<tag>/k<n % 4> = n and
//                Race/shared = <tag>-<n>, set or remove Race/<tag>/gone, and save; print each
//                key's value as of the last save that reported success ("saved <key>=<value>",
//                "saved <key> removed"), the number of failed saves, then close the window
//   --say-save-failure <key> <bytes>  set <key> to a value of <bytes> bytes, print the text of
//                the box that says the settings could not be saved, close it, then leave with 0
// With ZK_PROBE_REPORT set, the started marker holds the event log's menu,
// the options page names and the theme of the new instance.
#include "app/core/AppMain.h"
#include "app/core/AppPaths.h"
#include "app/options/OptionManager.h"
#include "app/options/OptionsWidget.h"
#include "app/log/TextOutput.h"
#include "app/core/ZKApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTextStream>
#include <QTimer>

namespace {

OptionsWidget *optionsWidget(ZKTW::ZKApplication *app)
{
    return static_cast<OptionManager *>(app->optionManager())->optionsWidget();
}

// Runs fn inside the options dialog's modal loop, opened on mimeType.
void withOptions(ZKTW::ZKApplication *app, const QString &mimeType, const std::function<void(OptionsWidget *)> &fn)
{
    QTimer::singleShot(0, [app, fn] { fn(optionsWidget(app)); });
    app->optionManager()->exec(mimeType);
}

void clickApply(OptionsWidget *w)
{
    w->buttonBox()->button(QDialogButtonBox::Apply)->click();
}

QString report(ZKTW::ZKApplication *app)
{
    QStringList menu;
    for (QAction *a : app->outputWindow()->readOnlyMenu()->actions())
        if (!a->isSeparator())
            menu << a->text();
    QStringList pages;
    withOptions(app, QString(), [&pages](OptionsWidget *w) {
        for (int i = 0; i < w->listWidget()->count(); ++i)
            pages << w->listWidget()->item(i)->text();
        w->reject();
    });
    return QStringLiteral("menu=%1\npages=%2\nqss=%3\nlog=%4\n")
        .arg(menu.join(" / "), pages.join(" | "), app->settings()->value("App/Qss").toString(),
             app->outputAction()->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void grabTo(QWidget *w, const QString &file)
{
    w->grab().save(file);
}

} // namespace

int main(int argc, char *argv[])
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    return zkMain(argc, argv, [mode] {
        QTimer::singleShot(0, [mode] {
            ZKTW::ZKApplication *app = ZKTW::ZKApplication::instance();
            if (mode.isEmpty()) {
                const QString text = qEnvironmentVariableIsSet("ZK_PROBE_REPORT") ? report(app) : QString();
                QFile marker(appRootPath() + QStringLiteral("/started-%1").arg(QCoreApplication::applicationPid()));
                marker.open(QIODevice::WriteOnly);
                marker.write(text.toUtf8());
            } else if (mode == "--close") {
                app->mainWindow()->close();
            } else if (mode == "--restart") {
                app->outputAction()->setChecked(true);
                app->settings()->setValue(QStringLiteral("Test/Applied"), 42);
                QCoreApplication::exit(kRestartExitCode);
            } else if (mode == "--crash") {
                volatile int *p = nullptr;
                *p = 1;
            } else if (mode == "--fatal") {
                qFatal("probe fatal");
            } else if (mode == "--options-english") {
                withOptions(app, QStringLiteral("option/app"), [](OptionsWidget *w) {
                    auto *lang = w->findChild<QComboBox *>(QStringLiteral("langComboBox"));
                    lang->setCurrentIndex(lang->findText(QStringLiteral("English (en_US)")));
                    w->findChild<QComboBox *>(QStringLiteral("qssComboBox"))->setCurrentText(QStringLiteral("Dark"));
                    clickApply(w);
                });
            } else if (mode == "--options-shot") {
                const QString dir = QCoreApplication::arguments().value(2);
                withOptions(app, QStringLiteral("option/app"), [app, dir](OptionsWidget *w) {
                    grabTo(w, dir + QStringLiteral("/options.png"));
                    w->findChild<QComboBox *>(QStringLiteral("qssComboBox"))->setCurrentText(QStringLiteral("Dark"));
                    clickApply(w);
                    QCoreApplication::processEvents();
                    grabTo(w, dir + QStringLiteral("/options-dark.png"));
                    grabTo(app->mainWindow(), dir + QStringLiteral("/main-dark.png"));
                    w->listWidget()->setCurrentRow(1);
                    QCoreApplication::processEvents();
                    grabTo(w, dir + QStringLiteral("/options-output.png"));
                    w->reject();
                });
                QCoreApplication::exit(0);
            } else if (mode == "--languages") {
                withOptions(app, QStringLiteral("option/app"), [](OptionsWidget *w) {
                    auto *lang = w->findChild<QComboBox *>(QStringLiteral("langComboBox"));
                    QTextStream out(stdout);
                    for (int i = 0; i < lang->count(); ++i)
                        out << "lang:" << lang->itemText(i) << "=" << lang->itemData(i).toString() << "\n";
                    out << "current:" << lang->currentText() << "\n";
                    w->reject();
                });
                QCoreApplication::exit(0);
            } else if (mode == "--apply-theme") {
                withOptions(app, QStringLiteral("option/app"), [](OptionsWidget *w) {
                    auto *lang = w->findChild<QComboBox *>(QStringLiteral("langComboBox"));
                    QTextStream(stdout) << "current:" << lang->currentText() << "\n";
                    w->findChild<QComboBox *>(QStringLiteral("qssComboBox"))->setCurrentText(QStringLiteral("Dark"));
                    clickApply(w);
                    w->reject();
                });
                // A restart asked for by the Apply ends the loop before this runs.
                QTimer::singleShot(300, [] { QCoreApplication::exit(0); });
            } else if (mode == "--log-shot") {
                const QString dir = QCoreApplication::arguments().value(2);
                withOptions(app, QStringLiteral("option/app"), [](OptionsWidget *w) {
                    w->findChild<QComboBox *>(QStringLiteral("qssComboBox"))->setCurrentText(QStringLiteral("Dark"));
                    clickApply(w);
                    w->reject();
                });
                app->slot_addLogMsg(QStringLiteral("Drive"), QStringLiteral("已连接驱动器 ZKP4 (轴数 2)"), false);
                app->slot_addLogMsg(QStringLiteral("Drive"), QStringLiteral("通信超时: 读取参数 Pn000 失败"), true);
                QCoreApplication::processEvents();
                grabTo(app->mainWindow(), dir + QStringLiteral("/log-dark.png"));
                QCoreApplication::exit(0);
            } else if (mode == "--gl-report") {
                QFile maps(QStringLiteral("/proc/self/maps"));
                maps.open(QIODevice::ReadOnly);
                const QByteArray text = maps.readAll();
                const bool gl = text.contains("xcbglintegrations") || text.contains("libGLX_mesa") ||
                                text.contains("_dri.so");
                QTextStream(stdout) << "platform:" << QGuiApplication::platformName() << "\ngl=" << (gl ? 1 : 0)
                                    << "\n";
                QCoreApplication::exit(0);
            } else if (mode == "--save-loop") {
                auto *turn = new QTimer(app);
                QObject::connect(turn, &QTimer::timeout, app, [app, n = 0]() mutable {
                    app->settings()->setValue(QStringLiteral("Test/counter"), ++n);
                });
                turn->start(0);
            } else if (mode == "--race") {
                const QStringList args = QCoreApplication::arguments();
                const QString tag = args.value(2);
                const int turns = args.value(3).toInt();
                QFile ready(appRootPath() + QStringLiteral("/ready-") + tag);
                ready.open(QIODevice::WriteOnly);
                ready.close();
                // Both instances start their loops together: the test makes "go" once both wait.
                auto *wait = new QTimer(app);
                QObject::connect(wait, &QTimer::timeout, app, [app, wait, tag, turns] {
                    if (!QFileInfo::exists(appRootPath() + QStringLiteral("/go")))
                        return;
                    wait->stop();
                    QSettings *s = app->settings();
                    const QString own = QStringLiteral("Race/%1/").arg(tag);
                    QMap<QString, QString> saved; // key -> value at the last good save ("" removed)
                    int failed = 0;
                    for (int n = 1; n <= turns; ++n) {
                        s->setValue(own + QStringLiteral("n%1").arg(n), n);
                        s->setValue(own + QStringLiteral("k%1").arg(n % 4), n);
                        s->setValue(QStringLiteral("Race/shared"), QStringLiteral("%1-%2").arg(tag).arg(n));
                        if (n % 3 == 0)
                            s->remove(own + QStringLiteral("gone"));
                        else
                            s->setValue(own + QStringLiteral("gone"), n);
                        if (!app->saveSettings()) {
                            ++failed;
                            continue;
                        }
                        for (const QString &key : s->allKeys())
                            if (key.startsWith(own) || key == QLatin1String("Race/shared"))
                                saved[key] = s->value(key).toString();
                        if (!s->contains(own + QStringLiteral("gone")))
                            saved[own + QStringLiteral("gone")] = QString();
                    }
                    QTextStream out(stdout);
                    for (auto it = saved.cbegin(); it != saved.cend(); ++it)
                        out << "saved " << it.key() << (it.value().isEmpty() ? QStringLiteral(" removed") : "=" + it.value())
                            << "\n";
                    out << "failed " << failed << "\n";
                    out.flush();
                    app->mainWindow()->close();
                });
                wait->start(1);
            } else if (mode == "--say-save-failure") {
                const QStringList args = QCoreApplication::arguments();
                // The box is modal: its text is taken while it is open, then it is closed.
                auto *look = new QTimer(app);
                QObject::connect(look, &QTimer::timeout, app, [look] {
                    for (QWidget *w : QApplication::topLevelWidgets()) {
                        auto *box = qobject_cast<QMessageBox *>(w);
                        if (!box || !box->isVisible() || box->objectName() == QLatin1String("startNotice"))
                            continue;
                        look->stop();
                        QTextStream(stdout) << "box:" << box->text() << "\n";
                        box->done(QMessageBox::Ok);
                        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
                        return;
                    }
                });
                look->start(1);
                app->settings()->setValue(args.value(2), QString(args.value(3).toInt(), QLatin1Char('x')));
            } else if (mode == "--messages") {
                qDebug("probe debug");
                qInfo("probe info");
                qWarning("probe warning");
                qCritical("probe critical");
                QCoreApplication::exit(0);
            }
        });
    });
}
