// The device plug-in's options page "调试设置" in the running application: its factory, the
// three settings, the user-level group behind the administrator password.
#include "app/api/IOptionManager.h"
#include "app/core/ZKApplication.h"
#include "device/options/ZKDeviceOption.h"
#include "device/options/ZKOptionFactory.h"
#include "device/project/DeviceApplication.h"
#include "tests/device/PluginRig.h"
#include "tests/support/LogCapture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <memory>

// Drives the options page of the device plug-in inside a running application that has no drives.
// One rig serves the whole class; a test asks the plug-in's factory for a fresh page, presets the
// shared QSettings, and then checks what load shows and save writes. Because settings outlive a
// page, tests set or remove the keys they depend on. Message boxes are recorded by the rig's
// dialog helper, whose list is cleared before messages are counted. The last slot closes the
// application and checks that the factory leaves with the plug-in.
class TestDeviceOptions : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<PluginRig> m_rig;
    // Borrowed from m_rig, which owns it; not valid once the rig is reset.
    DialogAnswers *m_dialogs = nullptr;

    ZKTW::ZKApplication *app() const { return m_rig->app(); }
    DeviceApplication *plugin() const { return m_rig->plugin(); }
    QSettings *settings() const { return app()->settings(); }
    std::unique_ptr<ZKDeviceOption> newPage() const
    {
        // The caller owns the page although the factory is its QObject parent. Deleting it here
        // first detaches it from the parent, so it is not deleted a second time. The result is
        // null if the factory returns nothing or another type.
        return std::unique_ptr<ZKDeviceOption>(
            qobject_cast<ZKDeviceOption *>(plugin()->optionFactory()->create("option/DeviceManager")));
    }

private slots:
    void initTestCase()
    {
        SimLauncher::Options o;
        o.drives = 0;
        m_rig.reset(new PluginRig(o));
        m_dialogs = m_rig->dialogs.get();
        QVERIFY(plugin());
    }

    void factoryMakesOnePage()
    {
        ZKOptionFactory *factory = plugin()->optionFactory();
        QVERIFY(factory);
        QVERIFY(app()->optionManager()->factoryList().contains(factory));
        QCOMPARE(factory->mimeTypes(), QStringList{"option/DeviceManager"});
        // The type must match exactly, including case: the lower-case spelling at the end gets no
        // page. The text is passed on as the failure message to show which one was accepted.
        for (const char *other : {"option/app", "option/output", "", "option/devicemanager"})
            QVERIFY2(!factory->create(QString::fromLatin1(other)), other);
        std::unique_ptr<ZKDeviceOption> page = newPage();
        QVERIFY(page);
        QCOMPARE(page->parent(), factory);
        QCOMPARE(page->name(), QStringLiteral("调试设置"));
        QCOMPARE(page->mimeType(), QStringLiteral("option/DeviceManager"));
        QVERIFY(page->icon().isNull());
        QVERIFY(!page->auxObject());
        QWidget *w = page->widget();
        QCOMPARE(w->objectName(), QStringLiteral("ZKDeviceOption"));
        QCOMPARE(page->groupBox->title(), QStringLiteral("通信[*]"));
        QCOMPARE(page->checkBox_autoBuiltProject->text(), QStringLiteral("自动构建工程"));
        QCOMPARE(page->checkBox_autoReadPn->text(), QStringLiteral("连接后自动读取Pn参数"));
        QCOMPARE(page->groupBox_3->title(), QStringLiteral("管理员密码输入"));
        QCOMPARE(page->pushButton_PassWord->text(), QStringLiteral("确认"));
        QCOMPARE(page->groupBox_Administrator->title(), QStringLiteral("加密设置[*]"));
        QCOMPARE(page->groupBox_Administrator->findChild<QLabel *>("label")->text(), QStringLiteral("用户等级设置："));
        QStringList items;
        QList<int> data;
        for (int i = 0; i < page->comboBox_userlevel->count(); ++i) {
            items << page->comboBox_userlevel->itemText(i);
            data << page->comboBox_userlevel->itemData(i).toInt();
        }
        QCOMPARE(items, (QStringList{"ACCLVL_USER1", "ACCLVL_USER2", "ACCLVL_USER3", "ACCLVL_SYSTEM"}));
        // The stored level is the item's data, not its position: level 1 stands at index 0, level
        // 4 at index 3.
        QCOMPARE(data, (QList<int>{1, 2, 3, 4}));
        // Typed text is hidden; the level group waits for the password.
        QCOMPARE(page->lineEdit_PassWord->echoMode(), QLineEdit::Password);
        // The page has not been shown, so isVisible would be false for any widget on it. isHidden
        // tells whether the group itself was hidden.
        QVERIFY(page->groupBox_Administrator->isHidden());
    }

    void firstStartDefaults()
    {
        // Earlier runs or tests may have stored values; without the keys, load has to fall back on
        // its defaults.
        for (const char *key : {"ZKOption/AutoProject", "ZKOption/AutoReadPn", "ZKOption/UserLevel"})
            settings()->remove(QString::fromLatin1(key));
        std::unique_ptr<ZKDeviceOption> page = newPage();
        // Both boxes are cleared first, so the ticks found afterwards must come from load.
        page->checkBox_autoBuiltProject->setChecked(false);
        page->checkBox_autoReadPn->setChecked(false);
        page->load();
        QVERIFY(page->checkBox_autoBuiltProject->isChecked());
        QVERIFY(page->checkBox_autoReadPn->isChecked());
        QCOMPARE(page->comboBox_userlevel->currentText(), QStringLiteral("ACCLVL_USER1"));
    }

    void loadAndSave_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("shownIndex");
        QTest::addColumn<QVariant>("savedUntouched"); // what save writes without a choice
        QTest::newRow("level 1") << QVariant(1) << 0 << QVariant(1);
        QTest::newRow("level 3") << QVariant(3) << 2 << QVariant(3);
        QTest::newRow("system") << QVariant(4) << 3 << QVariant(4);
        // Outside 1-4 nothing is selected, and saving keeps what was stored.
        QTest::newRow("zero") << QVariant(0) << -1 << QVariant(0);
        // 5 is one past the highest level; the list shows index -1, and the value must come back
        // from save as 5, not as a default.
        QTest::newRow("five") << QVariant(5) << -1 << QVariant(5);
        QTest::newRow("text") << QVariant("abc") << -1 << QVariant("abc");
    }
    void loadAndSave()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, shownIndex);
        QFETCH(QVariant, savedUntouched);
        settings()->setValue("ZKOption/UserLevel", stored);
        // The two switches get opposite values and are both flipped before saving, so exchanged
        // keys or a switch that is not written would be noticed.
        settings()->setValue("ZKOption/AutoProject", false);
        settings()->setValue("ZKOption/AutoReadPn", true);
        std::unique_ptr<ZKDeviceOption> page = newPage();
        page->load();
        QCOMPARE(page->comboBox_userlevel->currentIndex(), shownIndex);
        QVERIFY(!page->checkBox_autoBuiltProject->isChecked());
        QVERIFY(page->checkBox_autoReadPn->isChecked());
        page->checkBox_autoBuiltProject->setChecked(true);
        page->checkBox_autoReadPn->setChecked(false);
        page->save();
        // Nothing has been chosen in the level list up to here, so this is the value that save
        // leaves in place by itself.
        QCOMPARE(settings()->value("ZKOption/UserLevel"), savedUntouched);
        QCOMPARE(settings()->value("ZKOption/AutoProject").toBool(), true);
        QCOMPARE(settings()->value("ZKOption/AutoReadPn").toBool(), false);
        // A level chosen after unlocking is what the application reads from then on.
        page->lineEdit_PassWord->setText(ZKDeviceOption::kDefaultAdminPassword);
        page->pushButton_PassWord->click();
        // Index 1 carries level 2, the number expected in the settings and from the application
        // below.
        page->comboBox_userlevel->setCurrentIndex(1);
        page->save();
        QCOMPARE(settings()->value("ZKOption/UserLevel").toInt(), 2);
        QCOMPARE(app()->userLevel(), 2);
    }

    void passwordUnlocksLevels()
    {
        // With no stored password the built-in one applies, whatever an earlier run left behind.
        settings()->remove("ZKOption/AdminPassword");
        std::unique_ptr<ZKDeviceOption> page = newPage();
        // A child widget counts as visible only while its window is shown, and the checks on the
        // group below use isVisible.
        page->widget()->show();
        m_dialogs->messages.clear();
        // Created before the first text is typed, so that the log lines of all three attempts are
        // captured.
        LogCapture log;
        page->lineEdit_PassWord->setText("1234");
        page->pushButton_PassWord->click();
        QCOMPARE(m_dialogs->shown(), QStringList{"错误: 密码错误！"});
        QCOMPARE(m_dialogs->messages.first().icon, QMessageBox::Critical);
        QCOMPARE(m_dialogs->messages.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!page->groupBox_Administrator->isVisible());
        QCOMPARE(page->lineEdit_PassWord->text(), QStringLiteral("1234")); // kept for correction
        page->lineEdit_PassWord->setText(ZKDeviceOption::kDefaultAdminPassword);
        page->pushButton_PassWord->click();
        // Still the one message from the wrong attempt: the right password opens the group without
        // a box.
        QCOMPARE(m_dialogs->messages.size(), 1);
        QVERIFY(page->groupBox_Administrator->isVisible());
        // Once open the group stays, whatever is typed next.
        page->lineEdit_PassWord->setText("0");
        page->pushButton_PassWord->click();
        // The wrong text is still refused with a second message; it just does not close the group
        // again.
        QCOMPARE(m_dialogs->messages.size(), 2);
        QVERIFY(page->groupBox_Administrator->isVisible());
        // Neither the typed texts nor the password reach the log.
        for (const QString &line : log.lines()) {
            // The offending line is handed over as the message, so a failure shows what was
            // logged.
            QVERIFY2(!line.contains(QLatin1String(ZKDeviceOption::kDefaultAdminPassword)), qPrintable(line));
            QVERIFY2(!line.contains("1234"), qPrintable(line));
        }
        page->widget()->hide();
    }

    // The password is a setting: a site may change it, and the built-in one then no longer opens.
    void passwordFromSettings()
    {
        settings()->setValue("ZKOption/AdminPassword", "7391");
        std::unique_ptr<ZKDeviceOption> page = newPage();
        page->widget()->show();
        // Messages of earlier tests are still in the shared list and would upset the exact
        // comparison below.
        m_dialogs->messages.clear();
        page->lineEdit_PassWord->setText(ZKDeviceOption::kDefaultAdminPassword);
        page->pushButton_PassWord->click();
        QCOMPARE(m_dialogs->shown(), QStringList{"错误: 密码错误！"});
        QVERIFY(!page->groupBox_Administrator->isVisible());
        page->lineEdit_PassWord->setText("7391");
        page->pushButton_PassWord->click();
        QVERIFY(page->groupBox_Administrator->isVisible());
        QCOMPARE(m_dialogs->messages.size(), 1);
        // The setting would outlive this test and lock out the built-in password for later pages.
        settings()->remove("ZKOption/AdminPassword");
        page->widget()->hide();
    }

    // The options dialog shows the page; applying it saves and announces its type.
    void inTheOptionsDialog()
    {
        settings()->setValue("ZKOption/UserLevel", 3);
        settings()->setValue("ZKOption/AutoProject", true);
        QStringList applied;
        // The lambda writes to a local list by reference, so the connection has to be cut before
        // this function returns.
        QMetaObject::Connection c = connect(app()->optionManager(), &ZKapi::IOptionManager::applyOption,
                                            [&applied](const QString &m) { applied << m; });
        bool shown = false;
        // Queued before the dialog opens, because exec blocks until it is closed. The zero timer
        // then fires inside the dialog's own event loop, where the dialog is the active modal
        // widget.
        QTimer::singleShot(0, this, [&] {
            QDialog *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            QVERIFY(d);
            auto *box = d->findChild<QCheckBox *>("checkBox_autoBuiltProject");
            auto *combo = d->findChild<QComboBox *>("comboBox_userlevel");
            // The state is noted here and verified after exec has returned, so the dialog can
            // still be closed when something does not match.
            shown = box && combo && box->isVisible() && box->isChecked() && combo->currentText() == "ACCLVL_USER3";
            if (box)
                box->setChecked(false);
            // Accepting the dialog applies the page and also lets the blocked exec return.
            d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        app()->optionManager()->exec("option/DeviceManager");
        disconnect(c);
        QVERIFY(shown);
        QVERIFY(applied.contains("option/DeviceManager"));
        QCOMPARE(settings()->value("ZKOption/AutoProject").toBool(), false);
        // Ok saves the whole page, so the level that was not touched must come through as 3.
        QCOMPARE(settings()->value("ZKOption/UserLevel").toInt(), 3);
        settings()->setValue("ZKOption/AutoProject", true);
    }

    void cleanupTestCase()
    {
        // The plug-in takes its page factory along when it goes.
        QPointer<ZKOptionFactory> factory = plugin()->optionFactory();
        // Taken before the exit, since the check afterwards expects exactly one factory fewer.
        const int factories = app()->optionManager()->factoryList().size();
        app()->exit();
        QVERIFY(!app()->deviceManager());
        QVERIFY(factory.isNull());
        QCOMPARE(app()->optionManager()->factoryList().size(), factories - 1);
        // Comes last because app() goes through the rig, and the checks above still need the
        // application object after its exit.
        m_rig.reset();
    }
};

QTEST_MAIN(TestDeviceOptions)
#include "tst_deviceoptions.moc"
