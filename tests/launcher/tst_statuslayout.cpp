// The whole application over two simulated four-axis drives: the window fits common laptop
// screens and small ones, with every value, lamp and link state of both drives' status bars and
// every other text of the window fully shown; each drive's status row and tool bar says which drive
// it belongs to.
#include "app/api/IActionManager.h"
#include "app/core/ZKApplication.h"
#include "app/options/OptionsWidget.h"
#include "device/functions/FuncManager.h"
#include "device/project/DeviceApplication.h"
#include "device/statusbar/AxisStateWidget.h"
#include "devicelib/nodes/CommuNode.h"
#include "tests/launcher/LaunchedDrives.h"
#include "tests/support/ScreenHelpers.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QScopeGuard>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <memory>

class tst_StatusLayout : public QObject
{
    Q_OBJECT

    DeviceApplication *plugin() const { return m_run.plugin(); }
    QWidget *statusOf(int device) const
    {
        FuncManager *fm = plugin()->getFuncManager(device);
        return fm && fm->statusWidget() ? fm->statusWidget()->widget().data() : nullptr;
    }

    // What asks for more width than the screen has, down to the widget that asks first: the
    // window's parts and, within each too wide one, its children in turn.
    static QString widest(QWidget *root, int width)
    {
        QStringList out;
        QWidget *w = root;
        while (w) {
            out << QStringLiteral("%1 %2 (%3)")
                       .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                       .arg(qMax(w->minimumSizeHint().width(), w->minimumWidth()));
            QWidget *next = nullptr;
            for (QWidget *child : w->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
                const int need = qMax(child->minimumSizeHint().width(), child->minimumWidth());
                if (child->isVisibleTo(root) && need > width && (!next || need > next->minimumSizeHint().width()))
                    next = child;
            }
            w = next;
        }
        return out.join(QStringLiteral(" > "));
    }

    // Visible labels, buttons and boxes of the window drawn narrower than their text needs or
    // cut by a parent; unless `scrolling` is refused, what a scroll area shows in part is meant
    // to be scrolled to. `checked` counts the texts looked at.
    static QStringList clippedTexts(QWidget *window, bool scrolling = true, int *checked = nullptr)
    {
        QStringList out;
        for (QWidget *w : window->findChildren<QWidget *>()) {
            if (!w->isVisible() || w->window() != window)
                continue;
            QString text;
            if (auto *label = qobject_cast<QLabel *>(w))
                text = label->text();
            else if (auto *button = qobject_cast<QAbstractButton *>(w))
                text = button->text();
            if (auto *tool = qobject_cast<QToolButton *>(w)) {
                Qt::ToolButtonStyle style = tool->toolButtonStyle();
                if (style == Qt::ToolButtonFollowStyle)
                    style = Qt::ToolButtonStyle(tool->style()->styleHint(QStyle::SH_ToolButtonStyle));
                if (style == Qt::ToolButtonIconOnly && !tool->icon().isNull())
                    continue; // the text is not drawn
            }
            if (text.isEmpty() || text.contains(QLatin1Char('<')))
                continue;
            bool scrolled = false;
            for (QWidget *p = w->parentWidget(); p && !scrolled; p = p->parentWidget())
                scrolled = qobject_cast<QAbstractScrollArea *>(p) != nullptr;
            if (scrolled && scrolling)
                continue;
            if (checked)
                ++*checked;
            const QString what = QStringLiteral("%1 '%2' %3x%4")
                                     .arg(w->objectName(), text)
                                     .arg(w->width())
                                     .arg(w->height());
            // A tool bar may give its buttons a little less than they ask for: what counts
            // there is that the text itself is drawn whole.
            const int need = qobject_cast<QToolButton *>(w)
                                 ? w->fontMetrics().horizontalAdvance(QString(text).remove(QLatin1Char('&'))) + 2
                                 : w->minimumSizeHint().width();
            if (w->visibleRegion().boundingRect() != w->rect())
                out << what + QStringLiteral(" cut by its parent");
            else if (w->width() < need)
                out << what + QStringLiteral(" needs %1").arg(need);
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        SimLauncher::Options o;
        o.drives = 2;
        o.axes = 4;
        m_run.start(o);
        QVERIFY(plugin());
        QVERIFY(m_run.waitOnline());
        QTRY_VERIFY_WITH_TIMEOUT(statusOf(0) && statusOf(1), 10000);
        QMainWindow *window = m_run.app()->mainWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    void cleanupTestCase() { m_run.rig.reset(); }

    // Two drives side by side: each row and each tool bar starts with its drive, named as the
    // function tree names it.
    void rowsAndBarsNameTheirDrive()
    {
        ZKapi::IActionManager *actions = m_run.app()->actionManager();
        QVERIFY(actions);
        QMainWindow *window = m_run.app()->mainWindow();
        window->resize(1600, 1000);
        QTRY_COMPARE(window->width(), 1600);
        for (int device : {0, 1}) {
            const QString name = QStringLiteral("Node %1").arg(device);
            auto *row = statusOf(device) ? statusOf(device)->findChild<QLabel *>(QStringLiteral("lDrive")) : nullptr;
            QVERIFY2(row && row->isVisible(), qPrintable(name));
            QCOMPARE(row->text(), name);
            QToolBar *bar = actions->toolBar(QStringLiteral("Device%1").arg(device));
            QVERIFY2(bar && bar->isVisible(), qPrintable(name));
            auto *label = bar->findChild<QLabel *>(QStringLiteral("driveLabel"));
            QVERIFY2(label && label->isVisible(), qPrintable(name));
            QCOMPARE(label->text(), name);
            QVERIFY(label->toolTip().startsWith(QStringLiteral("%1-").arg(device)));
            // The name comes first, before the bar's buttons.
            for (QAction *action : bar->actions()) {
                if (QWidget *button = bar->widgetForAction(action); button && button != label && button->isVisible())
                    QVERIFY2(button->x() > label->x(), qPrintable(action->text()));
            }
        }
    }

    void fitsTheScreen_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("1600x1000") << 1600 << 1000;
        QTest::newRow("1366x768") << 1366 << 768;
        QTest::newRow("1024x700") << 1024 << 700;
    }

    void fitsTheScreen()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QMainWindow *window = m_run.app()->mainWindow();
        // Nothing in the window may ask for more than the screen: the window would grow past it.
        QVERIFY2(window->minimumSizeHint().width() <= width && window->minimumWidth() <= width,
                 qPrintable(widest(window, width)));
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
        // Nor is any other text of the window cut: tool bars, function tree, docks.
        const QStringList cut = clippedTexts(window);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }

    // The options dialog at its smallest, 800x600, on every page in every theme: every text,
    // the device page's password "确认" and the dialog's own buttons among them, shows whole
    // without scrolling.
    void optionsDialogFitsItsSmallestSize_data()
    {
        QTest::addColumn<QString>("theme");
        for (const char *theme : {"Normal", "Dark", "Light"})
            QTest::newRow(theme) << QString::fromLatin1(theme);
    }

    void optionsDialogFitsItsSmallestSize()
    {
        QFETCH(QString, theme);
        ZKTW::ZKApplication *app = m_run.app();
        screens::setTheme(app, theme);
        QStringList cut;
        QStringList pages;
        int checked = 0;
        bool ran = false;
        QTimer::singleShot(0, this, [&] {
            ran = true;
            auto *dialog = qobject_cast<OptionsWidget *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            // A failed check still closes the dialog: the test goes on after exec.
            auto close = qScopeGuard([dialog] { dialog->reject(); });
            dialog->resize(800, 600);
            QTRY_COMPARE(dialog->size(), QSize(800, 600));
            for (int row = 0; row < dialog->listWidget()->count(); ++row) {
                dialog->listWidget()->setCurrentRow(row);
                QCoreApplication::processEvents();
                QCOMPARE(dialog->size(), QSize(800, 600));
                const QString page = dialog->listWidget()->item(row)->text();
                pages << page;
                for (const QString &what : clippedTexts(dialog, false, &checked))
                    cut << QStringLiteral("%1: %2").arg(page, what);
            }
            if (QDir().mkpath(QStringLiteral(ZK_SHOT_DIR)))
                dialog->grab().save(QStringLiteral("%1/options-800x600-%2.png").arg(ZK_SHOT_DIR, theme));
        });
        app->optionAction()->trigger();
        QVERIFY(ran);
        QCOMPARE(pages, (QStringList{"通用配置", "事件日志", "调试设置"}));
        QVERIFY2(checked > 10, qPrintable(QString::number(checked)));
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }

private:
    LaunchedDrives m_run;
};

QTEST_MAIN(tst_StatusLayout)
#include "tst_statuslayout.moc"
