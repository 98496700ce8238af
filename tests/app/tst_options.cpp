// The options dialog as the application runs it: pages of every factory,
// OK/Apply/Cancel, the remembered page, the restart rule and the theme switch.
#include "app/api/Theme.h"
#include "app/core/AppMain.h"
#include "app/api/IOption.h"
#include "app/api/IOptionFactory.h"
#include "app/options/OptionManager.h"
#include "app/options/OptionsWidget.h"
#include "app/core/SystemHooks.h"
#include "app/log/TextOutput.h"
#include "app/core/ZKApplication.h"
#include "tests/support/AppRig.h"

#include <QAbstractButton>
#include <QAction>
#include <QPushButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

namespace {

// Runs the real options dialog inside one application that the test slots share, and checks pages,
// stored settings, signals and style sheets. A fake factory stands beside the built-in one and
// hands out a page that counts its saves and loads, so a test can tell which page a button
// reached. The dialog blocks while open, so the checks are queued on a zero timer first and run in
// its modal loop. Qt Test runs the slots in declaration order and some depend on it: the first
// opening must find no dialog yet, and later slots use the fake page it made.
class FakePage : public ZKapi::IOption
{
    Q_OBJECT
public:
    FakePage(const QString &mime, QObject *parent) : ZKapi::IOption(parent), m_mime(mime), m_widget(new QWidget) {}
    // The QPointer turns null if the widget's parent deleted it first, and deleting null does
    // nothing, so either side may go first.
    ~FakePage() override { delete m_widget.data(); }
    QWidget *widget() override { return m_widget.data(); }
    QString name() const override { return QStringLiteral("调试设置"); }
    QIcon icon() const override { return QIcon(); }
    QString mimeType() const override { return m_mime; }
    void save() override { ++saves; }
    void load() override { ++loads; }
    int saves = 0;
    int loads = 0;

private:
    QString m_mime;
    QPointer<QWidget> m_widget;
};

class FakeFactory : public ZKapi::IOptionFactory
{
    Q_OBJECT
public:
    explicit FakeFactory(const QStringList &mimes) : m_mimes(mimes) {}
    QStringList mimeTypes() const override { return m_mimes; }
    // Counts the request before deciding the result, so a refused type is counted too. A page made
    // here is a child of the factory and is deleted with it.
    ZKapi::IOption *create(const QString &mime) override
    {
        ++created[mime];
        if (mime == QLatin1String("option/none"))
            return nullptr;
        page = new FakePage(mime, this);
        return page;
    }
    QMap<QString, int> created;
    // The page made last; null until the first successful create(). A refused request leaves it
    // unchanged, so asking for option/none after option/DeviceManager still leaves the device page
    // here.
    FakePage *page = nullptr;

private:
    QStringList m_mimes;
};

// Averages the gray value (0 black, 255 white) of every fourth pixel in both directions: an 800 x
// 600 image gives 200 x 150 = 30000 samples. An empty image gives 0 instead of dividing by zero.
double meanLuminance(const QImage &img)
{
    double sum = 0;
    int n = 0;
    for (int y = 0; y < img.height(); y += 4)
        for (int x = 0; x < img.width(); x += 4, ++n)
            sum += qGray(img.pixel(x, y));
    return n ? sum / n : 0;
}

// Brightest opaque pixel of an icon's 32 px rendering.
int brightestGlyphPixel(const QIcon &icon)
{
    const QImage img = icon.pixmap(32, 32).toImage();
    // Below the whole gray range of 0 to 255, so a result of -1 means that no pixel was fully
    // opaque. Half-transparent edge pixels are skipped because their colour depends on the
    // background.
    int best = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) == 255)
                best = qMax(best, qGray(img.pixel(x, y)));
    return best;
}

} // namespace

class TestOptions : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<AppRig> m_rig;
    // Borrowed from m_rig; not valid once the rig is reset.
    ZKTW::ZKApplication *m_app = nullptr;
    // Owned by this class and deleted in cleanupTestCase(); the manager is given the bare pointer.
    FakeFactory *m_device = nullptr;

    // The cast is unchecked: it holds as long as the application's manager really is an
    // OptionManager, whose dialog and exec() go beyond what the tests take from the interface.
    OptionManager *manager() { return static_cast<OptionManager *>(m_app->optionManager()); }
    // Null until the dialog is opened for the first time; afterwards the same dialog can be asked
    // for its result while hidden.
    OptionsWidget *dialog() { return manager()->optionsWidget(); }

    // Opens the dialog on mimeType and runs fn inside its modal loop; the dialog
    // is closed afterwards if fn left it open.
    void runDialog(const QString &mimeType, const std::function<void(OptionsWidget *)> &fn)
    {
        // Has to be queued before exec(), which does not return while the dialog is open. The
        // reject() after fn also closes the dialog when a failed check leaves fn early; otherwise
        // exec() would keep waiting.
        QTimer::singleShot(0, this, [this, fn] {
            fn(dialog());
            if (dialog()->isVisible())
                dialog()->reject();
        });
        manager()->exec(mimeType);
    }

    static QStringList pageNames(OptionsWidget *w)
    {
        QStringList names;
        for (int i = 0; i < w->listWidget()->count(); ++i)
            names << w->listWidget()->item(i)->text();
        return names;
    }

    static void press(OptionsWidget *w, QDialogButtonBox::StandardButton which)
    {
        w->buttonBox()->button(which)->click();
    }

private slots:
    void initTestCase()
    {
        AppRig::Options o;
        // A handler that does nothing, so that calling it leaves the test process running.
        o.endProcess = [](int) {};
        m_rig = std::make_unique<AppRig>(o);
        m_app = m_rig->app();
        // Stands in for the device plug-in's factory; its second type makes no page.
        m_device = new FakeFactory({"option/DeviceManager", "option/none"});
        m_app->optionManager()->addFactory(m_device);
    }

    void cleanupTestCase()
    {
        // The order matters: the factory is unregistered while the manager still exists, then
        // deleted together with its page, and the rig goes last because m_app belongs to it.
        m_app->optionManager()->removeFactory(m_device);
        delete m_device;
        m_rig.reset();
    }

    void factories()
    {
        const QList<ZKapi::IOptionFactory *> list = m_app->optionManager()->factoryList();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0)->mimeTypes(), (QStringList{"option/app", "option/output"}));
        // The built-in factory answers a type it does not serve with null.
        QCOMPARE(list.at(0)->create("option/DeviceManager"), nullptr);
        QCOMPARE(list.at(1), m_device);
        // Added twice, removed once: one registration stays.
        m_app->optionManager()->addFactory(m_device);
        m_app->optionManager()->removeFactory(m_device);
        QCOMPARE(m_app->optionManager()->factoryList(), list);
        m_app->optionManager()->removeFactory(nullptr);
        QCOMPARE(m_app->optionManager()->factoryList(), list);
    }

    void firstOpeningShowsTheGeneralPage()
    {
        QVERIFY(!dialog());
        QSignalSpy applied(m_app->optionManager(), &ZKapi::IOptionManager::applyOption);
        // Shows that the lambda ran at all; without it, a dialog that never opened would skip the
        // checks inside and go unnoticed.
        bool ran = false;
        // The tool-bar action opens the dialog.
        QTimer::singleShot(0, this, [&] {
            OptionsWidget *w = dialog();
            ran = true;
            QCOMPARE(w->windowTitle(), QStringLiteral("Options"));
            QVERIFY(w->isModal());
            QVERIFY(w->minimumWidth() >= 800 && w->minimumHeight() >= 600);
            QVERIFY(w->width() >= 800 && w->height() >= 600);
            // Two factories offer four types, but option/none yields no page, so there are three
            // rows. The tests below rely on this order: row 0 general, row 1 event log, row 2 the
            // fake page.
            QCOMPARE(pageNames(w), (QStringList{"通用配置", "事件日志", "调试设置"}));
            QCOMPARE(w->currentOption(), QStringLiteral("option/app"));
            QCOMPARE(w->infoLabel()->text(), QStringLiteral("Name : 通用配置    MimeType : option/app"));
            QCOMPARE(w->findChild<QLabel *>("label")->text(), QStringLiteral("[*] 需重启软件生效"));
            QVERIFY(w->stackedWidget()->currentWidget()->objectName() == QLatin1String("AppOption"));
            for (auto b : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel, QDialogButtonBox::Apply})
                QVERIFY(w->buttonBox()->button(b));
            QCOMPARE(w->name(), QStringLiteral("Options"));
            QCOMPARE(w->mimeType(), QStringLiteral("browser/options"));
            // Cancel after visiting another page: nothing is applied.
            w->listWidget()->setCurrentRow(1);
            QCOMPARE(w->infoLabel()->text(), QStringLiteral("Name : 事件日志    MimeType : option/output"));
            press(w, QDialogButtonBox::Cancel);
        });
        // Returns once the lambda has pressed Cancel, so the locals it captured by reference are
        // still alive while it runs.
        m_app->optionAction()->trigger();
        QVERIFY(ran);
        QVERIFY(!dialog()->isVisible());
        QCOMPARE(applied.count(), 0);
        QCOMPARE(dialog()->parentWidget(), m_app->mainWindow());
        // One request per type, including the one that was answered with null.
        QCOMPARE(m_device->created.value("option/DeviceManager"), 1);
        QCOMPARE(m_device->created.value("option/none"), 1);
    }

    void lastPageIsRemembered_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("shown");
        QTest::newRow("remembered") << "option/output" << "" << "option/output";
        QTest::newRow("argument wins") << "option/output" << "option/DeviceManager" << "option/DeviceManager";
        // An unknown type falls back to the first page and not to the remembered one:
        // option/output was stored, yet option/app is shown.
        QTest::newRow("unknown type: first page") << "option/output" << "option/missing" << "option/app";
        QTest::newRow("device remembered") << "option/DeviceManager" << "" << "option/DeviceManager";
    }

    void lastPageIsRemembered()
    {
        QFETCH(QString, before);
        QFETCH(QString, asked);
        QFETCH(QString, shown);
        // Opens and cancels the dialog just to store the page, so a row does not depend on the one
        // before it. The page is remembered even though nothing was applied.
        runDialog(before, [](OptionsWidget *) {});
        QCOMPARE(m_app->globalValues().value("optionmanager/current").toString(), before);
        QString seen;
        runDialog(asked, [&seen](OptionsWidget *w) { seen = w->currentOption(); });
        QCOMPARE(seen, shown);
        QCOMPARE(m_app->globalValues().value("optionmanager/current").toString(), shown);
    }

    void pagesAreMadeOnce()
    {
        FakeFactory late({"option/late"});
        m_app->optionManager()->addFactory(&late);
        int pages = 0;
        runDialog(QString(), [&pages](OptionsWidget *w) { pages = w->listWidget()->count(); });
        // Unregistered before the checks, because a failed check returns at once and would leave
        // the manager with a pointer to a destroyed local.
        m_app->optionManager()->removeFactory(&late);
        QCOMPARE(pages, 3);
        // A factory added after the dialog was built is not asked for pages, so the count stays at
        // three.
        QVERIFY(late.created.isEmpty());
        QCOMPARE(m_device->created.value("option/DeviceManager"), 1);
    }

    void okApplyAndCancel()
    {
        FakePage *device = m_device->page;
        QSignalSpy applied(m_app->optionManager(), &ZKapi::IOptionManager::applyOption);
        // Earlier openings have already loaded the shared page, so the counts are compared with
        // their values at this point and not with zero.
        const int savesBefore = device->saves;
        const int loadsBefore = device->loads;
        runDialog("option/DeviceManager", [&](OptionsWidget *w) {
            QVERIFY(device->loads > loadsBefore);
            press(w, QDialogButtonBox::Apply);
            QVERIFY(w->isVisible());
            QCOMPARE(device->saves, savesBefore + 1);
            QCOMPARE(applied.count(), 1);
            QCOMPARE(applied.at(0).at(0).toString(), QStringLiteral("option/DeviceManager"));
            press(w, QDialogButtonBox::Cancel);
        });
        // Still the one signal from Apply: Cancel neither announces nor saves.
        QCOMPARE(applied.count(), 1);
        QCOMPARE(dialog()->result(), int(QDialog::Rejected));

        // OK on the event log page saves that page only and reaches the event log.
        applied.clear();
        runDialog("option/output", [&](OptionsWidget *w) {
            w->findChild<QSpinBox *>("spinBoxOutputMaxLines")->setValue(10);
            press(w, QDialogButtonBox::Ok);
        });
        QCOMPARE(dialog()->result(), int(QDialog::Accepted));
        QVERIFY(!dialog()->isVisible());
        QCOMPARE(applied.count(), 1);
        QCOMPARE(applied.at(0).at(0).toString(), QStringLiteral("option/output"));
        QCOMPARE(device->saves, savesBefore + 1);
        QCOMPARE(m_app->settings()->value("output/maxlines").toInt(), 10);
        QCOMPARE(m_app->outputWindow()->document()->maximumBlockCount(), 10);
        // Changes the limit without the dialog: the setting is written directly, then the
        // announcement makes the output window take it over, from 10 back up to 5000 lines.
        m_app->settings()->setValue("output/maxlines", 5000);
        m_app->optionManager()->notifyApplyOption("option/output");
        QCOMPARE(m_app->outputWindow()->document()->maximumBlockCount(), 5000);
    }

    void switchingPagesDropsEdits()
    {
        m_app->settings()->setValue("App/Qss", "Normal");
        QString afterReturn;
        runDialog("option/app", [&](OptionsWidget *w) {
            auto *qss = w->findChild<QComboBox *>("qssComboBox");
            qss->setCurrentText("Light");
            // Leaves the general page for the fake one and returns. Coming back loads the page
            // from the settings again, so the unsaved "Light" gives way to the stored "Normal".
            w->listWidget()->setCurrentRow(2);
            w->listWidget()->setCurrentRow(0);
            afterReturn = qss->currentText();
        });
        QCOMPARE(afterReturn, QStringLiteral("Normal"));
        QCOMPARE(m_app->settings()->value("App/Qss").toString(), QStringLiteral("Normal"));
    }

    void loadOptionAnnouncesOncePerFactory()
    {
        QSignalSpy applied(m_app->optionManager(), &ZKapi::IOptionManager::applyOption);
        manager()->loadOption("option/app");
        QCOMPARE(applied.count(), 1);
        // No factory serves this type, so nothing is announced and the count stays at 1.
        manager()->loadOption("option/nobody");
        QCOMPARE(applied.count(), 1);
    }

    void restartRule_data()
    {
        // "start" is the language stored when the manager attaches, "stored" the one found when
        // the option is applied.
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("restarts");
        // Only a change of the language that runs (its catalogs) restarts.
        QTest::newRow("same") << "zh_CN" << "zh_CN" << "option/app" << false;
        QTest::newRow("other") << "zh_CN" << "en_US" << "option/app" << true;
        QTest::newRow("stored empty") << "zh_CN" << "" << "option/app" << false;
        // An empty start value counts as Chinese: a change to en_US restarts, while zh_CN in the
        // next row does not.
        QTest::newRow("fresh file, English") << "" << "en_US" << "option/app" << true;
        QTest::newRow("fresh file, Chinese") << "" << "zh_CN" << "option/app" << false;
        QTest::newRow("English back to Chinese") << "en_US" << "zh_CN" << "option/app" << true;
        // What counts is the language that runs, not the text: de_DE runs English, so en_US
        // changes nothing. In the next row zh_CN.UTF-8 also runs English, so zh_CN does restart.
        QTest::newRow("English by another name") << "de_DE" << "en_US" << "option/app" << false;
        QTest::newRow("variant runs English") << "zh_CN.UTF-8" << "zh_CN" << "option/app" << true;
        QTest::newRow("case differs") << "zh_CN" << "ZH_CN" << "option/app" << true;
        QTest::newRow("other page") << "zh_CN" << "en_US" << "option/output" << false;
    }

    void restartRule()
    {
        QFETCH(QString, start);
        QFETCH(QString, stored);
        QFETCH(QString, option);
        QFETCH(bool, restarts);
        QSettings *s = m_app->settings();
        // An invalid QVariant means the key was absent; the end of the test then removes the key
        // instead of writing an empty value.
        const QVariant saved = s->value("General/Language");
        s->setValue("General/Language", start);
        OptionManager own;
        // Attaching records the start language, so "start" must be in the settings before this
        // call and "stored" must be written after it. A separate manager lets each row have its
        // own start language.
        own.attachApplication(m_app);
        QCOMPARE(own.startLanguage(), start);
        s->setValue("General/Language", stored);
        QSignalSpy applied(&own, &ZKapi::IOptionManager::applyOption);

        // The application's own loop: a restart ends it with 777, else the probe ends it.
        auto finished = std::make_shared<bool>(false);
        // If the restart ends the loop first, the inner timer is still pending and may fire in a
        // later event loop. The flag then keeps it from ending that loop, and the shared pointer
        // keeps the flag alive after this function returns.
        QTimer::singleShot(0, this, [&own, option, finished] {
            own.slotApplyOption(option);
            QTimer::singleShot(0, [finished] {
                if (!*finished)
                    QCoreApplication::exit(1);
            });
        });
        const int code = QCoreApplication::exec();
        *finished = true;
        // The Apply's change is saved off the GUI thread; the restart waits for that save
        // (releaseForNewProcess) before it starts the new instance.
        const auto onDiskNow = [this] {
            QFile file(m_app->settingsFile());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        if (restarts)
            QTRY_VERIFY_WITH_TIMEOUT(onDiskNow().contains("Language=" + stored.toUtf8() + "\n"), 20000);
        // Read before the old language is put back, since that write could replace the value being
        // checked.
        const QByteArray onDisk = onDiskNow();
        if (saved.isValid())
            s->setValue("General/Language", saved);
        else
            s->remove("General/Language");
        // Compared after the settings are restored, because a failed comparison leaves the
        // function. The signal is expected once in either case, with or without a restart.
        QCOMPARE(code, restarts ? kRestartExitCode : 1);
        QCOMPARE(applied.count(), 1);
        QCOMPARE(applied.at(0).at(0).toString(), option);
        // What the Apply wrote is on disk.
        if (restarts)
            QVERIFY2(onDisk.contains("Language=" + stored.toUtf8() + "\n"), onDisk.constData());
    }

    void darkThemeAtOnce()
    {
        m_app->settings()->setValue("App/Qss", "Normal");
        QFile darkFile(":/qdarkstyle/dark/darkstyle.qss");
        QVERIFY(darkFile.open(QIODevice::ReadOnly));
        // The readable sheet, as at start-up, not the raw one.
        const QString dark = readableSheet(QStringLiteral("Dark"), QString::fromUtf8(darkFile.readAll()));
        // Baseline for the glyph checks below: dark glyphs on the light theme.
        QVERIFY(brightestGlyphPixel(m_app->optionAction()->icon()) < 80);
        QImage before, after;
        runDialog("option/app", [&](OptionsWidget *w) {
            // Both pictures are taken in the same opening. Apply leaves the dialog open, so the
            // second one shows whether the theme changed without reopening it.
            before = w->grab().toImage();
            w->findChild<QComboBox *>("qssComboBox")->setCurrentText("Dark");
            press(w, QDialogButtonBox::Apply);
            after = w->grab().toImage();
        });
        QCOMPARE(m_app->settings()->value("App/Qss").toString(), QStringLiteral("Dark"));
        QCOMPARE(qApp->styleSheet(), dark);
        QCOMPARE(m_app->dockManager()->styleSheet(), dark);
        QVERIFY2(meanLuminance(before) > 150, qPrintable(QString::number(meanLuminance(before))));
        QVERIFY2(meanLuminance(after) < 100, qPrintable(QString::number(meanLuminance(after))));
        QVERIFY(meanLuminance(m_app->mainWindow()->grab().toImage()) < 100);
        // Tool-bar glyphs follow the theme: white on dark.
        QVERIFY(brightestGlyphPixel(m_app->optionAction()->icon()) > 200);
        QVERIFY(brightestGlyphPixel(m_app->fullScreenAction()->icon()) > 200);

        // Choosing the stored theme again reloads no sheet.
        qApp->setStyleSheet(dark + "\n/* untouched */");
        // The marker appended to the sheet survives only if Apply sets no sheet again; a reload
        // would replace the whole text.
        runDialog("option/app", [&](OptionsWidget *w) { press(w, QDialogButtonBox::Apply); });
        QVERIFY(qApp->styleSheet().endsWith("/* untouched */"));

        // Goes back to the light theme through OK, which shows that the switch works in both
        // directions and that the glyphs turn dark again.
        runDialog("option/app", [&](OptionsWidget *w) {
            w->findChild<QComboBox *>("qssComboBox")->setCurrentText("Normal");
            press(w, QDialogButtonBox::Ok);
        });
        QVERIFY(meanLuminance(m_app->mainWindow()->grab().toImage()) > 150);
        QVERIFY(brightestGlyphPixel(m_app->optionAction()->icon()) < 80);
    }
};

// The moc file included below supplies the meta-objects for the Q_OBJECT classes declared in this
// source file; without it they would not link.
QTEST_MAIN(TestOptions)
#include "tst_options.moc"
