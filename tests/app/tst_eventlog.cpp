// The event log widget on its own.
#include "app/log/TextOutput.h"
#include "app/core/ZKApplication.h"
#include "tests/support/AppRig.h"
#include "tests/support/EventLogLines.h"

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QTextBlock>
#include <QtTest>

#include <memory>

// Feeds lines to a TextOutput and reads back its document, colours, font, cursor and actions. The
// application object supplies the settings; a test that needs special values writes them before it
// builds the widget, and init() clears them again before the next test or data row. Colours are
// read per text block, where block n is the nth appended line because every message ends in a
// newline.
class TestEventLog : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<AppRig> m_rig;
    ZKTW::ZKApplication *m_app = nullptr;

private slots:
    void initTestCase()
    {
        AppRig::Options o;
        o.init = false;
        o.resources = false;
        m_rig = std::make_unique<AppRig>(o);
        m_app = m_rig->app();
    }
    // Removes the whole group, so a key that a test does not write is absent and the widget's
    // default applies.
    void init() { m_app->settings()->remove("output"); }

    void linesKeepColourUntilAPause()
    {
        TextOutput log(m_app, true);
        log.appendMessage("a\n");
        log.appendMessage("b\n", QBrush(Qt::red));
        log.fadeOlderLines(false); // right after an append: nothing fades
        // The colour of a line appended without a brush.
        QCOMPARE(eventLogLineColor(log.document()->findBlockByNumber(0)), QColor(0, 85, 255));
        QCOMPARE(eventLogLineColor(log.document()->findBlockByNumber(1)), QColor(Qt::red));

        // Goes 200 ms past the limit, so that the last append surely counts as old.
        QTest::qWait(int(TextOutput::kFadeAfterMs) + 200);
        log.fadeOlderLines(false);
        // Appended after the fade, so it must keep full colour while the two older lines drop to
        // alpha 160.
        log.appendMessage("c\n");
        QColor faded = QColor(0, 85, 255);
        faded.setAlpha(160);
        QCOMPARE(eventLogLineColor(log.document()->findBlockByNumber(0)), faded);
        faded = QColor(Qt::red);
        faded.setAlpha(160);
        QCOMPARE(eventLogLineColor(log.document()->findBlockByNumber(1)), faded); // hue kept
        QCOMPARE(eventLogLineColor(log.document()->findBlockByNumber(2)), QColor(0, 85, 255));
    }

    void lineLimit()
    {
        m_app->settings()->setValue("output/maxlines", 10);
        TextOutput log(m_app, true);
        for (int i = 0; i < 11; ++i)
            log.appendMessage(QStringLiteral("line %1\n").arg(i));
        QVERIFY(log.document()->blockCount() <= 10);
        QVERIFY(!log.toPlainText().contains("line 0\n"));
        QVERIFY(log.toPlainText().contains("line 10\n"));
    }

    void fontFromSettings_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("points");
        QTest::newRow("defaults") << 0 << 0 << 12;
        QTest::newRow("12 at 150") << 12 << 150 << 18;
        // 9 * 150 / 100 is 13.5, and the fraction is cut off rather than rounded.
        QTest::newRow("9 at 150") << 9 << 150 << 13;
        // Damaged settings: held to the option page's range (largest size 72 at 1000 %).
        QTest::newRow("largest int twice") << 2147483647 << 2147483647 << 720;
        // A font needs a point size above zero, so the lowest result is 1.
        QTest::newRow("below the range") << -5 << -5 << 1;
    }
    void fontFromSettings()
    {
        QFETCH(int, size);
        QFETCH(int, zoom);
        QFETCH(int, points);
        // Zero stands for "not set": both keys stay absent, and the first row sees the defaults.
        if (size) {
            m_app->settings()->setValue("output/fontsize", size);
            m_app->settings()->setValue("output/fontzoom", zoom);
        }
        m_app->settings()->setValue("output/antialias", false);
        TextOutput log(m_app, true);
        QCOMPARE(log.font().pointSize(), points);
        QCOMPARE(log.font().styleStrategy() & QFont::NoAntialias, QFont::NoAntialias);
        // No row sets a line limit, so this is the default one.
        QCOMPARE(log.document()->maximumBlockCount(), 5000);
    }

    void applyRecoloursEverything()
    {
        TextOutput log(m_app, true);
        log.appendMessage("x\n", QBrush(Qt::red));
        log.applyOption("option/other"); // ignored
        QCOMPARE(eventLogLineColor(log.document()->firstBlock()), QColor(Qt::red));
        // Unlike fading, this replaces the hue as well: the red line takes the palette's text
        // colour at alpha 160.
        log.applyOption("option/output");
        QColor text = log.palette().color(QPalette::Text);
        text.setAlpha(160);
        QCOMPARE(eventLogLineColor(log.document()->firstBlock()), text);
    }

    void clearAllResets()
    {
        TextOutput log(m_app, true);
        log.appendMessage("abc\n");
        QVERIFY(log.outputEnd() > 0);
        log.clearAction()->trigger();
        QVERIFY(log.toPlainText().isEmpty());
        // Both positions must go back to the start with the text; otherwise the next append would
        // count from an old offset. "d" and its newline then give 2.
        QCOMPARE(log.outputEnd(), 0);
        QCOMPARE(log.inputStart(), 0);
        log.appendMessage("d\n");
        QCOMPARE(log.outputEnd(), 2);
    }

    void readOnlyKeysAndMenu()
    {
        TextOutput log(m_app, true);
        for (int i = 0; i < 5; ++i)
            log.appendMessage(QStringLiteral("row %1\n").arg(i));
        QTextCursor c = log.textCursor();
        // Each row takes 6 characters, so 8 is column 2 of the second row. There is a row above
        // and one below, so an unmoved cursor means that the log ignored the key.
        c.setPosition(8);
        log.setTextCursor(c);
        QTest::keyClick(&log, Qt::Key_Up);
        QCOMPARE(log.textCursor().position(), 8);
        QTest::keyClick(&log, Qt::Key_Down);
        QCOMPARE(log.textCursor().position(), 8);
        QTest::keyClick(&log, Qt::Key_Left);
        QCOMPARE(log.textCursor().position(), 7);
        QTest::keyClick(&log, Qt::Key_Right);
        QCOMPARE(log.textCursor().position(), 8);
        QStringList texts;
        for (QAction *a : log.readOnlyMenu()->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(texts, (QStringList{"Copy", "-", "Select All", "-", "Clear All"}));
        // Copy follows the selection, while cut stays disabled even with everything selected.
        QVERIFY(!log.copyAction()->isEnabled());
        log.selectAll();
        QVERIFY(log.copyAction()->isEnabled());
        QVERIFY(!log.cutAction()->isEnabled());
    }
};

QTEST_MAIN(TestEventLog)
#include "tst_eventlog.moc"
