// The whole application over two simulated four-axis drives: the axis status bars of both
// drives fit common laptop screens, with every value, lamp and link state fully shown.
#include "app/core/ZKApplication.h"
#include "device/functions/FuncManager.h"
#include "device/project/DeviceApplication.h"
#include "device/statusbar/AxisStateWidget.h"
#include "devicelib/nodes/CommuNode.h"
#include "tests/launcher/SimLauncher.h"
#include "tests/support/AppRig.h"
#include "tests/support/DialogAnswers.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QSettings>
#include <QStatusBar>
#include <QtTest>

#include <memory>

class tst_StatusLayout : public QObject
{
    Q_OBJECT

    DeviceApplication *plugin() const { return qobject_cast<DeviceApplication *>(m_rig->app()->deviceManager()); }
    QWidget *statusOf(int device) const
    {
        FuncManager *fm = plugin()->getFuncManager(device);
        return fm && fm->statusWidget() ? fm->statusWidget()->widget().data() : nullptr;
    }

private slots:
    void initTestCase()
    {
        m_dialogs.reset(new DialogAnswers);
        SimLauncher::Options o;
        o.drives = 2;
        o.axes = 4;
        m_launcher.reset(new SimLauncher(o));
        AppRig::Options rig;
        rig.beforeInit = [this](ZKTW::ZKApplication *a) {
            a->settings()->setValue(QStringLiteral("App/Qss"), QStringLiteral("Normal"));
            m_launcher->install(a);
        };
        m_rig.reset(new AppRig(rig));
        QVERIFY(plugin());
        QTRY_COMPARE_WITH_TIMEOUT(plugin()->getDeviceIndexList(), (QList<int>{0, 1}), 20000);
        for (int device : {0, 1})
            QTRY_VERIFY_WITH_TIMEOUT(plugin()->getCommuNode(device) &&
                                         plugin()->getCommuNode(device)->getCommuState() == CommuState_Online,
                                     20000);
        QTRY_VERIFY_WITH_TIMEOUT(statusOf(0) && statusOf(1), 10000);
        QMainWindow *window = m_rig->app()->mainWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    void cleanupTestCase()
    {
        m_rig.reset();
        m_launcher.reset();
        m_dialogs.reset();
    }

    void fitsTheScreen_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("1600x1000") << 1600 << 1000;
        QTest::newRow("1366x768") << 1366 << 768;
    }

    void fitsTheScreen()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QMainWindow *window = m_rig->app()->mainWindow();
        // The status bar must not ask for more than the screen: the window would grow past it.
        QVERIFY2(window->minimumSizeHint().width() <= width, qPrintable(QString::number(window->minimumSizeHint().width())));
        window->resize(width, height);
        QTRY_COMPARE(window->width(), width);
        QTest::qWait(50); // let the rows settle into the new width
        QCoreApplication::processEvents();
        QCOMPARE(window->width(), width);

        // Every text of both drives' bars lies wholly within what is shown.
        int texts = 0;
        for (int device : {0, 1}) {
            QWidget *bar = statusOf(device);
            QVERIFY(bar && bar->isVisible());
            const QRect inWindow(bar->mapTo(window, QPoint(0, 0)), bar->size());
            QVERIFY2(window->rect().contains(inWindow), qPrintable(QStringLiteral("device %1").arg(device)));
            QList<QWidget *> parts;
            for (QLabel *l : bar->findChildren<QLabel *>())
                if (!l->text().isEmpty())
                    parts << l;
            for (QComboBox *c : bar->findChildren<QComboBox *>())
                parts << c;
            for (QWidget *w : qAsConst(parts)) {
                if (!w->isVisibleTo(bar))
                    continue;
                ++texts;
                const QString what = QStringLiteral("device %1 %2 '%3' at %4 wide")
                                         .arg(device)
                                         .arg(w->objectName(),
                                              qobject_cast<QLabel *>(w) ? qobject_cast<QLabel *>(w)->text() : QString())
                                         .arg(width);
                QVERIFY2(w->isVisible(), qPrintable(what));
                // Clipped by any parent (the status bar, the window) shows as a smaller region.
                QCOMPARE(w->visibleRegion().boundingRect(), w->rect());
                QVERIFY2(w->width() >= w->minimumSizeHint().width(), qPrintable(what));
            }
        }
        // Four cards of two lines each, the axis values, lamps and link state, per drive.
        QVERIFY2(texts >= 2 * 12, qPrintable(QString::number(texts)));
        const QString shots = QStringLiteral(ZK_SHOT_DIR);
        if (QDir().mkpath(shots))
            window->grab().save(QStringLiteral("%1/statusbar-2x4-%2.png").arg(shots).arg(width));
    }

private:
    std::unique_ptr<DialogAnswers> m_dialogs;
    std::unique_ptr<SimLauncher> m_launcher;
    std::unique_ptr<AppRig> m_rig;
};

QTEST_MAIN(tst_StatusLayout)
#include "tst_statuslayout.moc"
