// About box, splash screen and the main window's own behaviour.
#include "app/core/AboutDialog.h"
#include "app/core/AppMain.h"
#include "app/core/LogCell.h"
#include "app/docking/MainWindow.h"
#include "app/core/SplashScreen.h"
#include "app/core/SystemHooks.h"
#include "app/core/ZKApplication.h"
#include "tests/support/AppRig.h"
#include "tests/support/DialogAnswers.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QtTest>

#include <memory>

// Drives the about dialog, the splash screen and MainWindow through their public calls and named
// child widgets, then compares exact texts, counts and geometry. One rig is built in initTestCase
// and lends its application object to the tests that need one; each test builds its own widgets on
// the stack, so nothing else carries over between them. The version history is checked twice:
// through the dialog's widgets, and through the static reader with generated documents. The last
// test needs no application object and covers how nested dialog answer sets hand over to each
// other.
class TestAppWidgets : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<AppRig> m_rig;
    // Borrowed from m_rig, so it is valid only while the rig lives and after initTestCase has run.
    ZKTW::ZKApplication *m_app = nullptr;

    // Reads what the dialog shows at this moment, so it must be called again after each version
    // change. Blank lines are dropped, so a size counts only lines with text.
    static QStringList changeLines(AboutDialog &d)
    {
        return d.findChild<QTextBrowser *>("textBrowser")->toPlainText().split('\n', Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase()
    {
        AppRig::Options o;
        o.init = false;
        m_rig = std::make_unique<AppRig>(o);
        m_app = m_rig->app();
    }

    void aboutListsWholeHistoryNewestFirst()
    {
        AboutDialog d(m_app);
        auto *versions = d.findChild<QComboBox *>("comboBox_version");
        QCOMPARE(versions->count(), 14);
        QCOMPARE(versions->itemText(0), QStringLiteral("1.2.5"));
        QCOMPARE(versions->itemText(13), QStringLiteral("1.1.3"));
        int total = 0;
        // Each combo item carries its whole LogCell as item data, so the entries of all versions
        // can be summed without selecting them one by one.
        for (int i = 0; i < versions->count(); ++i)
            total += versions->itemData(i).value<LogCell>().logs.size();
        QCOMPARE(total, 66);

        // Index 0 is selected on opening and its text is already filled in, with no signal from
        // the user needed.
        QCOMPARE(versions->currentIndex(), 0);
        QCOMPARE(changeLines(d).size(), 5);
        for (const QString &line : changeLines(d))
            QVERIFY(line.startsWith('['));

        // Changing the selection has to refresh the browser; otherwise the five lines of the
        // newest version would still be there.
        versions->setCurrentText("1.1.3");
        QCOMPARE(changeLines(d), QStringList{"__"});
        // Two items share an index in the document; both are kept.
        versions->setCurrentText("1.1.4");
        QCOMPARE(changeLines(d).size(), 4);

        QCOMPARE(d.windowTitle(), QStringLiteral("关于软件"));
        QCOMPARE(d.findChild<QLabel *>("label_4")->text(), QStringLiteral("ZKKalvix"));
        // The dialog can be resized by 100 pixels at most in each direction: 525 to 625 wide, 335
        // to 435 high.
        QCOMPARE(d.minimumSize(), QSize(525, 335));
        QCOMPARE(d.maximumSize(), QSize(625, 435));
        QCOMPARE(d.windowModality(), Qt::ApplicationModal);
        const QString build = d.findChild<QLabel *>("label_6")->text();
        // Exactly one space and two digits follow the month, so a space-padded day would fail
        // here; buildTimeText below covers that padding.
        QVERIFY(QRegularExpression("^Compile Time :  [A-Z][a-z]{2} \\d\\d \\d{4} \\d\\d:\\d\\d:\\d\\d$")
                    .match(build)
                    .hasMatch());
        QVERIFY(!QPixmap(":/logo_about.png").isNull());
    }

    // Hostile version histories are refused before Qt's parser sees them; the real one reads.
    void versionHistoryRefusals_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("versions");
        const QByteArray cell = "<LogCell><version>9.9</version><logs type=\"array\"><item>x</item></logs></LogCell>";
        // The one document that must be read; it shows that the zero counts of the other rows do
        // not come from a reader that refuses everything.
        QTest::newRow("plain") << QByteArray("<VersionLog><logs type=\"array\">" + cell + "</logs></VersionLog>") << 1;
        // Deep enough to overflow the parser's stack.
        QTest::newRow("nested 200000 deep")
            << QByteArray("<VersionLog>" + QByteArray(200000 * 3, 'x').replace("xxx", "<a>") + "</VersionLog>") << 0;
        QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE VersionLog [<!ENTITY l0 \"lol\">";
        // Each entity holds ten references to the one before it. l0 is 3 characters, l1 is 30, and
        // l9 would be 3 * 10^9, from a document of under a thousand bytes.
        for (int i = 1; i < 10; ++i)
            laughs += "<!ENTITY l" + QByteArray::number(i) + " \"" +
                      QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
        laughs += "]><VersionLog><logs type=\"array\"><LogCell><version>&l9;</version></LogCell></logs></VersionLog>";
        QTest::newRow("entity expansion") << laughs << 0;
        // 2 << 20 is 2097152 spaces, so size is the only unusual thing about this document.
        QTest::newRow("too large") << QByteArray("<VersionLog>" + QByteArray(2 << 20, ' ') + "</VersionLog>") << 0;
    }

    void versionHistoryRefusals()
    {
        QFETCH(QByteArray, document);
        QFETCH(int, versions);
        QTemporaryDir dir;
        QFile f(dir.filePath("VersionLog.xml"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(document);
        // Closing flushes the buffered bytes; the reader opens the file by name and would
        // otherwise see a short document.
        f.close();
        const QList<LogCell> history = AboutDialog::readVersionLog(f.fileName());
        // A refusal shows as an empty list. This check also guards first() below, which must not
        // be called on an empty list.
        QCOMPARE(history.size(), versions);
        if (versions)
            QCOMPARE(history.first().version, QStringLiteral("9.9"));
        // Repeated after every row: the real history still gives the same 14 versions as the combo
        // box, so a refusal leaves nothing behind that blocks the next read.
        QCOMPARE(AboutDialog::readVersionLog(AboutDialog::versionLogPath()).size(), 14);
    }

    void buildTimeText_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("expected");
        // The compiler's __DATE__ pads a one-digit day with a space; the text shown has a zero
        // there, so its width stays the same.
        QTest::newRow("one-digit day") << "Mar  5 2025" << "Mar 05 2025 09:38:33";
        QTest::newRow("two-digit day") << "Mar 18 2025" << "Mar 18 2025 09:38:33";
        QTest::newRow("first") << "Jan  1 2026" << "Jan 01 2026 09:38:33";
    }
    void buildTimeText()
    {
        QFETCH(QString, date);
        QFETCH(QString, expected);
        // The temporary from toLatin1() lives until the end of the full expression, so the pointer
        // stays valid during the call.
        QCOMPARE(AboutDialog::buildTimeText(date.toLatin1().constData(), "09:38:33"), expected);
    }

    void splashLayout()
    {
        const QPixmap picture(":/startup.png");
        QCOMPARE(picture.size(), QSize(446, 424));
        // The two-argument arg() replaces both markers in one pass, so a percent sign in the name
        // could not be taken for a marker.
        SplashScreen splash(picture, QStringLiteral("%1 V%2").arg(m_app->appName(), "1.1.6"));
        QCOMPARE(splash.titleLabel()->text(), QStringLiteral("ZKKalvix V1.1.6"));
        // Derived from the 446 x 424 picture: margins of 20 leave 446 - 40 = 406 in width. Title,
        // message and bar are stacked 20 high at 344, 364 and 384, which leaves 20 free below the
        // bar.
        QCOMPARE(splash.progressBar()->geometry(), QRect(20, 384, 406, 20));
        QCOMPARE(splash.titleLabel()->geometry(), QRect(0, 344, 446, 20));
        QCOMPARE(splash.messageLabel()->geometry(), QRect(20, 364, 406, 20));
        QVERIFY(!splash.progressBar()->isTextVisible());
        splash.showProgress(30, "Loading state...");
        QCOMPARE(splash.messageLabel()->text(), QStringLiteral("Loading state..."));
        QCOMPARE(splash.progressBar()->value(), 30);
        splash.setProgress(100);
        QCOMPARE(splash.progressBar()->value(), 100);
        QVERIFY(!splash.progressBar()->isTextVisible());
    }

    void fullScreenKeepsOtherStates()
    {
        MainWindow w(m_app);
        // The window sets this attribute itself, and this one lives on the stack: a close would
        // otherwise delete an object that was not made with new.
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        QSignalSpy spy(&w, &MainWindow::fullScreenStateChanged);
        w.setFullScreen(false); // not full screen: nothing happens
        QCOMPARE(spy.count(), 0);
        // The signal comes with any change of window state, not just full screen ones; its
        // argument tells whether the window is full screen now.
        w.setWindowState(Qt::WindowMaximized);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.last().at(0).toBool(), false);
        // Full screen is added to the maximized flag and later taken away alone, so the window
        // returns to maximized rather than to its normal size.
        w.setFullScreen(true);
        QCOMPARE(w.windowState(), Qt::WindowMaximized | Qt::WindowFullScreen);
        QCOMPARE(spy.last().at(0).toBool(), true);
        const int before = spy.count();
        w.setFullScreen(true); // already full screen
        QCOMPARE(spy.count(), before);
        w.setFullScreen(false);
        QCOMPARE(w.windowState(), Qt::WindowMaximized);
        QCOMPARE(spy.last().at(0).toBool(), false);
        w.setWindowState(Qt::WindowMinimized);
        QCOMPARE(spy.last().at(0).toBool(), false);
    }

    void forwardersWithoutStyleDoNothing()
    {
        MainWindow w(m_app);
        QVERIFY(w.testAttribute(Qt::WA_DeleteOnClose));
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        QCOMPARE(w.findToolWindow(&w), nullptr);
        // The widget is a child of w, so it is freed with the window although no dock takes it.
        QCOMPARE(w.addToolWindow(m_app, Qt::BottomDockWidgetArea, new QWidget(&w), "x", "x", false, {}, {}), nullptr);
        // These three return nothing to compare; the test is that they come back with no tool
        // windows present.
        w.hideAllToolWindows();
        w.hideOutputWindow();
        w.showOrHideToolWindow();
        // Neither foreign bytes nor an empty array may be accepted as a layout, while saveState
        // still has to produce one.
        QVERIFY(!w.restoreState(QByteArray("foreign"), 0));
        QVERIFY(!w.restoreState(QByteArray(), 0));
        QVERIFY(!w.saveState(0).isEmpty());
        QCOMPARE(w.contextMenuPolicy(), Qt::CustomContextMenu);
    }

    void leftPressSignals()
    {
        MainWindow w(m_app);
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        QSignalSpy spy(&w, &MainWindow::signal_mousePressed);
        QTest::mousePress(&w, Qt::RightButton);
        QCOMPARE(spy.count(), 0);
        QTest::mousePress(&w, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
    }

    void helpOpensFileWithViewer()
    {
        QString opened;
        // Records the path instead of starting a viewer, so an empty string means that help()
        // opened nothing.
        SystemHooks::setOpenHelp([&opened](const QString &path) { opened = path; });
        MainWindow w(m_app);
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        // The current directory belongs to the whole process, so it is kept here and put back for
        // the tests that follow.
        const QString old = QDir::currentPath();
        QTemporaryDir cwd;
        QDir::setCurrent(cwd.path());
        w.help(); // no help file anywhere: nothing opens
        QVERIFY(opened.isEmpty());
        QFile f(cwd.filePath("help.chm"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        w.help();
        // Must come before cwd goes out of scope, which removes the directory the process would
        // still be standing in.
        QDir::setCurrent(old);
        SystemHooks::restoreDefaults();
        // Compared in canonical form because the temporary directory may be reached through a
        // symbolic link. The file must still exist here, as canonicalFilePath() is empty for a
        // missing one.
        QCOMPARE(QFileInfo(opened).canonicalFilePath(), QFileInfo(f.fileName()).canonicalFilePath());
    }

    // A rig replaced by `reset(new Rig)` builds its answers before the old ones end: the newer
    // answers keep answering, and the outer ones come back only after the last has ended.
    void dialogAnswersEndInAnyOrder()
    {
        DialogAnswers outer;
        auto first = std::make_unique<DialogAnswers>();
        auto second = std::make_unique<DialogAnswers>();
        // Ends the older set while the newer one is active. If ending it simply put back what it
        // had found, outer would receive the next message instead of second.
        first.reset();
        ZKapi::Dialogs::warning(nullptr, QStringLiteral("t"), QStringLiteral("one"));
        QCOMPARE(second->shown(), QStringList{QStringLiteral("t: one")});
        QVERIFY(outer.messages.isEmpty());
        auto third = std::make_unique<DialogAnswers>();
        second.reset();
        ZKapi::Dialogs::warning(nullptr, QStringLiteral("t"), QStringLiteral("two"));
        QCOMPARE(third->shown(), QStringList{QStringLiteral("t: two")});
        // Only outer is left now, so it must receive the next message even though the sets in
        // between did not end in reverse order.
        third.reset();
        ZKapi::Dialogs::warning(nullptr, QStringLiteral("t"), QStringLiteral("three"));
        QCOMPARE(outer.shown(), QStringList{QStringLiteral("t: three")});
    }
};

QTEST_MAIN(TestAppWidgets)
#include "tst_appwidgets.moc"
