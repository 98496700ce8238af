// The whole start-up in this process, then the close road with the
// process-ending step replaced.
#include "app/core/AppMain.h"
#include "app/api/AppTimer.h"
#include "app/core/SystemHooks.h"
#include "app/core/ZKApplication.h"
#include "tests/support/AppRig.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSplashScreen>
#include <QtTest>

#include <memory>

#include <qtadvanceddocking/DockManager.h>

namespace {

// Receiver for the timer signal. It drops the int that the signal carries and counts arrivals
// alone.
class TickCounter : public QObject
{
    Q_OBJECT
public:
    int ticks = 0;
public slots:
    void onTick(int) { ++ticks; }
};

// Counts opaque pixels that match the colour exactly; half-transparent edge pixels are left out.
// QImage::pixel returns alpha too, so rgb must carry alpha 255, as QColor::rgb() gives.
int countPixels(const QImage &img, QRgb rgb)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y).alpha() == 255 && img.pixel(x, y) == rgb)
                ++n;
    return n;
}

} // namespace

// The slots share one started application and Qt Test runs them in the order written. The close
// test has to stay last before the cleanup, and it relies on the theme test having put App/Qss
// back to Normal.
class TestAppInit : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<AppRig> m_rig;
    // Borrowed from the rig; not to be used once cleanupTestCase has reset m_rig.
    ZKTW::ZKApplication *m_app = nullptr;
    // Exit codes handed to the replaced process-ending step, in call order. Tests clear the list
    // before the action they measure.
    QList<int> m_endCalls;

private slots:
    void initTestCase()
    {
        AppRig::Options o;
        o.settingsFile = QStringLiteral("LocalSet/app.ini");
        // Records the code and returns, so this test process lives on after the application is
        // closed.
        o.endProcess = [this](int code) { m_endCalls << code; };
        o.beforeInit = [](ZKTW::ZKApplication *app) {
            // Splash on, so its steps run; it must be gone when init returns.
            app->settings()->setValue("App/SplashVisible", true);
        };
        m_rig = std::make_unique<AppRig>(o);
        m_app = m_rig->app();
    }

    void pathsAndNames()
    {
        QVERIFY(m_app->localSetPath().endsWith("/LocalSet/"));
        // LocalSet appears twice because the settings file name given to the rig already starts
        // with its own LocalSet folder.
        QCOMPARE(m_app->settingsFilePath(), m_app->rootPath() + "/LocalSet/LocalSet/app.ini");
        QCOMPARE(m_app->resourcePath(), m_app->rootPath() + "/Resource");
        QCOMPARE(m_app->rootPath(), QFileInfo(QCoreApplication::applicationDirPath() + "/..").canonicalFilePath());
        QCOMPARE(m_app->appFullName(), QStringLiteral("ZKKalvix-") + m_app->appVersion());
        // Needs at least two numeric parts: 1.2 matches, a bare 1 does not.
        QVERIFY(QRegularExpression("^\\d+(\\.\\d+)+$").match(m_app->appVersion()).hasMatch());
        QCOMPARE(m_app->userLevel(), 1);
        QCOMPARE(QThread::currentThread()->objectName(), QStringLiteral("Main Thread"));
        QCOMPARE(m_app->deviceManager(), nullptr);
    }

    void firstStartShape()
    {
        QMainWindow *w = m_app->mainWindow();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("ZKKalvix V") + m_app->appVersion());
        QVERIFY(w->isVisible());
        QVERIFY(!w->menuBar()->isVisible());
        QCOMPARE(w->centralWidget(), m_app->dockManager());
        QVERIFY(qobject_cast<ads::CDockManager *>(m_app->dockManager()));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The cast truncates: a 1366x768 screen gives 1092x614.
        QCOMPARE(w->size(), QSize(int(screen.width() * 0.8), int(screen.height() * 0.8)));
        QCOMPARE(m_app->settings()->value("App/Qss").toString(), QStringLiteral("Normal"));
        QVERIFY(qApp->styleSheet().contains("#cce8ff"));
        // A splash screen object may still exist at this point, but it must be hidden.
        for (QWidget *top : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<QSplashScreen *>(top) || !top->isVisible());
    }

    void ticksArriveOnceTheLoopRuns()
    {
        TickCounter counter;
        const QMetaObject::Connection tick =
            connect(m_app->appTimer(), &ZKTW::AppTimer::signal_timeout, &counter, &TickCounter::onTick);
        // Undone before the counter goes: a receiver deleted while the timer's thread queues a
        // tick for it would leave that call's slot object behind.
        const auto undo = qScopeGuard([tick] { disconnect(tick); });
        // Queued ticks are delivered while this macro spins the event loop, for up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(counter.ticks >= 5, 10000);
    }

    void applicationIconFollowsTheme_data()
    {
        QTest::addColumn<QVariant>("theme");
        QTest::addColumn<QColor>("glyph");
        QTest::newRow("unset is dark") << QVariant() << QColor(Qt::white);
        QTest::newRow("Dark") << QVariant("Dark") << QColor(Qt::white);
        QTest::newRow("Light") << QVariant("Light") << QColor(Qt::black);
        QTest::newRow("Normal") << QVariant("Normal") << QColor(Qt::black);
    }
    void applicationIconFollowsTheme()
    {
        QFETCH(QVariant, theme);
        QFETCH(QColor, glyph);
        // A null variant means the key is absent, which is a different case from any stored value.
        if (theme.isNull())
            m_app->settings()->remove("App/Qss");
        else
            m_app->settings()->setValue("App/Qss", theme);
        const QIcon icon = m_app->icon("Close");
        QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(32, 32)});
        // The icon has 1024 pixels; asking for more than 50 in the exact glyph colour leaves room
        // for blended edges.
        QVERIFY(countPixels(icon.pixmap(32, 32).toImage(), glyph.rgb()) > 50);
        // Pictures are the same in every theme.
        QVERIFY(!m_app->icon("func/Trace").isNull());
        QCOMPARE(m_app->oscilloscopeIcons().size(), 13);
        m_app->settings()->setValue("App/Qss", "Normal");
    }

    void closingSavesStateAndEndsProcess()
    {
        QPointer<QMainWindow> w = m_app->mainWindow();
        m_endCalls.clear();
        QVERIFY(w->close());
        // Closing may reach the end step more than once; what counts is that the first code is 0.
        QVERIFY(!m_endCalls.isEmpty());
        QCOMPARE(m_endCalls.first(), 0);
        // On disk, not only in memory: the real road ends the process right after.
        QSettings disk(m_app->settingsFile(), QSettings::IniFormat);
        QVERIFY(!disk.value("app/geometry").toByteArray().isEmpty());
        QVERIFY(!disk.value("app/state").toByteArray().isEmpty());
        QCOMPARE(disk.value("App/Qss").toString(), QStringLiteral("Normal"));
    }

    void cleanupTestCase()
    {
        m_endCalls.clear();
        m_rig.reset(); // runs the exit routine once more, then tears down
        // Comparing the whole list demands exactly one call during teardown.
        QCOMPARE(m_endCalls, QList<int>{0});
        // Comes after the reset, since the teardown still has to meet the recording step.
        SystemHooks::restoreDefaults();
    }
};

QTEST_MAIN(TestAppInit)
#include "tst_appinit.moc"
