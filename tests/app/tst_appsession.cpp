// One run after another on the same settings file: what a run leaves behind
// (window state, tool bar) and what every run shows (Qt's own texts, versions).
#include "app/api/ActionInfo.h"
#include "app/core/AboutDialog.h"
#include "app/core/ZKApplication.h"
#include "app/docking/ActionManager.h"
#include "tests/support/AppRig.h"
#include "tests/support/LogCapture.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSettings>
#include <QSplashScreen>
#include <QToolBar>
#include <QtTest>

#include <memory>

namespace {

ActionManager *registry(ZKTW::ZKApplication *app)
{
    return static_cast<ActionManager *>(app->actionManager());
}

// The newest entry of the history as the about box lists it.
QString newestHistoryVersion(ZKTW::ZKApplication *app)
{
    AboutDialog about(app);
    auto *versions = about.findChild<QComboBox *>(QStringLiteral("comboBox_version"));
    return versions && versions->count() ? versions->itemText(0) : QString();
}

} // namespace

class TestAppSession : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_ini;

    // One run of the application on the shared settings file; seed runs before init.
    std::unique_ptr<AppRig> start(const std::function<void(ZKTW::ZKApplication *)> &seed = {})
    {
        AppRig::Options o;
        o.settingsFile = m_ini;
        o.beforeInit = seed;
        return std::make_unique<AppRig>(o);
    }

private slots:
    void init()
    {
        m_ini = m_dir.filePath(QStringLiteral("%1.ini").arg(QTest::currentTestFunction()));
        QFile::remove(m_ini);
    }

    // Quitting in full screen: the next run's button is checked, and its first click leaves full screen.
    void fullScreenButtonFollowsTheWindow()
    {
        {
            auto rig = start();
            QAction *full = rig->app()->fullScreenAction();
            QVERIFY(!full->isChecked());
            full->trigger();
            QVERIFY(rig->app()->mainWindow()->isFullScreen());
        } // the close road saves the state
        auto rig = start();
        QMainWindow *w = rig->app()->mainWindow();
        QAction *full = rig->app()->fullScreenAction();
        QVERIFY(w->isFullScreen());
        QVERIFY(full->isChecked());
        full->trigger();
        QVERIFY(!w->isFullScreen());
        QVERIFY(!full->isChecked());

        // A change made elsewhere (window manager, keyboard) moves the button too.
        w->setWindowState(w->windowState() | Qt::WindowFullScreen);
        QVERIFY(full->isChecked());
        w->setWindowState(w->windowState() & ~Qt::WindowFullScreen);
        QVERIFY(!full->isChecked());
        QVERIFY(!w->isFullScreen());
    }

    void hiddenToolBarIsKeptWithoutWarnings()
    {
        std::unique_ptr<LogCapture> log;
        {
            auto rig = start();
            // After start-up: the application installs its own message handler.
            log = std::make_unique<LogCapture>();
            QToolBar *bar = registry(rig->app())->mainToolBar();
            QVERIFY(bar->isVisible());
            registry(rig->app())->actionInfo(QStringLiteral("toolbar_visable"))->action->trigger();
            QVERIFY(bar->isHidden());
        }
        QVERIFY(log->contains(QStringLiteral("ZKTW::ZKApplication::exit")));
        QVERIFY2(!log->contains(QStringLiteral("'objectName' not set")), qPrintable(log->lines().join('\n')));
        log.reset();
        auto rig = start();
        QToolBar *bar = registry(rig->app())->mainToolBar();
        QVERIFY(bar->isHidden());
        QAction *toggle = registry(rig->app())->actionInfo(QStringLiteral("toolbar_visable"))->action;
        QVERIFY(!toggle->isChecked());
        toggle->trigger();
        QVERIFY(bar->isVisible());
    }

    void qtOwnTextsFollowTheLanguage_data()
    {
        QTest::addColumn<QVariant>("language");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("unset") << QVariant() << QStringList{"确定", "取消", "应用"};
        QTest::newRow("zh_CN") << QVariant("zh_CN") << QStringList{"确定", "取消", "应用"};
        QTest::newRow("en_US") << QVariant("en_US") << QStringList{"OK", "Cancel", "Apply"};
    }

    void qtOwnTextsFollowTheLanguage()
    {
        QFETCH(QVariant, language);
        QFETCH(QStringList, buttons);
        auto rig = start([language](ZKTW::ZKApplication *app) {
            if (language.isValid())
                app->settings()->setValue(QStringLiteral("General/Language"), language);
        });
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply);
        const QStringList texts{box.button(QDialogButtonBox::Ok)->text(), box.button(QDialogButtonBox::Cancel)->text(),
                                box.button(QDialogButtonBox::Apply)->text()};
        QVERIFY2(texts == buttons, qPrintable(texts.join(' ') + " (Debian: qttranslations5-l10n)"));
        // The application's own catalogs are still the ones installed last.
        QVERIFY(rig->app()->lastTranslator());
        QVERIFY(rig->app()->lastTranslator()->filePath().contains(QStringLiteral("DEzudez")));
    }

    // Title, splash and history name one version.
    void oneVersionEverywhere()
    {
        QString splashTitle;
        auto rig = start([&splashTitle](ZKTW::ZKApplication *app) {
            app->settings()->setValue(QStringLiteral("App/SplashVisible"), true);
            // Start-up lets events run while the splash is up.
            QTimer::singleShot(0, [&splashTitle] {
                for (QWidget *top : QApplication::topLevelWidgets())
                    if (qobject_cast<QSplashScreen *>(top))
                        for (QLabel *label : top->findChildren<QLabel *>())
                            if (label->text().startsWith(QStringLiteral("ZKKalvix")))
                                splashTitle = label->text();
            });
        });
        const QString version = newestHistoryVersion(rig->app());
        QVERIFY(!version.isEmpty());
        QCOMPARE(rig->app()->appVersion(), version);
        QCOMPARE(rig->app()->appFullName(), QStringLiteral("ZKKalvix-") + version);
        QCOMPARE(rig->app()->mainWindow()->windowTitle(), QStringLiteral("ZKKalvix V") + version);
        QCOMPARE(splashTitle, QStringLiteral("ZKKalvix V") + version);
    }
};

QTEST_MAIN(TestAppSession)
#include "tst_appsession.moc"
