// The general and event log option pages and the shortcut table with its schemes.
#include "app/api/Theme.h"
#include "app/api/ActionInfo.h"
#include "app/core/AppMain.h"
#include "app/options/AppOption.h"
#include "app/options/AppOptionFactory.h"
#include "app/api/IActionContext.h"
#include "app/api/IActionManager.h"
#include "app/core/SystemHooks.h"
#include "app/options/TextOutputOption.h"
#include "app/core/ZKApplication.h"
#include "platform/files/GuardedFile.h"
#include "tests/support/AppRig.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/FullDisk.h"

#include <algorithm>

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTreeView>
#include <QtTest>

#include <memory>

namespace {

// Runs fn on the first modal widget of type T that appears (file dialogs, message boxes).
template <typename T>
void whenModal(QObject *context, std::function<void(T *)> fn)
{
    // The timer polls because a modal dialog blocks its caller: the click that opens it returns
    // only once the dialog closes. So whenModal has to be called before the click, and its ticks
    // then run inside the dialog's own event loop. The timer belongs to context and keeps polling
    // until a match turns up or context is destroyed.
    auto *timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, context, [timer, fn] {
        // With no modal widget, or one of another type, the cast yields null and the next tick
        // tries again.
        if (T *w = qobject_cast<T *>(QApplication::activeModalWidget())) {
            // Stopped before fn runs, so an event loop started by fn cannot fire the same handler
            // twice. The timer is deleted later, not here, because this lambda and its captured fn
            // belong to the timer's connection and are still in use.
            timer->stop();
            timer->deleteLater();
            fn(w);
        }
    });
    timer->start(20);
}

// Types an absolute file name into the dialog's name field and accepts it.
void typeFileName(QFileDialog *d, const QString &path)
{
    // This is the object name of the name field in Qt's own file dialog; a native dialog has no
    // such child. A failed QVERIFY returns from this helper only, not from the test that called
    // it.
    auto *edit = d->findChild<QLineEdit *>("fileNameEdit");
    QVERIFY(edit);
    edit->setText(path);
    // QFileDialog makes accept() protected, while it is public in QDialog. The cast gets past
    // that, and the virtual call still reaches QFileDialog's own version.
    static_cast<QDialog *>(d)->accept();
}

// Finds a top-level row by the text of column 0. The first match wins; nullptr when there is none.
QStandardItem *contextRow(QStandardItemModel *m, const QString &name)
{
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->item(r, 0)->text() == name)
            return m->item(r, 0);
    return nullptr;
}

// Column 0 of the context's children, in table order. A null context gives an empty list, so a
// missing row shows up as a failed comparison and not as a crash.
QStringList ids(QStandardItem *context)
{
    QStringList list;
    for (int r = 0; context && r < context->rowCount(); ++r)
        list << context->child(r, 0)->text();
    return list;
}

// Text of the shortcut column for every action row, "context/id=keys".
QStringList table(QStandardItemModel *m)
{
    // Action ids contain the context prefix themselves, so a row reads like
    // "Probe/probe/a=Ctrl+1". Tests take this list as a snapshot and compare it before and after
    // an import.
    QStringList rows;
    for (int r = 0; r < m->rowCount(); ++r) {
        QStandardItem *c = m->item(r, 0);
        for (int i = 0; i < c->rowCount(); ++i)
            rows << c->text() + "/" + c->child(i, 0)->text() + "=" + c->child(i, 2)->text();
    }
    return rows;
}

void writeFile(const QString &path, const QByteArray &content)
{
    // WriteOnly truncates, so a path used by an earlier data row starts empty. The file is flushed
    // and closed when f leaves scope, before the caller goes on to import it.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

// All tests share one application, its settings and the registered actions, while init() gives
// each test, and each data row, a newly loaded page. Table edits that were not saved therefore
// vanish with the page, but saved ones reach the next test. Qt Test runs the slots in declaration
// order and some rely on it: the export test still needs probe/stdChanged on F3, which holds only
// because no test before it saves a reset of that row.
class TestOptionPages : public QObject
{
    Q_OBJECT
private:
    // Owns the application that m_app points to. The page uses that application too, so it has to
    // go first.
    std::unique_ptr<AppRig> m_rig;
    ZKTW::ZKApplication *m_app = nullptr;
    // Default owner of the probe actions. The next two exist to get further contexts: one without
    // actions, and a second one that is also named "Probe".
    QObject m_owner;
    QObject m_emptyOwner;
    QObject m_dupOwner;
    // In order of registration, so index 0 is probe/a.
    QList<QAction *> m_actions;
    std::unique_ptr<AppOption> m_page;

    QSettings *settings() { return m_app->settings(); }
    QStandardItemModel *model() { return m_page->shortcutModel(); }
    QStandardItem *probe() { return contextRow(model(), "Probe"); }
    // Returns the shortcut cell (column 2) of the row with this id, not the id cell. nullptr when
    // the row is absent, for instance while it is filtered out.
    QStandardItem *keysOf(const QString &id)
    {
        QStandardItem *c = probe();
        for (int r = 0; c && r < c->rowCount(); ++r)
            if (c->child(r, 0)->text() == id)
                return c->child(r, 2);
        return nullptr;
    }
    // The shortcuts in force in the action manager, as opposed to those the table shows. The two
    // differ between an edit and the save.
    ActionInfo *info(const QString &id) { return m_app->actionManager()->actionInfo(id); }
    template <typename T>
    T *child(const char *name)
    {
        // Searches the whole widget tree by object name and type, and gives nullptr if either does
        // not fit. Most callers use the result unchecked, so renaming a widget in the form breaks
        // them.
        return m_page->widget()->findChild<T *>(QLatin1String(name));
    }

    // Registers an action whose caption comes from the id: "probe/stdChanged" loses everything up
    // to the first slash and becomes "STDCHANGED", the label the table test looks for. Without an
    // owner the action goes to m_owner.
    QAction *reg(const QString &id, const QString &defaults, bool standard, QObject *owner = nullptr,
                 const QString &context = "Probe")
    {
        auto *a = new QAction(id.section('/', 1).toUpper(), this);
        m_actions << a;
        m_app->actionManager()->regAction(owner ? owner : &m_owner, context, a, id, defaults, standard);
        return a;
    }

private slots:
    void initTestCase()
    {
        AppRig::Options o;
        o.endProcess = [](int) {};
        m_rig = std::make_unique<AppRig>(o);
        m_app = m_rig->app();
        // Has to be stored before the registration below, so that probe/stdChanged starts on F3
        // while its default is Ctrl+3. It is the one action that differs from its default from the
        // outset.
        settings()->setValue("keybord_shortcuts/probe/stdChanged", "F3");
        reg("probe/a", "Ctrl+1", false);
        reg("probe/b", "", false);
        reg("probe/std", "Ctrl+2", true);
        reg("probe/stdChanged", "Ctrl+3", true);
        m_app->actionManager()->getActionContext(&m_emptyOwner, "Empty");
        // Registered last and under another owner, yet the table must list it third: rows are
        // ordered by id, not by registration.
        reg("probe/dup", "F9", false, &m_dupOwner, "Probe");
    }

    void init()
    {
        // The new page is built before reset() deletes the old one, so for a moment both exist.
        m_page.reset(new AppOption(m_app, nullptr));
        m_page->load();
    }

    void cleanupTestCase()
    {
        // The page goes before the rig, since it was built on the application the rig owns.
        m_page.reset();
        m_rig.reset();
    }

    void factoryAndPageIdentity()
    {
        AppOptionFactory factory(m_app);
        QCOMPARE(factory.mimeTypes(), (QStringList{"option/app", "option/output"}));
        // An unknown type yields nullptr, not some default page.
        QCOMPARE(factory.create("option/DeviceManager"), nullptr);
        ZKapi::IOption *general = factory.create("option/app");
        ZKapi::IOption *output = factory.create("option/output");
        QVERIFY(qobject_cast<AppOption *>(general) && qobject_cast<TextOutputOption *>(output));
        // As a child of the factory this page is deleted along with it at the end of the test, so
        // there is no delete here.
        QCOMPARE(general->parent(), &factory);
        QCOMPARE(general->name(), QStringLiteral("通用配置"));
        QCOMPARE(output->name(), QStringLiteral("事件日志"));
        QCOMPARE(output->mimeType(), QStringLiteral("option/output"));
        QVERIFY(general->icon().isNull() && output->icon().isNull());
        QVERIFY(!general->auxObject());
        auto *tabs = general->widget()->findChild<QTabWidget *>("tabWidget");
        QCOMPARE(tabs->count(), 3);
        // The three titles are compared as one string, two characters each, which also fixes their
        // order. The last one is the key tab, the one the page opens on.
        QCOMPARE(tabs->tabText(0) + tabs->tabText(1) + tabs->tabText(2), QStringLiteral("通用显示按键"));
        QCOMPARE(tabs->currentIndex(), 2);
        // No radio button is checked before the first load.
        QVERIFY(!general->widget()->findChild<QButtonGroup *>("buttonGroup")->checkedButton());
    }

    void generalPageRoundTrip()
    {
        // First half: stored values must show in the widgets after load(). Second half: changed
        // widgets must reach the settings through save().
        const QMap<QString, QVariant> stored{{"App/WindowStyle", "splitter"},      {"App/CustomeIcon", true},
                                             {"App/Qss", "Light"},                 {"App/SplashVisible", true},
                                             {"General/WelcomePageVisible", true}, {"General/ToolBarIconSize", 3},
                                             {"App/ToolWindowShortcuts", false}};
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            settings()->setValue(it.key(), it.value());
        settings()->remove("General/Language");
        m_page->load();
        QCOMPARE(child<QComboBox>("styleComboBox")->currentData().toString(), QStringLiteral("splitter"));
        QVERIFY(child<QCheckBox>("customIconCheckBox")->isChecked());
        QVERIFY(child<QComboBox>("iconPathComboBox")->isEnabled());
        QCOMPARE(child<QComboBox>("qssComboBox")->currentText(), QStringLiteral("Light"));
        QVERIFY(child<QCheckBox>("splashVisibleCheckBox")->isChecked());
        QVERIFY(child<QCheckBox>("welcomeVisibleCheckBox")->isChecked());
        // Button names count from 1 and stored sizes from 0: size 3 checks radioButton_4, and
        // checking radioButton_2 further down stores 1.
        QVERIFY(child<QRadioButton>("radioButton_4")->isChecked());
        QVERIFY(!child<QCheckBox>("toolWindowShortcutsCheckBox")->isChecked());

        child<QComboBox>("styleComboBox")->setCurrentIndex(0);
        child<QCheckBox>("customIconCheckBox")->setChecked(false);
        QVERIFY(!child<QComboBox>("iconPathComboBox")->isEnabled());
        child<QCheckBox>("splashVisibleCheckBox")->setChecked(false);
        child<QRadioButton>("radioButton_2")->setChecked(true);
        child<QCheckBox>("toolWindowShortcutsCheckBox")->setChecked(true);
        m_page->save();
        QCOMPARE(settings()->value("App/WindowStyle").toString(), QStringLiteral("sidebar"));
        QCOMPARE(settings()->value("App/CustomeIcon").toBool(), false);
        QCOMPARE(settings()->value("App/SplashVisible").toBool(), false);
        // This box was not touched after loading, so the stored true has to survive the save.
        QCOMPARE(settings()->value("General/WelcomePageVisible").toBool(), true);
        QCOMPARE(settings()->value("General/ToolBarIconSize").toInt(), 1);
        QCOMPARE(settings()->value("App/ToolWindowShortcuts").toBool(), true);
        // No catalog sources here: the language list is empty and the key stays unset.
        QCOMPARE(child<QComboBox>("langComboBox")->count(), 0);
        QVERIFY(!settings()->contains("General/Language"));
        // Puts the theme back, since the settings outlive this test and "Light" would be loaded by
        // the pages after it.
        settings()->setValue("App/Qss", "Normal");
    }

    void iconSizeOutOfRangeIsKept()
    {
        // No button stands for 7. A page of its own is used because nothing is checked in it
        // before its first load. QButtonGroup reports -1 when no button is checked, and save()
        // must not write that over the stored 7.
        settings()->setValue("General/ToolBarIconSize", 7);
        AppOption fresh(m_app);
        fresh.load();
        QVERIFY(!fresh.widget()->findChild<QButtonGroup *>("buttonGroup")->checkedButton());
        fresh.save();
        QCOMPARE(settings()->value("General/ToolBarIconSize").toInt(), 7);
    }

    void lowerCaseThemeIsRewritten()
    {
        QFile darkFile(":/qdarkstyle/dark/darkstyle.qss");
        QVERIFY(darkFile.open(QIODevice::ReadOnly));
        // The combo box offers "Dark". A lower-case stored name must still select it, and the next
        // save stores the spelling of the list.
        settings()->setValue("App/Qss", "dark");
        m_page->load();
        QCOMPARE(child<QComboBox>("qssComboBox")->currentText(), QStringLiteral("Dark"));
        m_page->save();
        QCOMPARE(settings()->value("App/Qss").toString(), QStringLiteral("Dark"));
        // The expected sheet is built from the same resource through readableSheet(), so a change
        // to the style file does not break the comparison.
        QCOMPARE(qApp->styleSheet(), readableSheet(QStringLiteral("Dark"), QString::fromUtf8(darkFile.readAll())));
        // Going back to Normal shows that a switch replaces the sheet, and it leaves the stored
        // theme as other tests expect it.
        child<QComboBox>("qssComboBox")->setCurrentText("Normal");
        m_page->save();
        QVERIFY(qApp->styleSheet().contains("#e5f3ff"));
    }

    void tableShowsEveryContext()
    {
        QStringList headers;
        // The column order all tests here rely on: 0 id, 1 label, 2 shortcuts, 3 the same in
        // native text, 4 the standard mark.
        for (int c = 0; c < 5; ++c)
            headers << model()->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, (QStringList{"命令行", "标签", "快捷键", "本机文本", "规范"}));
        QVERIFY(child<QTreeView>("keysTreeView")->isColumnHidden(3));
        int probes = 0;
        for (int r = 0; r < model()->rowCount(); ++r)
            probes += model()->item(r, 0)->text() == QLatin1String("Probe");
        QCOMPARE(probes, 1); // two contexts of that name show once
        QVERIFY(contextRow(model(), "Empty"));
        QCOMPARE(contextRow(model(), "Empty")->rowCount(), 0);
        // No reg() call makes this context; it comes from the application itself.
        QVERIFY(contextRow(model(), "App"));

        // Every context of the name contributes, whatever the owners' addresses; ids in order.
        QCOMPARE(ids(probe()), (QStringList{"probe/a", "probe/b", "probe/dup", "probe/std", "probe/stdChanged"}));
        // Row numbers below follow the sorted ids: 0 is a, 1 is b, 2 is dup, 3 is std and 4 is
        // stdChanged.
        QStandardItem *c = probe();
        QCOMPARE(c->child(2, 2)->text(), QStringLiteral("F9"));
        QCOMPARE(c->child(4, 1)->text(), QStringLiteral("STDCHANGED"));
        QCOMPARE(c->child(4, 2)->text(), QStringLiteral("F3"));
        // On Qt 5's weight scale 75 is bold and 50 is normal. Bold marks a row whose keys differ
        // from the default: F3 against Ctrl+3 here, while probe/a in the next line still has its
        // own Ctrl+1.
        QCOMPARE(c->child(4, 2)->font().weight(), 75);
        QCOMPARE(c->child(0, 2)->font().weight(), 50);
        QCOMPARE(c->child(3, 4)->checkState(), Qt::Checked);
        // The mark can be read but not changed: it is checkable so that the box is drawn, and
        // disabled so that a click does nothing.
        QVERIFY(c->child(3, 4)->isCheckable() && !c->child(3, 4)->isEnabled());
        QCOMPARE(c->child(0, 4)->checkState(), Qt::Unchecked);
        QVERIFY(c->child(0, 2)->isEditable() && !c->child(0, 0)->isEditable() && !c->isEditable());

        // Unchanged standard commands hide; a changed one stays.
        child<QCheckBox>("standardCheckBox")->setChecked(true);
        QCOMPARE(ids(probe()), (QStringList{"probe/a", "probe/b", "probe/dup", "probe/stdChanged"}));
        child<QCheckBox>("standardCheckBox")->setChecked(false);
        QCOMPARE(ids(probe()).size(), 5);

        // A row of the second context edits and resets like the others.
        QStandardItem *dup = keysOf("probe/dup");
        // setText() emits the model's change signal at once, so the page has already handled the
        // edit when the next line reads the cell. A user's edit in the view arrives through the
        // same signal.
        dup->setText("f10");
        QCOMPARE(dup->text(), QStringLiteral("F10"));
        QCOMPARE(dup->font().weight(), 75);
        // The reset button works on the view's current row, so that has to be set before the
        // click.
        child<QTreeView>("keysTreeView")->setCurrentIndex(dup->index());
        child<QPushButton>("resetButton")->click();
        QCOMPARE(dup->text(), QStringLiteral("F9"));
        QCOMPARE(dup->font().weight(), 50);
    }

    void editNormalisesAndAppliesOnSave()
    {
        QStandardItem *keys = keysOf("probe/a");
        // A semicolon separates alternative shortcuts. Each part is normalised on its own, so
        // "ctrl+k; ctrl+shift+k" becomes "Ctrl+K; Ctrl+Shift+K".
        keys->setText("ctrl+k; ctrl+shift+k");
        QCOMPARE(keys->text(), QStringLiteral("Ctrl+K; Ctrl+Shift+K"));
        QCOMPARE(keys->parent()->child(keys->row(), 3)->text(), nativeOf("Ctrl+K; Ctrl+Shift+K"));
        QCOMPARE(keys->font().weight(), 75);
        // Only the table changed so far.
        QCOMPARE(info("probe/a")->shortcuts, QStringLiteral("Ctrl+1"));
        QVERIFY(!settings()->contains("keybord_shortcuts/probe/a"));
        m_page->save();
        // Here the QAction itself is checked: after the save the text must have been split into
        // two key sequences.
        QCOMPARE(m_actions.at(0)->shortcuts(), (QList<QKeySequence>{QKeySequence("Ctrl+K"), QKeySequence("Ctrl+Shift+K")}));
        QCOMPARE(settings()->value("keybord_shortcuts/probe/a").toString(), QStringLiteral("Ctrl+K; Ctrl+Shift+K"));

        keys = keysOf("probe/a");
        // Back on the default the row is no longer bold, and the save below must remove the
        // settings key instead of storing "Ctrl+1" in it.
        keys->setText("Ctrl+1");
        QCOMPARE(keys->font().weight(), 50);
        // Text that is no key sequence leaves the cell empty. For probe/b that is also the
        // default.
        keysOf("probe/b")->setText("no such key +++");
        QCOMPARE(keysOf("probe/b")->text(), QString());
        m_page->save();
        QVERIFY(!settings()->contains("keybord_shortcuts/probe/a"));
        QCOMPARE(m_actions.at(0)->shortcut(), QKeySequence("Ctrl+1"));
    }

    void resetOneAndAll()
    {
        auto *view = child<QTreeView>("keysTreeView");
        // A context row is no action row: nothing happens.
        view->setCurrentIndex(probe()->index());
        QStandardItem *changed = keysOf("probe/stdChanged");
        child<QPushButton>("resetButton")->click();
        QCOMPARE(changed->text(), QStringLiteral("F3"));
        // The current cell is in the label column on purpose: reset goes by row, whichever column
        // is selected.
        view->setCurrentIndex(changed->index().siblingAtColumn(1));
        child<QPushButton>("resetButton")->click();
        QCOMPARE(changed->text(), QStringLiteral("Ctrl+3"));
        QCOMPARE(changed->font().weight(), 50);

        keysOf("probe/a")->setText("F7");
        keysOf("probe/b")->setText("F8");
        // Every row returns to its own default: Ctrl+1 for a, Ctrl+3 for stdChanged, and an empty
        // cell for b, which was registered without keys.
        child<QPushButton>("resetAllButton")->click();
        QCOMPARE(keysOf("probe/a")->text(), QStringLiteral("Ctrl+1"));
        QCOMPARE(keysOf("probe/b")->text(), QString());
        QCOMPARE(keysOf("probe/stdChanged")->text(), QStringLiteral("Ctrl+3"));
        QCOMPARE(keysOf("probe/a")->font().weight(), 50);
        // Reset only touched the table.
        QCOMPARE(info("probe/stdChanged")->shortcuts, QStringLiteral("F3"));
    }

    void exportThenImportReproducesUserShortcuts()
    {
        keysOf("probe/a")->setText("F5");
        // Two alternatives, the second a chord of two strokes. Only the semicolon separates
        // alternatives; the comma belongs to the chord and has to survive export and import.
        keysOf("probe/b")->setText("Ctrl+Alt+B; Ctrl+K, Ctrl+U");
        m_page->save();
        const QStringList userTable = table(model());

        const QString file = m_rig->filePath("user.kms");
        QVERIFY(m_page->exportShortcutsTo(file));
        // Read back with plain QSettings, independent of the import code. The context is the
        // section and the id is the key. INI files write the slash inside a key as a backslash,
        // which is why the import samples below contain "probe\a".
        QSettings scheme(file, QSettings::IniFormat);
        QCOMPARE(scheme.value("liteidex/version").toInt(), 1);
        QCOMPARE(scheme.value("Probe/probe/a").toString(), QStringLiteral("F5"));
        QCOMPARE(scheme.value("Probe/probe/stdChanged").toString(), QStringLiteral("F3"));

        // Puts both the table and the actions back to defaults. Otherwise the import could do
        // nothing and the comparison would still pass.
        child<QPushButton>("resetAllButton")->click();
        m_page->save();
        QCOMPARE(info("probe/a")->shortcuts, QStringLiteral("Ctrl+1"));
        QVERIFY(table(model()) != userTable);

        QVERIFY(m_page->importShortcutsFrom(file));
        QCOMPARE(table(model()), userTable);
        QCOMPARE(keysOf("probe/a")->font().weight(), 75);
        m_page->save();
        QCOMPARE(info("probe/a")->shortcuts, QStringLiteral("F5"));
        QCOMPARE(info("probe/b")->shortcuts, QStringLiteral("Ctrl+Alt+B; Ctrl+K, Ctrl+U"));
        QCOMPARE(info("probe/stdChanged")->shortcuts, QStringLiteral("F3"));

        // An export replaces the whole earlier content.
        writeFile(file, "[Old]\nkey=1\n");
        QVERIFY(m_page->exportShortcutsTo(file));
        QVERIFY(!QSettings(file, QSettings::IniFormat).contains("Old/key"));
        // Saves the defaults, so the tests below find probe/a on Ctrl+1, and the F3 of
        // probe/stdChanged is gone from here on.
        child<QPushButton>("resetAllButton")->click();
        m_page->save();
    }

    void importRefusals_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("kind");
        QTest::newRow("no version") << QByteArray("[Probe]\nprobe\\a=F6\n") << "file";
        QTest::newRow("version 0") << QByteArray("[liteidex]\nversion=0\n[Probe]\nprobe\\a=F6\n") << "file";
        QTest::newRow("version text") << QByteArray("[liteidex]\nversion=abc\n[Probe]\nprobe\\a=F6\n") << "file";
        // The length is given because the data starts with a NUL, which would end a plain C string
        // at once. The 17 bytes stop in the middle of the last word, after "vers".
        QTest::newRow("binary") << QByteArray("\x00\x01\xff[liteidex\nversion", 17) << "file";
        QTest::newRow("missing") << QByteArray() << "missing";
        QTest::newRow("directory") << QByteArray() << "directory";
    }

    void importRefusals()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, kind);
        // Each row gets a path of its own from its tag, so the "missing" path cannot exist because
        // of an earlier row.
        const QString path = m_rig->filePath("refused-" + QString(QTest::currentDataTag()).replace(' ', '_'));
        if (kind == "file")
            writeFile(path, content);
        else if (kind == "directory")
            QVERIFY(QDir().mkpath(path));
        // A refusal must be complete: the whole table is compared, not just the row the file
        // names.
        const QStringList before = table(model());
        QVERIFY(!m_page->importShortcutsFrom(path));
        QCOMPARE(table(model()), before);
    }

    // A scheme a text editor touched is taken when QSettings reads every entry of it: a
    // byte-order mark, comment lines, other line ends. A line it cannot take is refused, and
    // the refusal names that line and what is wrong with it.
    void importEditedScheme_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("refusal"); // empty: taken
        const QByteArray bom("\xEF\xBB\xBF");
        const QByteArray scheme("[liteidex]\nversion=1\n[Probe]\nprobe\\a=F6\n");
        const auto crlf = [](QByteArray b) { return b.replace("\n", "\r\n"); };
        QTest::newRow("UTF-8 byte-order mark") << bom + scheme << QString();
        QTest::newRow("# comment lines")
            << QByteArray("# keys of the line\n[liteidex]\nversion=1\n# the probe's own\n[Probe]\nprobe\\a=F6\n#\n")
            << QString();
        QTest::newRow("CRLF line ends") << crlf(scheme) << QString();
        QTest::newRow("CR line ends") << QByteArray(scheme).replace('\n', '\r') << QString();
        QTest::newRow("mark, comments and CRLF, as a Windows editor saves")
            << bom + crlf("# mine\n; also mine\n\n" + scheme) << QString();
        // With no section line in between, a mark that was not skipped would become part of the
        // key name, and the version would not be found.
        QTest::newRow("mark right before the version entry")
            << bom + "liteidex\\version=1\n[Probe]\nprobe\\a=F6\n" << QString();
        QTest::newRow("a line that is no entry")
            << QByteArray("[liteidex]\nversion=1\n[Probe]\nprobe\\a F6\n") << QStringLiteral("第 4 行：不是“键=值”条目");
        QTest::newRow("a section without its ]")
            << QByteArray("[liteidex]\nversion=1\n[Probe\nprobe\\a=F6\n") << QStringLiteral("第 3 行：节名缺少“]”");
        QTest::newRow("CRLF and blank lines, then a line that is no entry")
            << crlf("# c\n[liteidex]\nversion=1\n\n\n[Probe]\nprobe\\a F6\n") << QStringLiteral("第 7 行：不是“键=值”条目");
        QTest::newRow("mark, comment, then a line that is no entry")
            << bom + "# c\n[liteidex]\nversion=1\njunk\n" << QStringLiteral("第 4 行：不是“键=值”条目");
        QTest::newRow("no version") << QByteArray("[Probe]\nprobe\\a=F6\n")
                                    << QStringLiteral("没有大于 0 的版本条目 liteidex/version");
        // What QSettings would read otherwise than it stands: the entries after an open quote
        // go into its value, a NUL ends a value, another encoding reads as no entry at all.
        const QString runsOn = QStringLiteral("值延续到下一行（未闭合的引号或行末的“\\”）");
        // The line named is the one where the quote opens, 4, not the one that gets swallowed.
        QTest::newRow("a quote left open, the next entry after it")
            << QByteArray("[liteidex]\nversion=1\n[Probe]\nprobe\\b=\"F5\nprobe\\a=F6\n")
            << QStringLiteral("第 4 行：") + runsOn;
        // No entry follows to be swallowed, yet the open quote is refused all the same.
        QTest::newRow("a quote left open in the last entry")
            << QByteArray("[liteidex]\nversion=1\n[Probe]\nprobe\\a=F6\nprobe\\b=\"F5\n") << QStringLiteral("第 5 行：") + runsOn;
        QTest::newRow("a line end escaped") << QByteArray("[liteidex]\nversion=1\n[Probe]\nprobe\\b=F5\\\nprobe\\a=F6\n")
                                            << QStringLiteral("第 4 行：") + runsOn;
        QTest::newRow("a quote left open, CRLF")
            << crlf("[liteidex]\nversion=1\n[Probe]\nprobe\\b=\"F5\nprobe\\a=F6\n") << QStringLiteral("第 4 行：") + runsOn;
        // The NUL is appended as a separate array, since a literal passed as a C string would end
        // there.
        QTest::newRow("NUL in a value") << QByteArray("[liteidex]\nversion=1\n[Probe]\nprobe\\a=F") + QByteArray(1, '\0') + "6\n"
                                        << QStringLiteral("第 4 行：含有空字符（NUL）");
        QTest::newRow("NUL in the version") << QByteArray("[liteidex]\nversion=1") + QByteArray(1, '\0') + "\n[Probe]\nprobe\\a=F6\n"
                                            << QStringLiteral("第 2 行：含有空字符（NUL）");
        // Widens each byte with a zero byte, after it for little endian and before it for big
        // endian: "F" becomes 46 00 or 00 46. This is correct UTF-16 only for ASCII text, which
        // the sample is.
        const auto utf16 = [](const QByteArray &text, bool little, bool mark) {
            QByteArray out = mark ? (little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF")) : QByteArray();
            for (char c : text)
                out += little ? QByteArray(1, c) + QByteArray(1, '\0') : QByteArray(1, '\0') + QByteArray(1, c);
            return out;
        };
        const QString encoding = QStringLiteral("文件编码为 %1，无法读取（方案须为 UTF-8 文本）");
        QTest::newRow("UTF-16 LE with its mark") << utf16(scheme, true, true) << encoding.arg(QStringLiteral("UTF-16 LE"));
        QTest::newRow("UTF-16 BE with its mark") << utf16(scheme, false, true) << encoding.arg(QStringLiteral("UTF-16 BE"));
        QTest::newRow("UTF-16 LE without a mark") << utf16(scheme, true, false) << encoding.arg(QStringLiteral("UTF-16 LE"));
        // Applying utf16() twice turns "F" into 46 00 and then 46 00 00 00, which is UTF-32 LE.
        // Its mark FF FE 00 00 begins with the UTF-16 LE mark FF FE, so this row fails if the
        // shorter mark is matched first.
        QTest::newRow("UTF-32 LE with its mark")
            << QByteArray("\xFF\xFE\0\0", 4) + utf16(utf16(scheme, true, false), true, false)
            << encoding.arg(QStringLiteral("UTF-32 LE"));
    }

    void importEditedScheme()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, refusal);
        const QString path = m_rig->filePath("edited.kms");
        writeFile(path, content);
        const QString before = keysOf("probe/a")->text();
        // If the cell already held F6, a taken scheme could not be told from an ignored one.
        QVERIFY(before != QLatin1String("F6"));
        QString why;
        const bool taken = m_page->importShortcutsFrom(path, &why);
        // Compared for taken files too: a successful import must leave the reason empty.
        QCOMPARE(why, refusal);
        QCOMPARE(taken, refusal.isEmpty());
        QCOMPARE(keysOf("probe/a")->text(), taken ? QStringLiteral("F6") : before);
    }

    void schemeFileName_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("bare") << "/x/keys" << "/x/keys.kms";
        QTest::newRow("kms") << "/x/keys.kms" << "/x/keys.kms";
        QTest::newRow("other suffix") << "/x/keys.txt" << "/x/keys.txt.kms";
        // The suffix test is case-sensitive, so ".KMS" does not count and ".kms" is added after
        // it.
        QTest::newRow("upper case") << "/x/keys.KMS" << "/x/keys.KMS.kms";
    }

    void schemeFileName()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QCOMPARE(AppOption::schemeFileName(chosen), written);
    }

    void exportFailureKeepsNothingHalfWritten()
    {
        // The target is a folder: nothing can be written there, and it stays a folder.
        const QString target = m_rig->filePath("taken.kms");
        QVERIFY(QDir().mkpath(target));
        QString refused;
        QVERIFY(!m_page->exportShortcutsTo(target, &refused));
        QCOMPARE(refused, QStringLiteral("不是普通文件"));
        QVERIFY(QFileInfo(target).isDir());
        // Missing parent folders are not created; the export fails instead.
        QVERIFY(!m_page->exportShortcutsTo(m_rig->filePath("no/such/folder/x.kms")));
        // A full disk: the export fails and the earlier scheme stays byte for byte.
        const QString kept = m_rig->filePath("kept.kms");
        QVERIFY(m_page->exportShortcutsTo(kept));
        const QByteArray earlier = GuardedFile::read(kept, 1 << 20).bytes;
        FullDisk disk(FullDisk::SizeCap);
        disk.fill();
        QString why;
        const bool exported = m_page->exportShortcutsTo(kept, &why);
        // Released straight after the export, before the checks, because a failing QVERIFY leaves
        // the function at once.
        disk.release();
        QVERIFY(!exported);
        QCOMPARE(why, QStringLiteral("磁盘空间不足"));
        QCOMPARE(GuardedFile::read(kept, 1 << 20).bytes, earlier);
        // Through the export button: the page's own box says that saving failed, and why.
        {
            // While this object lives, file dialogs take their answer from fileReplies and message
            // boxes are collected in messages. The block ends its life before the next test, which
            // drives real dialogs.
            DialogAnswers answers;
            answers.fileReplies << kept;
            disk.fill();
            child<QPushButton>("exportButton")->click();
            disk.release();
            QCOMPARE(answers.messages.size(), 1);
            QCOMPARE(answers.messages.first().icon, QMessageBox::Critical);
            QCOMPARE(answers.messages.first().title, QStringLiteral("Export Error"));
            QCOMPARE(answers.messages.first().text, QStringLiteral("无法写入方案到 %1!（磁盘空间不足）").arg(kept));
            // A cancelled dialog writes nothing and says nothing.
            answers.messages.clear();
            answers.fileReplies << QString();
            child<QPushButton>("exportButton")->click();
            QVERIFY(answers.messages.isEmpty());
        }
        QCOMPARE(GuardedFile::read(kept, 1 << 20).bytes, earlier);
        // The wildcard and the Hidden filter would also find a temporary file left beside the
        // target by one of the failed exports.
        QCOMPARE(QDir(m_rig->filePath(QString())).entryList({"kept.kms*"}, QDir::Files | QDir::Hidden),
                 QStringList{"kept.kms"});
    }

    void buttonsRunTheFileDialogs()
    {
        const QString chosen = m_rig->filePath("fromdialog");
        QString title, filter;
        // Set up before the click, which returns only after the dialog has closed. That is also
        // why capturing the locals by reference works.
        whenModal<QFileDialog>(this, [&](QFileDialog *d) {
            title = d->windowTitle();
            filter = d->nameFilters().join(";");
            typeFileName(d, chosen);
        });
        child<QPushButton>("exportButton")->click();
        QCOMPARE(title, QStringLiteral("导出键盘映射方案"));
        // The dialog gets the patterns in ASCII parentheses, the only ones it reads them from,
        // so it lists the .kms files.
        QCOMPARE(filter, QStringLiteral("键盘映射方案 (*.kms)"));
        // The name was typed without a suffix, so the file must be found under the completed name.
        QVERIFY(QFile::exists(chosen + ".kms"));

        const QString bad = m_rig->filePath("bad.kms");
        writeFile(bad, "[Probe]\nprobe\\a=F6\n");
        QString boxTitle, boxText;
        whenModal<QFileDialog>(this, [&](QFileDialog *d) {
            title = d->windowTitle();
            // The second watcher is set up before the file dialog is accepted, because the message
            // box comes up only after that, while the click on the import button is still being
            // handled.
            whenModal<QMessageBox>(this, [&](QMessageBox *box) {
                boxTitle = box->windowTitle();
                boxText = box->text();
                box->close();
            });
            typeFileName(d, bad);
        });
        child<QPushButton>("importButton")->click();
        QCOMPARE(title, QStringLiteral("导入键盘映射方案"));
        QCOMPARE(boxTitle, QStringLiteral("Import Error"));
        // The page's own words, then why.
        QCOMPARE(boxText, QStringLiteral("无法从 %1 读取方案!（没有大于 0 的版本条目 liteidex/version）").arg(bad));
    }

    // ---- event log page

    void sizeSelection_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("index");
        QTest::newRow("exact") << 12 << 6;
        QTest::newRow("between") << 13 << 7;
        QTest::newRow("smallest") << 6 << 0;
        QTest::newRow("below all") << 1 << 0;
        QTest::newRow("above all") << 40 << 0;
    }

    void sizeSelection()
    {
        QFETCH(int, stored);
        QFETCH(int, index);
        // The rule is the first size not below the stored one: 12 is found at index 6, and 13
        // moves up to 14 at index 7. If all sizes are smaller, as for 40, the result is index 0
        // and not the largest size.
        QCOMPARE(TextOutputOption::sizeIndexFor({6, 7, 8, 9, 10, 11, 12, 14}, stored), index);
    }

    void eventLogPageRoundTrip()
    {
        TextOutputOption page(m_app);
        auto *family = page.widget()->findChild<QComboBox *>("familyComboBox");
        auto *size = page.widget()->findChild<QComboBox *>("sizeComboBox");
        auto *zoom = page.widget()->findChild<QSpinBox *>("fontZoomSpinBox");
        auto *antialias = page.widget()->findChild<QCheckBox *>("antialiasCheckBox");
        auto *lines = page.widget()->findChild<QSpinBox *>("spinBoxOutputMaxLines");
        QVERIFY(family && size && zoom && antialias && lines);
        QCOMPARE(zoom->minimum(), 10);
        QCOMPARE(zoom->suffix(), QStringLiteral("%"));
        QCOMPARE(lines->minimum(), 10);
        QCOMPARE(lines->maximum(), 9999999);
        QVERIFY(family->count() > 0);

        // Taken from the list itself, so the test does not depend on the fonts of the machine.
        const QString known = family->itemText(0);
        settings()->setValue("output/family", known);
        settings()->setValue("output/fontsize", 9);
        settings()->setValue("output/fontzoom", 150);
        settings()->setValue("output/antialias", false);
        settings()->setValue("output/maxlines", 77);
        page.load();
        QCOMPARE(family->currentText(), known);
        QVERIFY(size->count() > 0);
        // The sizes on offer depend on the font, so 9 may be missing. Then the next larger one is
        // selected, or the first entry if there is none.
        QVERIFY(size->currentText().toInt() >= 9 || size->currentIndex() == 0);
        QCOMPARE(zoom->value(), 150);
        QVERIFY(!antialias->isChecked());
        QCOMPARE(lines->value(), 77);

        zoom->setValue(0); // clamps to 10
        size->setCurrentIndex(size->count() - 1);
        const int chosenSize = size->currentText().toInt();
        page.save();
        QCOMPARE(settings()->value("output/fontzoom").toInt(), 10);
        QCOMPARE(settings()->value("output/fontsize").toInt(), chosenSize);
        QCOMPARE(settings()->value("output/family").toString(), known);
        QCOMPARE(settings()->value("output/antialias").toBool(), false);

        // No sizes: the size read last stays.
        settings()->setValue("output/fontsize", 13);
        page.load();
        // Cleared after load(), so the page has read 13 but has nothing selected. The empty text
        // of the box would convert to 0, which must not be stored.
        size->clear();
        page.save();
        QCOMPARE(settings()->value("output/fontsize").toInt(), 13);
        // Nothing chosen: the stored family stays, never an empty one.
        family->setCurrentIndex(-1);
        page.save();
        QCOMPARE(settings()->value("output/family").toString(), known);
        // Removes the keys so that the next test starts from unset values.
        for (const char *key : {"output/family", "output/fontsize", "output/fontzoom", "output/antialias",
                                "output/maxlines"})
            settings()->remove(key);
    }

    // A family the system lacks ("Courier" on Debian) shows and saves the fixed-pitch font.
    void eventLogFamilyFallsBackToFixedPitch_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("unset") << QVariant();
        QTest::newRow("Courier") << QVariant("Courier");
        QTest::newRow("missing") << QVariant("No Such Family 4711");
        // An empty string is a valid QVariant, so this row stores an empty value, while "unset"
        // removes the key.
        QTest::newRow("empty") << QVariant("");
    }

    void eventLogFamilyFallsBackToFixedPitch()
    {
        QFETCH(QVariant, stored);
        if (stored.isValid())
            settings()->setValue("output/family", stored);
        else
            settings()->remove("output/family");
        TextOutputOption page(m_app);
        auto *family = page.widget()->findChild<QComboBox *>("familyComboBox");
        const QStringList families = QFontDatabase().families();
        page.load();
        QVERIFY(!family->currentText().isEmpty());
        // "Courier" does exist on some systems. There it has to be kept, and the fallback must not
        // step in.
        if (families.contains(stored.toString())) {
            QCOMPARE(family->currentText(), stored.toString());
        } else {
            QVERIFY(families.contains(family->currentText()));
            // Fixed pitch as the font database reports it, whenever the system has such a family.
            QFontDatabase db;
            // Without any fixed-pitch family on the system the strict check is skipped, and any
            // installed family will do.
            const bool anyFixed = std::any_of(families.cbegin(), families.cend(),
                                              [&db](const QString &f) { return db.isFixedPitch(f); });
            if (anyFixed)
                QVERIFY2(db.isFixedPitch(family->currentText()), qPrintable(family->currentText()));
            // systemFont() may name only an alias such as "Monospace"; QFontInfo gives the family
            // actually used for it. When that one is fixed-pitch, exactly this family is expected.
            const QString system = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
            if (db.isFixedPitch(system))
                QCOMPARE(family->currentText(), system);
        }
        page.save();
        // The save stores the family shown, so a fallback replaces the missing name in the
        // settings.
        QCOMPARE(settings()->value("output/family").toString(), family->currentText());
        for (const char *key : {"output/family", "output/fontsize", "output/fontzoom", "output/antialias",
                                "output/maxlines"})
            settings()->remove(key);
    }

private:
    // Converts each alternative on its own and joins them again with the same separator. The
    // expected text is computed because the native form differs by platform, for example symbols
    // on macOS where others write "Ctrl".
    static QString nativeOf(const QString &portable)
    {
        QStringList parts;
        for (const QString &p : portable.split("; "))
            parts << QKeySequence(p, QKeySequence::PortableText).toString(QKeySequence::NativeText);
        return parts.join("; ");
    }
};

// Creates the QApplication the widgets need and runs the test slots. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestOptionPages)
#include "tst_optionpages.moc"
