// The frame as start-up builds it: actions, menus, tool bars, the event log.
#include "app/api/ActionInfo.h"
#include "app/docking/ActionManager.h"
#include "app/core/AppMain.h"
#include "app/api/IActionContext.h"
#include "app/api/IOptionManager.h"
#include "app/api/Theme.h"
#include "app/options/AppOption.h"
#include "app/docking/SplitActionToolBar.h"
#include "app/docking/SplitDockWidget.h"
#include "app/docking/SplitWindowStyle.h"
#include "app/core/SystemHooks.h"
#include "app/log/TextOutput.h"
#include "app/docking/ToolMainWindow.h"
#include "app/core/ZKApplication.h"
#include "tests/support/AppRig.h"

#include <QHeaderView>
#include <QMainWindow>
#include <QMessageBox>
#include <QTextBlock>
#include <QMenu>
#include <QStandardItemModel>
#include <QTreeView>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Contrast ratio of two opaque colours (relative luminance, sRGB).
double contrast(const QColor &a, const QColor &b)
{
    auto luminance = [](const QColor &c) {
        // Undoes the sRGB curve, which is linear near black and a power function above: a channel
        // of 0.5 contributes about 0.214, not half.
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // Taking the larger luminance first makes the order of the arguments irrelevant. Black and
    // white give 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a colour with alpha looks like over an opaque background.
QColor over(const QColor &fg, const QColor &bg)
{
    // Each channel is a weighted mean: black at alpha 0.5 over white gives 0 * 0.5 + 1 * 0.5, a
    // mid grey. The result is opaque, as contrast() needs it.
    const double a = fg.alphaF();
    return QColor::fromRgbF(fg.redF() * a + bg.redF() * (1 - a), fg.greenF() * a + bg.greenF() * (1 - a),
                            fg.blueF() * a + bg.blueF() * (1 - a));
}

QColor lineColor(const QTextBlock &block)
{
    QTextCursor c(block);
    // A cursor reports the format of the character before it, so at the end of the block this is
    // the colour of the line's last character.
    c.movePosition(QTextCursor::EndOfBlock);
    return c.charFormat().foreground().color();
}

bool clearlyRed(const QColor &c)
{
    const int hue = c.hsvHue();
    // Hue is a circle, so red lies at both ends: 350 and 10 pass, 20 does not. Colours without a
    // hue report -1, which would pass the first comparison; the saturation limit rejects them.
    return (hue <= 15 || hue >= 345) && c.hsvSaturationF() >= 0.6;
}

QString pngPath(const QString &name)
{
    // mkpath also succeeds when the folder exists, so callers can save to the returned path
    // straight away.
    QDir().mkpath(QStringLiteral(ZK_APP_PNG_DIR));
    return QStringLiteral(ZK_APP_PNG_DIR "/") + name;
}

} // namespace

// The tests share one application, built in initTestCase, and QtTest runs them in the order of
// declaration. Some depend on that: the start-up line has to be checked before other tests write
// to the log, and tests that change shortcuts, themes or hooks put them back for the ones that
// follow.
class TestAppFrame : public QObject
{
    Q_OBJECT
private:
    // Owns the application; m_app is a plain pointer into it and is valid only between
    // initTestCase and cleanupTestCase.
    std::unique_ptr<AppRig> m_rig;
    ZKTW::ZKApplication *m_app = nullptr;
    // The cast is unchecked: it relies on the application's action manager really being an
    // ActionManager.
    ActionManager *registry() { return static_cast<ActionManager *>(m_app->actionManager()); }
    SplitWindowStyle *style()
    {
        return static_cast<SplitWindowStyle *>(static_cast<ToolMainWindow *>(m_app->mainWindow())->windowStyle());
    }

private slots:
    void initTestCase()
    {
        AppRig::Options o;
        // A hook that does nothing, so a request to end the process made through it leaves the
        // test program running.
        o.endProcess = [](int) {};
        o.beforeInit = [](ZKTW::ZKApplication *app) {
            // A user key stored before start-up wins over the default.
            app->settings()->setValue("keybord_shortcuts/action/About", "F1");
        };
        m_rig = std::make_unique<AppRig>(o);
        m_app = m_rig->app();
    }

    void cleanupTestCase()
    {
        m_rig.reset(); // everything built here must go with it (leak-checked build)
    }

    void registeredActions()
    {
        QCOMPARE(m_app->exitAction()->shortcut(), QKeySequence("Ctrl+Q"));
        QCOMPARE(m_app->fullScreenAction()->shortcut(), QKeySequence("Ctrl+Shift+F11"));
        ActionInfo *about = registry()->actionInfo("action/About");
        QVERIFY(about);
        QVERIFY(about->defaultShortcuts.isEmpty());
        // F1 can only come from the setting written in initTestCase, since the default checked
        // above is empty.
        QCOMPARE(about->shortcuts, QStringLiteral("F1"));
        ActionInfo *toggle = registry()->actionInfo("toolbar_visable");
        QVERIFY(toggle);
        QCOMPARE(toggle->action->shortcut(), QKeySequence("Ctrl+T"));
        // The tool tip is built from the action's text with the key in brackets behind it.
        QCOMPARE(toggle->action->toolTip(), toggle->action->text() + " (Ctrl+T)");
        QCOMPARE(registry()->actionInfo("ToolWindow_EventLog")->action->shortcut(), QKeySequence("Alt+0"));
        // Looked up in lower case although the context is listed as "App" below: the search
        // ignores case.
        QVERIFY(registry()->findActionContext("app"));
        QCOMPARE(registry()->actionContextNames(), QStringList{"App"});
        // Exit and tool-bar toggle fire although the menu bar is hidden.
        QVERIFY(m_app->mainWindow()->actions().contains(m_app->exitAction()));
        QVERIFY(m_app->mainWindow()->actions().contains(toggle->action));
        QCOMPARE(registry()->menuIds(), (QStringList{"menu/help", "menu/tools", "menu/view"}));
        QVERIFY(registry()->menu("menu/tools")->actions().contains(m_app->outputAction()));
    }

    void userShortcutsStoredOnlyWhileDifferent()
    {
        QSettings *s = m_app->settings();
        registry()->setActionShortcuts("action/FullScreen", "F11");
        QCOMPARE(s->value("keybord_shortcuts/action/FullScreen").toString(), QStringLiteral("F11"));
        QCOMPARE(m_app->fullScreenAction()->shortcut(), QKeySequence("F11"));
        // The default in other letter case. It has to be recognised as the same key sequence,
        // which removes the stored entry instead of keeping a second spelling of the default.
        registry()->setActionShortcuts("action/FullScreen", "ctrl+shift+f11");
        QVERIFY(!s->contains("keybord_shortcuts/action/FullScreen"));
        const QString tip = m_app->fullScreenAction()->toolTip();
        // No key at all is a user choice too and differs from the default, so it has to be stored.
        // The tool tip stays as it was.
        registry()->setActionShortcuts("action/FullScreen", "");
        QVERIFY(m_app->fullScreenAction()->shortcut().isEmpty());
        QCOMPARE(m_app->fullScreenAction()->toolTip(), tip);
        QCOMPARE(s->value("keybord_shortcuts/action/FullScreen").toString(), QString());
        // value() also gives an empty string for a missing entry, so only contains() proves that
        // the empty choice was written.
        QVERIFY(s->contains("keybord_shortcuts/action/FullScreen"));
        // Back to the default for the tests that follow.
        registry()->setActionShortcuts("action/FullScreen", "Ctrl+Shift+F11");
        registry()->setActionShortcuts("no/such/id", "F2"); // ignored
        QVERIFY(!s->contains("keybord_shortcuts/no/such/id"));
    }

    void contextsFollowTheirOwners()
    {
        auto *owner = new QObject;
        // The action is a child of the owner, so deleting the owner below destroys both. The
        // registry then has to forget the context and the action, or it would keep pointers to
        // deleted objects.
        auto *action = new QAction("probe", owner);
        registry()->regAction(owner, "Probe", action, "probe/id", "Ctrl+9", false);
        QCOMPARE(action->shortcut(), QKeySequence("Ctrl+9"));
        QCOMPARE(action->data().toString(), QStringLiteral("probe/id"));
        QVERIFY(registry()->findActionContext("PROBE"));
        delete owner;
        QVERIFY(!registry()->findActionContext("Probe"));
        QVERIFY(!registry()->actionInfo("probe/id"));
    }

    void toolBarOrder()
    {
        QToolBar *main = registry()->mainToolBar();
        QToolBar *general = registry()->toolBar("toolbar/General");
        QToolBar *right = registry()->toolBar("toolbar/General_Right");
        // The new bar is expected between the general bar and the right one, not at the end, so
        // the right group keeps its place.
        QToolBar *extra = registry()->insertToolBar("toolbar/Extra", "x", QString(), QString());
        QVERIFY(general && right && extra);
        QList<QWidget *> order;
        // The tool bars sit inside the main bar as widgets, so each action is turned into its
        // widget to compare the order.
        for (QAction *a : main->actions())
            order << main->widgetForAction(a);
        QCOMPARE(order, (QList<QWidget *>{general, extra, right}));
        // A known id returns the existing bar and does not create a second one, even with another
        // title.
        QCOMPARE(registry()->insertToolBar("toolbar/Extra", "other", QString(), QString()), extra);

        auto *one = new QAction("one", extra);
        auto *two = new QAction("two", extra);
        // The return value is the separator placed behind the action, not the action itself, which
        // is why two calls leave four entries in the bar.
        QAction *sep1 = registry()->addToolBarAction("toolbar/Extra", one);
        QAction *sep2 = registry()->addToolBarAction("toolbar/Extra", two);
        QVERIFY(sep1->isSeparator() && sep2->isSeparator());
        QCOMPARE(extra->actions(), (QList<QAction *>{one, sep1, two, sep2}));
        // An unknown bar id gives a null pointer.
        QCOMPARE(registry()->addToolBarAction("toolbar/None", one), nullptr);

        QStringList texts;
        // Separators and other embedded widgets are not tool buttons and are left out, so only the
        // texts of real buttons are compared.
        for (QAction *a : right->actions())
            if (!right->widgetForAction(a) || qobject_cast<QToolButton *>(right->widgetForAction(a)))
                texts << a->text();
        QCOMPARE(texts, (QStringList{"选项", "全屏", "关于软件", "帮助"}));
        QCOMPARE(main->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    }

    void startUpLineIsBlue()
    {
        TextOutput *log = m_app->outputWindow();
        QVERIFY(log);
        // The line may be written after start-up has returned, so the check is repeated while
        // events are processed, until it holds or the time limit is reached.
        QTRY_VERIFY(log->toPlainText().contains("App: Finished loading"));
        const QString line = log->document()->firstBlock().text();
        // The time of day differs on each run, so it is matched by its form while the rest of the
        // line must be exact.
        QVERIFY2(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d App: Finished loading$").match(line).hasMatch(),
                 qPrintable(line));
        QTextCursor c(log->document()->firstBlock());
        c.movePosition(QTextCursor::EndOfBlock);
        // rgb() leaves out the transparency, so a line that has begun to fade still compares
        // equal.
        QCOMPARE(c.charFormat().foreground().color().rgb(), QColor("#0055ff").rgb());
        // An ordinary line must not open the log; errorLineOpensTheLogInRed starts from this
        // closed state.
        QVERIFY(!m_app->outputAction()->isChecked());
        QCOMPARE(style()->areaBar(8)->dock1()->windowActions(), QList<QAction *>{m_app->outputAction()});
    }

    void errorLineOpensTheLogInRed()
    {
        SplitDockWidget *dock = style()->areaBar(8)->dock1();
        QVERIFY(!dock->isVisible());
        m_app->slot_addLogMsg("Drive", "link lost", true);
        QVERIFY(m_app->outputAction()->isChecked());
        QVERIFY(dock->isVisible());
        QCOMPARE(dock->toolWidget(), m_app->outputWindow());
        QCOMPARE(dock->windowTitle(), QStringLiteral("BottomDockWidget  -  事件日志"));
        // The newest line is in the block before the last one.
        QTextCursor c(m_app->outputWindow()->document()->lastBlock().previous());
        c.movePosition(QTextCursor::EndOfBlock);
        // Red, in a shade that reads on the theme's background.
        const QColor shown = c.charFormat().foreground().color();
        QCOMPARE(shown.rgb(), m_app->outputWindow()->errorColor().rgb());
        // Hue 0 is pure red. A grey has no hue and reports -1, so it would fail here.
        QCOMPARE(shown.hslHue(), 0);
        const QColor background = themeColor(appQssTheme(), 24);
        QVERIFY2(contrastRatio(shown, background) >= 4.5,
                 qPrintable(QStringLiteral("%1 on %2").arg(shown.name(), background.name())));
        QVERIFY(c.block().text().endsWith("Drive: link lost"));

        // The side button of the status bar hides it again.
        dock->hideAction()->trigger();
        QVERIFY(!m_app->outputAction()->isChecked());
        // After the user has hidden the log, an ordinary message leaves it hidden.
        m_app->slot_addLogMsg("App", "plain", false);
        QVERIFY(!m_app->outputAction()->isChecked());
    }

    void helpWithoutFileSaysSo()
    {
        // An empty working folder makes sure that no help file is found there. The former folder
        // is restored at the end, before this temporary one is removed.
        QTemporaryDir cwd;
        const QString oldCwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(cwd.path()));
        QStringList opened;
        // Records the path instead of opening a viewer, so the test can tell whether and with
        // which file help would have been opened.
        SystemHooks::setOpenHelp([&opened](const QString &path) { opened << path; });
        // The program's own folder is searched as well. A file there would be found, and the
        // missing-file case could not be tested.
        if (!SystemHooks::findHelpFile("help.chm").isEmpty())
            QSKIP("a help.chm lies next to the test program");
        QAction *help = nullptr;
        for (QAction *a : registry()->toolBar("toolbar/General_Right")->actions())
            if (a->text() == QStringLiteral("帮助"))
                help = a;
        QVERIFY(help);

        // trigger() has to return while the box is open; a box that blocked until it was answered
        // would stop the test here.
        help->trigger();
        QMessageBox *box = nullptr;
        // Boxes from earlier actions may still exist as hidden children, so only a visible one
        // counts.
        for (QMessageBox *b : m_app->mainWindow()->findChildren<QMessageBox *>())
            if (b->isVisible())
                box = b;
        QVERIFY2(box, "no message box");
        QVERIFY(opened.isEmpty());
        // The message has to name both places that were searched: the working folder and the
        // program's folder.
        const QString looked = QDir(cwd.path()).filePath("help.chm");
        QVERIFY2(box->text().contains(looked), qPrintable(box->text()));
        QVERIFY(box->text().contains(QDir(QCoreApplication::applicationDirPath()).filePath("help.chm")));
        const QString last = m_app->outputWindow()->document()->lastBlock().previous().text();
        QVERIFY2(last.contains("help.chm"), qPrintable(last));
        QVERIFY(box->grab().save(pngPath("help-missing.png")));
        box->close();
        QCoreApplication::processEvents();

        // With the file in the working folder it is opened and nothing is said.
        QFile file(looked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Comparing the number of blocks shows that the successful case adds no line to the log
        // either.
        const int blocks = m_app->outputWindow()->document()->blockCount();
        help->trigger();
        QCOMPARE(opened, QStringList{looked});
        for (QMessageBox *b : m_app->mainWindow()->findChildren<QMessageBox *>())
            QVERIFY(!b->isVisible());
        QCOMPARE(m_app->outputWindow()->document()->blockCount(), blocks);
        QDir::setCurrent(oldCwd);
        // The hook refers to the local list of opened paths, so it is taken out before that list
        // goes away.
        SystemHooks::setOpenHelp(nullptr);
    }

    // Both "App" contexts (the application's and the action manager's) reach the table.
    void everyShortcutIsInTheKeysTable()
    {
        AppOption page(m_app);
        page.load();
        QStandardItemModel *model = page.shortcutModel();
        QMap<QString, QStandardItem *> rows;
        // The model has two levels: contexts at the top, their actions below. In an action's row
        // column 0 holds the id and column 2 the editable keys, so the map leads from an id to its
        // keys item.
        for (int r = 0; r < model->rowCount(); ++r)
            for (int i = 0; i < model->item(r, 0)->rowCount(); ++i)
                rows.insert(model->item(r, 0)->child(i, 0)->text(), model->item(r, 0)->child(i, 2));
        int withKeys = 0;
        for (const QString &id : registry()->actionKeys()) {
            ActionInfo *info = registry()->actionInfo(id);
            if (info && info->action && !info->shortcuts.isEmpty()) {
                ++withKeys;
                QVERIFY2(rows.contains(id), qPrintable(id + " missing from the keys table"));
            }
        }
        // Without a minimum the loop would also pass if the registry returned no ids.
        QVERIFY(withKeys >= 4);

        // Ctrl+T can be edited and applied like any other row.
        QStandardItem *toggle = rows.value("toolbar_visable");
        QVERIFY(toggle);
        // Typed in lower case on purpose: the item has to rewrite the text in its normal spelling
        // and show the edited row in a heavier font.
        toggle->setText("ctrl+shift+t");
        QCOMPARE(toggle->text(), QStringLiteral("Ctrl+Shift+T"));
        QCOMPARE(toggle->font().weight(), 75);
        page.save();
        QAction *action = registry()->actionInfo("toolbar_visable")->action;
        QCOMPARE(action->shortcut(), QKeySequence("Ctrl+Shift+T"));
        page.load();
        // The row is searched again in the freshly loaded model, because the items collected in
        // the map before load() may no longer exist.
        for (int r = 0; r < model->rowCount(); ++r)
            for (int i = 0; i < model->item(r, 0)->rowCount(); ++i)
                if (model->item(r, 0)->child(i, 0)->text() == QLatin1String("toolbar_visable"))
                    model->item(r, 0)->child(i, 2)->setText("Ctrl+T");
        page.save();
        QCOMPARE(action->shortcut(), QKeySequence("Ctrl+T"));
        // Setting the default again must delete the user entry, the same rule that
        // userShortcutsStoredOnlyWhileDifferent checks directly on the registry.
        QVERIFY(!m_app->settings()->contains("keybord_shortcuts/toolbar_visable"));
    }

    void keysTableColumnsFitTheirText_data()
    {
        QTest::addColumn<QString>("theme");
        for (const char *theme : {"Normal", "Light", "Dark"})
            QTest::newRow(theme) << QString::fromLatin1(theme);
    }

    void keysTableColumnsFitTheirText()
    {
        QFETCH(QString, theme);
        QFile sheet(themeStyleSheetPath(theme));
        QVERIFY(sheet.open(QIODevice::ReadOnly));
        // The sheet is set for the whole application, as its fonts and paddings decide how wide
        // the columns must be.
        qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
        AppOption page(m_app);
        page.widget()->resize(640, 435);
        page.widget()->show();
        page.load();
        // Item rectangles are only meaningful once the window has been shown and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(page.widget()));
        auto *view = page.widget()->findChild<QTreeView *>("keysTreeView");
        QStandardItemModel *model = page.shortcutModel();
        int checked = 0;
        for (int r = 0; r < model->rowCount(); ++r) {
            QStandardItem *context = model->item(r, 0);
            for (int i = 0; i < context->rowCount(); ++i) {
                for (int column : {0, 1, 2}) {
                    const QModelIndex index = context->child(i, column)->index();
                    const QString text = index.data().toString();
                    // An item with a font of its own, such as an edited key, is measured with that
                    // font, the others with the view's font.
                    const QFontMetrics fm(index.data(Qt::FontRole).isValid() ? index.data(Qt::FontRole).value<QFont>()
                                                                             : view->font());
                    const int needed = fm.horizontalAdvance(text);
                    // The rectangle of the first column excludes the tree indentation, so the text
                    // has to fit in what is left. An item in a collapsed branch has an empty
                    // rectangle, so for any text this also requires the contexts to be expanded.
                    QVERIFY2(view->visualRect(index).width() >= needed,
                             qPrintable(QStringLiteral("%1: %2 px for \"%3\" (%4 px)")
                                            .arg(theme)
                                            .arg(view->visualRect(index).width())
                                            .arg(text)
                                            .arg(needed)));
                    ++checked;
                }
            }
        }
        // Twelve cells are four actions with three columns each, which keeps an almost empty table
        // from passing.
        QVERIFY(checked >= 12);
        QVERIFY(page.widget()->grab().save(pngPath("keys-" + theme.toLower() + ".png")));
        QFile normal(themeStyleSheetPath("Normal"));
        QVERIFY(normal.open(QIODevice::ReadOnly));
        // The sheet applies to the whole program, so the normal one is put back for the next
        // tests.
        qApp->setStyleSheet(QString::fromUtf8(normal.readAll()));
    }

    // Info lines and errors read at 4.5:1 until they fade, errors stay clearly red, in every
    // theme and after a theme switch; re-colouring on the event log's Apply keeps them readable.
    void eventLogReadableInEveryTheme_data()
    {
        QTest::addColumn<QString>("theme");
        for (const char *theme : {"Normal", "Dark", "Light", "Dark"})
            QTest::newRow(theme) << QString::fromLatin1(theme);
    }

    void eventLogReadableInEveryTheme()
    {
        QFETCH(QString, theme);
        // The setting is stored first, then the style sheet is applied and the options are
        // announced, so that whoever reacts finds the new theme in place.
        m_app->settings()->setValue("App/Qss", theme);
        applyThemeStyleSheet(m_app->dockManager());
        m_app->optionManager()->notifyApplyOption("option/app");
        // The log has to be shown, because the background colour is taken from a picture of the
        // window.
        m_app->outputAction()->setChecked(true);
        TextOutput *log = m_app->outputWindow();
        m_app->slot_addLogMsg("App", "note in " + theme, false);
        m_app->slot_addLogMsg("Drive", "fault in " + theme, true);
        QCoreApplication::processEvents();

        QImage picture;
        auto check = [&](const QString &when, double infoMin, double errorMin) {
            const QImage shot = m_app->mainWindow()->grab().toImage();
            QWidget *port = log->viewport();
            // Four pixels in from the lower right corner of the text area, taken as bare
            // background: in an area of 300 by 100 this is (296, 96), converted to window
            // coordinates because the whole window is photographed.
            const QPoint corner = port->mapTo(m_app->mainWindow(), QPoint(port->width() - 4, port->height() - 4));
            const QColor background = shot.pixelColor(corner);
            int lines = 0;
            // Goes through the whole log, so lines left by earlier tests and themes must be
            // readable on the present background too.
            for (QTextBlock b = log->document()->begin(); b.isValid(); b = b.next()) {
                if (b.text().isEmpty())
                    continue;
                ++lines;
                const QColor seen = over(lineColor(b), background);
                // Errors of this and earlier tests are the red lines; the rest is info.
                const bool error = clearlyRed(lineColor(b));
                const bool full = lineColor(b).alpha() == 255;
                // Whether a line is red is compared with its text only in the first pass and only
                // for opaque lines; fading ones are just measured.
                if (full && when == QLatin1String("lines")) {
                    QVERIFY2(!b.text().contains("note in") || !error, qPrintable(b.text()));
                    QVERIFY2(!b.text().contains("fault in") || error, qPrintable(lineColor(b).name()));
                }
                // Opaque lines need the limit passed in. A line with an alpha below 255 is already
                // fading and needs 2.5, measured on the colour that results over the background.
                const double min = full ? (error ? errorMin : infoMin) : 2.5;
                // A failed QVERIFY2 returns from the lambda only, not from the test. That is why
                // the test asks currentTestFailed() after each call of check.
                QVERIFY2(contrast(seen, background) >= min,
                         qPrintable(QStringLiteral("%1 %2: \"%3\" %4 on %5 is %6:1")
                                        .arg(theme, when, b.text(), lineColor(b).name(QColor::HexArgb),
                                             background.name())
                                        .arg(contrast(seen, background), 0, 'f', 2)));
            }
            // At least the two lines written above must have been examined.
            QVERIFY(lines >= 2);
            picture = shot.copy(QRect(port->mapTo(m_app->mainWindow(), QPoint(0, 0)), port->size()));
        };
        check("lines", 4.5, 4.5);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(picture.save(pngPath("eventlog-" + theme.toLower() + ".png")));
        QVERIFY(m_app->mainWindow()->grab().save(pngPath("window-" + theme.toLower() + ".png")));
        // The event log's own Apply re-colours every line, still readable.
        m_app->optionManager()->notifyApplyOption("option/output");
        check("after Apply", 4.5, 4.5);
        if (QTest::currentTestFailed())
            return;
        // Restores the normal theme with the same three steps, so the next row and the next test
        // start from it.
        m_app->settings()->setValue("App/Qss", "Normal");
        applyThemeStyleSheet(m_app->dockManager());
        m_app->optionManager()->notifyApplyOption("option/app");
    }

    void themeChangeResetsIcons()
    {
        m_app->settings()->setValue("App/Qss", "Dark");
        m_app->slot_applyOption("option/app");
        const QImage img = m_app->exitAction()->icon().pixmap(32, 32).toImage();
        int white = 0;
        // Each fully opaque, pure white pixel adds 1. The limit is more than 50 of the 32 * 32 =
        // 1024 pixels, so the smooth edges of the drawing, which are not pure white, do not
        // matter.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                white += img.pixelColor(x, y).alpha() == 255 && img.pixel(x, y) == qRgb(255, 255, 255);
        QVERIFY(white > 50);
        m_app->settings()->setValue("App/Qss", "Normal");
    }
};

QTEST_MAIN(TestAppFrame)
#include "tst_appframe.moc"
