// The device plug-in with a drive database that does not load, and the function interface's
// helpers in the running application.
#include "app/api/IOptionManager.h"
#include "app/api/Theme.h"
#include "app/core/ZKApplication.h"
#include "app/log/TextOutput.h"
#include "device/project/DeviceApplication.h"
#include "device/tree/FuncBoxWin.h"
#include "device/tree/ToolBox.h"
#include "device/tree/ToolPage.h"
#include "tests/device/DeviceProbes.h"
#include "tests/launcher/SimLauncher.h"
#include "tests/support/AppRig.h"
#include "tests/support/EventLogLines.h"
#include "tests/support/TextContrast.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/DueProbe.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QTextBlock>
#include <QtTest>

#include <memory>

// Starts the application with a database folder that does not exist, then checks that the failure
// is reported, that builds are refused, and that the function helpers still work. One application
// serves the tests, so the order counts: the startup message is checked before another test clears
// the list, and the exit test destroys the application after the others are done with it. Themes
// are switched through the shared setting App/Qss, and small probe functions record the ticks,
// option notices and states they receive.
class TestDevicePlugin : public QObject
{
    Q_OBJECT
private:
    // Gives a path that is unique to this run; the subfolder named below is not created, which is
    // what makes the database fail to load.
    QTemporaryDir m_empty;
    std::unique_ptr<DialogAnswers> m_dialogs;
    std::unique_ptr<SimLauncher> m_launcher;
    // Declared last, so it is destroyed first, while the launcher and the dialog helper still
    // exist.
    std::unique_ptr<AppRig> m_rig;

    ZKTW::ZKApplication *app() const { return m_rig->app(); }
    DeviceApplication *plugin() const { return qobject_cast<DeviceApplication *>(app()->deviceManager()); }

private slots:
    void initTestCase()
    {
        // Must exist before the application starts, because the database error is raised during
        // startup and is recorded here.
        m_dialogs.reset(new DialogAnswers);
        SimLauncher::Options o;
        o.drives = 0;
        o.databaseFolder = m_empty.filePath("no-database");
        m_launcher.reset(new SimLauncher(o));
        AppRig::Options rig;
        // Runs before the application initialises, so the launcher is installed by the time the
        // plug-in looks for its database.
        rig.beforeInit = [this](ZKTW::ZKApplication *a) { m_launcher->install(a); };
        m_rig.reset(new AppRig(rig));
        QVERIFY(plugin());
    }

    void databaseErrorShownAndLogged()
    {
        const QString error = QStringLiteral("数据库路径不存在！  路径:%1").arg(m_empty.filePath("no-database"));
        // Counts from startup, without clearing first: loading must have complained exactly once.
        QCOMPARE(m_dialogs->messages.size(), 1);
        QCOMPARE(m_dialogs->messages.first().icon, QMessageBox::Critical);
        QCOMPARE(m_dialogs->shown(), QStringList{"错误: " + error});
        QTextDocument *log = app()->outputWindow()->document();
        QStringList red;
        // Walks the log block by block and keeps the lines drawn in the error colour, so an
        // unexpected second error fails the test too.
        for (QTextBlock b = log->firstBlock(); b.isValid(); b = b.next())
            if (!b.text().isEmpty() && eventLogLineColor(b) == app()->outputWindow()->errorColor())
                red << b.text();
        QCOMPARE(red.size(), 1);
        // Compares the end of the line, which leaves whatever the log puts in front open.
        QVERIFY2(red.first().endsWith(" Database loading: " + error), qPrintable(red.first()));
        // The window is there all the same, with the project-level functions.
        QVERIFY(app()->mainWindow()->isVisible());
        QVERIFY(plugin()->funcBoxWin()->toolBox()->page("通用功能"));
    }

    void buildsRefusedWithoutDatabase()
    {
        m_dialogs->messages.clear();
        plugin()->buildOnlineAction()->trigger();
        plugin()->buildOfflineAction()->trigger();
        // One message per trigger: neither action gets past the missing database.
        QCOMPARE(m_dialogs->shown(), (QStringList{"错误: 未找到可用数据库！", "错误: 未找到可用数据库！"}));
        QCOMPARE(m_dialogs->execs, 0);
        QVERIFY(plugin()->getDeviceIndexList().isEmpty());
    }

    void otherOptionsChangeNothing()
    {
        // The guarded pointer turns null if the page is deleted, so a rebuilt page fails the
        // comparison even if it lands at the same address.
        QPointer<ToolPage> page = plugin()->funcBoxWin()->toolBox()->page("通用功能");
        app()->optionManager()->notifyApplyOption("option/DeviceManager");
        QCOMPARE(plugin()->funcBoxWin()->toolBox()->page("通用功能"), page.data());
    }

    void labelStyles_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("plain");
        QTest::newRow("unset") << QString() << "QLabel{color:#DFE1E2;font-size:9px;border:none;border-radius:none;}";
        QTest::newRow("Dark") << "Dark" << "QLabel{color:#DFE1E2;font-size:9px;border:none;border-radius:none;}";
        QTest::newRow("Light") << "Light" << "QLabel{color:#19232D;font-size:9px;border:none;border-radius:none;}";
        QTest::newRow("Normal") << "Normal" << "QLabel{color:#19232D;font-size:9px;border:none;border-radius:none;}";
    }
    void labelStyles()
    {
        QFETCH(QString, theme);
        // The row without a theme removes the key instead of storing an empty text, so a value
        // from an earlier row cannot remain.
        if (theme.isEmpty())
            app()->settings()->remove("App/Qss");
        else
            app()->settings()->setValue("App/Qss", theme);
        // Device 0 does not exist in this run, which is why the device model is null at the end.
        ProbeFunction f(0, app());
        QCOMPARE(f.currentTheme(), theme);
        QTEST(f.labelStyleSheet(false), "plain");
        // The highlight's orange is the dark theme's; the others get an orange that reads on
        // their background.
        const QString lit = f.labelStyleSheet(true);
        // Fixes the whole highlight style except the colour, which is captured as six lower-case
        // hex digits and judged separately.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^QLabel\\{color:(#[0-9a-f]{6});font-size:16px;font-weight:bold;"
                                              "border-radius:5px;border: 4px solid #48b0f5;\\}$"))
                .match(lit);
        QVERIFY2(m.hasMatch(), qPrintable(lit));
        const QColor colour(m.captured(1));
        // The exact orange, 255, 95, 67, is demanded for Dark alone. With no theme set the check
        // goes the other way, even though the plain text then uses the dark theme's colour.
        if (theme == QLatin1String("Dark"))
            QCOMPARE(colour, QColor(0xff, 0x5f, 0x43));
        else
            QVERIFY2(contrast::isReadableVariant(colour, QColor(0xff, 0x5f, 0x43), themeColor(theme, 24)),
                     qPrintable(lit));
        QVERIFY(!f.getDeviceModel());
    }

    void adaptLabel_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("sheet");
        // A label is recoloured when it carries the text colour meant for the opposite background.
        // A fitting colour or an unrelated one such as #123456 gets no style sheet.
        QTest::newRow("dark text on dark") << "Dark" << "#19232d" << "QLabel{color: #DFE1E2}";
        QTest::newRow("light text on light") << "Light" << "#dfe1e2" << "QLabel{color: #19232D}";
        QTest::newRow("light text on normal") << "Normal" << "#dfe1e2" << "QLabel{color: #19232D}";
        QTest::newRow("fits dark") << "Dark" << "#dfe1e2" << "";
        QTest::newRow("other colour") << "Dark" << "#123456" << "";
        QTest::newRow("theme unset") << "" << "#19232d" << "";
    }
    void adaptLabel()
    {
        QFETCH(QString, theme);
        QFETCH(QString, color);
        app()->settings()->setValue("App/Qss", theme);
        ProbeFunction f(0, app());
        QLabel label;
        // QLabel draws its text in the WindowText colour; the palette is a copy and has to be set
        // back on the label to take effect.
        QPalette p = label.palette();
        p.setColor(QPalette::WindowText, QColor(color));
        label.setPalette(p);
        f.adaptLabelColor(&label);
        QTEST(label.styleSheet(), "sheet");
        // Later tests share the settings, so the theme is put back to Normal.
        app()->settings()->setValue("App/Qss", "Normal");
    }

    void connectionsOnlyWithApplication()
    {
        ProbeFunction withApp(0, app());
        // The control: it lives through the same waiting time and the same notices, so its empty
        // records show that the missing application makes the difference.
        ProbeFunction without(0, nullptr);
        QTRY_VERIFY(withApp.ticks > 3);
        // The tick passes on 10 ms, the step the time divider is counted in.
        QCOMPARE(withApp.lastMs, 10);
        QCOMPARE(without.ticks, 0);
        app()->optionManager()->notifyApplyOption("option/app");
        QCOMPARE(withApp.options, QStringList{"option/app"});
        QVERIFY(without.options.isEmpty());
        // The log line reaches the event log only through a function with an application.
        emit withApp.signal_addLogMsg("Probe", "with application", false);
        emit without.signal_addLogMsg("Probe", "without application", false);
        const QString text = app()->outputWindow()->toPlainText();
        QVERIFY(text.contains("Probe: with application"));
        QVERIFY(!text.contains("without application"));
    }

    void axisPartOfDeviceWithoutLink()
    {
        ProbeFunction owner(4, app());
        // The part is given its owner alone and must derive device 4 and the application from it.
        // Declared second, it is also destroyed first.
        AxisProbe part(2, &owner);
        QCOMPARE(part.deviceIndex(), 4);
        QCOMPARE(part.appObject(), app());
        QCOMPARE(part.axisNumber(), 2);
        QCOMPARE(part.info().key, QStringLiteral("func/Feedback")); // the owner's row
        // 31 ticks of 10 ms are about 310 ms, so the limit of 3000 ms leaves room for a slow
        // machine.
        QTRY_VERIFY_WITH_TIMEOUT(part.due >= 1, 3000); // ticks arrive; the divider lets the 31st through
        QVERIFY(part.states.isEmpty());
    }

    void perspectiveSaved()
    {
        // Removing the group drops the keys below it, so what is found afterwards was written by
        // this save.
        app()->settings()->remove("Perspectives");
        plugin()->savePerspective();
        QVERIFY(app()->settings()->childGroups().contains("Perspectives"));
        // QSettings numbers the entries of an array from 1, which makes this the first
        // perspective.
        QCOMPARE(app()->settings()->value("Perspectives/1/Name").toString(), QStringLiteral("text"));
        QVERIFY(!app()->settings()->value("Perspectives/1/State").toByteArray().isEmpty());
    }

    // Deleting the plug-in waits for the second close step (its one-second timer), with or
    // without a project; bench_deviceexit measures how long.
    void exitWithoutProjectTakesASecond()
    {
        // Set below the one-second timer and started before the reset: it can have fired only if
        // the deletion really waited.
        const DueProbe probe(800);
        // Destroys the application, so a test that uses app() or plugin() has to be declared above
        // this one.
        m_rig.reset();
        QVERIFY(probe.fired());
    }

    void cleanupTestCase()
    {
        // Does nothing if the exit test has already released the rig. The order is the reverse of
        // the setup: the launcher outlives the application it was installed in, and the dialog
        // helper outlives both.
        m_rig.reset();
        m_launcher.reset();
        m_dialogs.reset();
    }
};

QTEST_MAIN(TestDevicePlugin)
#include "tst_deviceplugin.moc"
