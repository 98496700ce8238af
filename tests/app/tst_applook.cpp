// Themes, palette, button sheets, translations and icons.
#include "app/core/AppMain.h"
#include "app/api/Theme.h"
#include "app/core/Translations.h"
#include "app/core/ZKApplication.h"
#include "tests/support/AppRig.h"
#include "app/api/ZKAwesome.h"

#include <QApplication>
#include <QSettings>
#include <QTranslator>
#include <QtTest>

#include <memory>

// Checks the look functions against one application whose init step is switched off. Rows choose
// their case by writing or removing a settings key, then call the function under test. What a test
// applies to the whole process, such as a style sheet or a translator, it takes back itself,
// because the same application object serves every later test.
class TestAppLook : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<AppRig> m_rig;
    ZKTW::ZKApplication *m_app = nullptr;
    // Selects the theme for the next call. A null variant removes the key, so the unset case is
    // tested apart from a stored but unknown name.
    void setTheme(const QVariant &v)
    {
        if (v.isNull())
            m_app->settings()->remove("App/Qss");
        else
            m_app->settings()->setValue("App/Qss", v);
    }

private slots:
    void initTestCase()
    {
        AppRig::Options o;
        // Without init, the tests call the theme and catalog functions directly and set up the
        // settings those functions read.
        o.init = false;
        m_rig = std::make_unique<AppRig>(o);
        m_app = m_rig->app();
    }

    // Indexes 0 to 28 are inside the table; 29, -1 and 100000 are outside and must yield an
    // invalid colour. An unset theme and the lower-case name dark both get the Normal palette:
    // index 20 gives #000000 there, while Dark gives #dfe1e2.
    void palette_data()
    {
        QTest::addColumn<QVariant>("theme");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("color");
        QTest::newRow("unset text") << QVariant() << 20 << "#000000";
        QTest::newRow("unset base") << QVariant() << 24 << "#ffffff";
        QTest::newRow("normal 0") << QVariant("Normal") << 0 << "#c7f0f0";
        QTest::newRow("normal 28") << QVariant("Normal") << 28 << "#aef0ec";
        QTest::newRow("dark text") << QVariant("Dark") << 20 << "#dfe1e2";
        QTest::newRow("dark base") << QVariant("Dark") << 24 << "#19232d";
        QTest::newRow("dark 9") << QVariant("Dark") << 9 << "#986f29";
        QTest::newRow("light 2") << QVariant("Light") << 2 << "#43c8c8";
        QTest::newRow("light 24") << QVariant("Light") << 24 << "#fafafa";
        QTest::newRow("lower-case dark is normal") << QVariant("dark") << 20 << "#000000";
        QTest::newRow("past the end") << QVariant("Dark") << 29 << "";
        QTest::newRow("negative") << QVariant("Light") << -1 << "";
        QTest::newRow("far out") << QVariant("Normal") << 100000 << "";
    }
    void palette()
    {
        QFETCH(QVariant, theme);
        QFETCH(int, index);
        QFETCH(QString, color);
        setTheme(theme);
        const QColor c = themeColor(index);
        // An empty expected string stands for an invalid colour, not for black.
        if (color.isEmpty()) {
            QVERIFY(!c.isValid());
        } else {
            QCOMPARE(c.name(), color);
            // name() leaves alpha out of its #rrggbb text, so opacity needs its own check.
            QCOMPARE(c.alpha(), 255);
        }
    }

    // In all three tables, entries 12 and 23 hold the same colour, and so do 22 and 26. Changing
    // one of a pair means changing the other.
    void paletteTablesShareTheirTwins()
    {
        for (const char *theme : {"Dark", "Light", "Normal"}) {
            QCOMPARE(themeColor(theme, 12), themeColor(theme, 23));
            QCOMPARE(themeColor(theme, 22), themeColor(theme, 26));
        }
    }

    // The expected sheets are compared character for character, so spacing and the order of the
    // rules matter to anyone editing the builder.
    void buttonSheets_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Light") << "Light"
                               << "QPushButton {background-color:#c0c4c8;font-family: Micro soft YaHei UI;font-size: 16px;"
                                  "padding: 5px;border-radius: 5px;outline: none;border-right: 2px solid #606264;"
                                  "border-bottom: 2px solid #606264;}QPushButton:checked {background-color:#acb1b6;"
                                  "outline: none;border-left: 2px solid #606264;border-top: 2px solid #606264;"
                                  "border-right: none;border-bottom: none;}QPushButton:hover { background-color:#b4b8bc;}"
                                  "QPushButton:checked:hover{background-color:#b4b8bc;}"
                                  "QPushButton:focus {border: 2px solid #1f6ea8;}";
        QTest::newRow("Normal") << "Normal"
                                << "QPushButton {background-color:white;font-family: Micro soft YaHei UI;font-size: 16px;"
                                   "padding: 5px;border-radius: 4px;outline: none;border-right: 2px solid #6a6a6a;"
                                   "border-bottom: 2px solid #6a6a6a;}QPushButton:checked {background-color: #cce4f7;"
                                   "outline: none;border-left: 2px solid #3c7bae;border-top: 2px solid #3c7bae;"
                                   "border-right: none;border-bottom: none;}QPushButton:hover { background-color:#cce4f7;}"
                                   "QPushButton:checked:hover{background-color:#cce4f7;}"
                                   "QPushButton:focus {border: 2px solid #0b3d66;}";
        // Shared by three rows: for button sheets, an empty or lower-case name falls back to Dark,
        // the opposite of the palette, where such a name gives Normal.
        const QString dark = "QPushButton {background-color:#455364;font-family: Micro soft YaHei UI;font-size: 16px;"
                             "padding: 5px;border-radius: 5px;outline: none;border-left: 2px solid #7c9cb4;"
                             "border-top: 2px solid #7c9cb4;}QPushButton:checked {background-color:#60798b;outline: none;"
                             "border-right: 2px solid #7c9cb4;border-bottom: 2px solid #7c9cb4;border-left: none;"
                             "border-top: none;}QPushButton:hover {background-color:#536978;}QPushButton:checked:hover "
                             "{background-color:#536978;}QPushButton:checked {color:#FFFFFF;background-color:#587083;}"
                             "QPushButton:focus {border: 2px solid #8cc4ff;}";
        QTest::newRow("Dark") << "Dark" << dark;
        QTest::newRow("lower-case dark") << "dark" << dark;
        QTest::newRow("empty") << "" << dark;
    }
    void buttonSheets()
    {
        QFETCH(QString, theme);
        QFETCH(QString, expected);
        // The arguments reappear in the expected text as the selector, font-size 16px and padding
        // 5px. The corner radius does not follow the last argument: Normal has 4px beside a
        // padding of 5px.
        QCOMPARE(themeButtonStyleSheet(theme, "QPushButton", 16, 5), expected);
    }

    // Applying a sheet also repairs the setting. A missing, unknown or wrongly cased theme is
    // stored as Normal afterwards, while Dark and Light stay as they were. The marker is a
    // fragment that identifies which sheet was loaded.
    void styleSheetChoice_data()
    {
        QTest::addColumn<QVariant>("theme");
        QTest::addColumn<QString>("storedAfter");
        QTest::addColumn<QString>("marker");
        QTest::newRow("unset") << QVariant() << "Normal" << "#cce8ff";
        QTest::newRow("bogus") << QVariant("Purple") << "Normal" << "#cce8ff";
        QTest::newRow("lower-case") << QVariant("dark") << "Normal" << "#cce8ff";
        QTest::newRow("Dark") << QVariant("Dark") << "Dark" << "qss_icons/dark";
        QTest::newRow("Light") << QVariant("Light") << "Light" << "qss_icons/light";
    }
    void styleSheetChoice()
    {
        QFETCH(QVariant, theme);
        QFETCH(QString, storedAfter);
        QFETCH(QString, marker);
        setTheme(theme);
        // The widget passed in must receive the same sheet as the application itself.
        QWidget extra;
        applyThemeStyleSheet(&extra);
        QCOMPARE(m_app->settings()->value("App/Qss").toString(), storedAfter);
        QVERIFY(qApp->styleSheet().contains(marker));
        QCOMPARE(extra.styleSheet(), qApp->styleSheet());
        // Clears the application-wide sheet so that it does not carry over into later rows and
        // tests.
        qApp->setStyleSheet(QString());
    }

    // The type picks the catalog family, 0 to 3, and the language picks the suffix. Unset, empty
    // and zh_CN lead to the zh_CN file; the other languages tried lead to en_US, even zh_TW. Types
    // 4 and -1 give an empty path.
    void catalogChoice_data()
    {
        QTest::addColumn<QVariant>("language");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("path");
        QTest::newRow("unset app") << QVariant() << 3 << ":/Resource/Translations/Lumetra_zh_CN.qm";
        QTest::newRow("empty plot") << QVariant("") << 2 << ":/Resource/Translations/LOscilloscope_zh_CN.qm";
        QTest::newRow("zh device") << QVariant("zh_CN") << 0 << ":/Resource/Translations/ZADivureRor_zh_CN.qm";
        QTest::newRow("zh widgets") << QVariant("zh_CN") << 1 << ":/Resource/Translations/DEzudez_zh_CN.qm";
        QTest::newRow("en widgets") << QVariant("en_US") << 1 << ":/Resource/Translations/DEzudez_en_US.qm";
        QTest::newRow("other chinese") << QVariant("zh_TW") << 3 << ":/Resource/Translations/Lumetra_en_US.qm";
        QTest::newRow("type 4") << QVariant("zh_CN") << 4 << "";
        QTest::newRow("type -1") << QVariant("en_US") << -1 << "";
    }
    void catalogChoice()
    {
        QFETCH(QVariant, language);
        QFETCH(int, type);
        QFETCH(QString, path);
        // Removing the key and storing an empty string are separate rows, although both end at the
        // Chinese catalog.
        if (language.isNull())
            m_app->settings()->remove("General/Language");
        else
            m_app->settings()->setValue("General/Language", language);
        QCOMPARE(getQmFileUrl(type), path);
        // A well-formed path is not enough: the catalog must also be present in the built-in
        // resources.
        if (!path.isEmpty())
            QVERIFY2(QFile::exists(path), qPrintable(path));
    }

    // Source texts are in either language, so the lookup key for an English display text can be
    // Chinese: 事件日志 is shown as Event log.
    void catalogContents_data()
    {
        QTest::addColumn<QString>("qm");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("shown");
        QTest::newRow("zh copy") << "DEzudez_zh_CN" << "TerminalEdit" << "Copy" << "复制";
        QTest::newRow("en copy") << "DEzudez_en_US" << "TerminalEdit" << "Copy" << "Copy";
        QTest::newRow("en log page") << "DEzudez_en_US" << "TextOutputOption" << "事件日志" << "Event log";
        QTest::newRow("en plot") << "LOscilloscope_en_US" << "LOscilloscopePrivate" << "放大" << "Zoom in";
        QTest::newRow("en device") << "ZADivureRor_en_US" << "WorkFlowEditor" << "文件保存失败!" << "File saving failed!";
        QTest::newRow("en app") << "Lumetra_en_US" << "AATFunc" << "调谐配置" << "Tuning Configuration";
        QTest::newRow("zh app") << "Lumetra_zh_CN" << "AATAxisFunc" << "错误" << "错误";
    }
    void catalogContents()
    {
        QFETCH(QString, qm);
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(QString, shown);
        m_app->loadTranslator(":/Resource/Translations/" + qm + ".qm");
        // The pointer is kept so that this exact translator can be removed again below.
        QTranslator *t = m_app->lastTranslator();
        QVERIFY(!t->isEmpty());
        // translate() takes UTF-8 char pointers, hence the conversion of the context and the
        // Chinese source text.
        QCOMPARE(QCoreApplication::translate(context.toUtf8(), source.toUtf8()), shown);
        // Removed before the next row loads its own catalog; otherwise this one would stay
        // installed and could answer lookups that the next catalog misses.
        QCoreApplication::removeTranslator(t);
        delete t;
    }

    // An empty path still installs a translator, but an empty one, so lookups fall through to the
    // source text. It has to be removed and deleted like a loaded one.
    void badCatalogInstallsEmpty()
    {
        m_app->loadTranslator(QString());
        QTranslator *t = m_app->lastTranslator();
        QVERIFY(t->isEmpty());
        QCOMPARE(QCoreApplication::translate("TerminalEdit", "Copy"), QStringLiteral("Copy"));
        QCoreApplication::removeTranslator(t);
        delete t;
    }

    void everyKeyRendersInBothThemes()
    {
        ZKAwesome provider;
        QCOMPARE(provider.keys().size(), 81);
        // removeDuplicates() returns how many entries it dropped, so 0 means that all 81 keys
        // differ.
        QCOMPARE(provider.keys().removeDuplicates(), 0);
        for (const char *theme : {"Light", "Dark"})
            for (const QString &key : provider.keys())
                QVERIFY2(!provider.icon(theme, key).pixmap(32, 32).isNull(), qPrintable(key));
        // The provider draws for Light and Dark. Normal and an empty theme name give a null icon
        // here, so a caller has to map them to one of the two first.
        QVERIFY(provider.icon("Normal", "Close").isNull());
        QVERIFY(provider.icon("", "Close").isNull());
    }

    // A key containing Device anywhere, in that exact case, falls back to the Device icon: Device7
    // and myDeviceX do, device7 does not. The other unknown keys, including the empty one and the
    // lower-case close, get Default.
    void fallbacks_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("sameAs");
        QTest::newRow("device prefix") << "Device7" << "Device";
        QTest::newRow("device inside") << "myDeviceX" << "Device";
        QTest::newRow("lower-case device") << "device7" << "Default";
        QTest::newRow("unknown") << "nope" << "Default";
        QTest::newRow("empty") << "" << "Default";
        QTest::newRow("case matters") << "close" << "Default";
    }
    void fallbacks()
    {
        QFETCH(QString, key);
        QFETCH(QString, sameAs);
        ZKAwesome provider;
        for (const char *theme : {"Light", "Dark"}) {
            // QIcon has no equality operator, so both icons are rendered at the same size and
            // their images compared.
            const QImage got = provider.icon(theme, key).pixmap(32, 32).toImage();
            const QImage want = provider.icon(theme, sameAs).pixmap(32, 32).toImage();
            // Two null images would compare equal, so the reference must be a real picture before
            // the comparison means anything.
            QVERIFY(!want.isNull());
            QCOMPARE(got, want);
        }
    }

    // A missing resource and a missing file on disk behave alike: the result is a null icon that
    // callers can test with isNull().
    void loadIconMissingIsNull()
    {
        QVERIFY(loadIcon(":/images/none-such.png").isNull());
        QVERIFY(loadIcon(m_rig->filePath("missing.png")).isNull());
        QVERIFY(!loadIcon(":/images/Log.png").isNull());
    }

    void metaTypeNames()
    {
        // Types must be registered before QMetaType can find them by name, which queued signals
        // with such arguments also depend on.
        registerAppMetaTypes();
        for (const char *name : {"uint8_t", "uint16_t", "uint32_t", "QList<uint8_t>", "QList<uint32_t>"})
            QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);
        const QVariant v = QVariant::fromValue(QList<uint32_t>{1, 2, 3});
        // The list must be readable as a generic sequence, so code that does not know the element
        // type can still walk it.
        QVERIFY(v.canConvert<QVariantList>());
        QCOMPARE(v.value<QSequentialIterable>().size(), 3);
    }
};

QTEST_MAIN(TestAppLook)
#include "tst_applook.moc"
