/*
 * Checks the trace setting form by itself, with no drive or model behind it. Each test builds its
 * own widget from a base sampling time in tenths of a microsecond, drives the combo boxes and spin
 * boxes as a user or the owning window would, and reads back the texts, ranges and item data. The
 * channel entries carry keys from TraceChannelKey, and the kind of key decides which trigger
 * conditions the form offers. The last test applies each theme's style sheet to the whole
 * application, so it clears the sheet again after its widget is gone.
 */
#include "oscilloscope/trace/TraceChannelKey.h"
#include "oscilloscope/trace/TraceSetWidget.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QtTest>

#include <limits>

class tst_TraceSetWidget : public QObject
{
    Q_OBJECT
private slots:
    void construction();
    void sampleLabel_data();
    void sampleLabel();
    void conditionsFollowChannel();
    void lists();
    void renderPerTheme_data();
    void renderPerTheme();
};

void tst_TraceSetWidget::construction()
{
    TraceSetWidget w(1250);
    QCOMPARE(w.objectName(), QStringLiteral("TraceModeSetWidget"));
    // 1250 tenths of a microsecond are 125 us; times the starting multiple of 8 that gives 1000
    // us, shown as 1 ms.
    QCOMPARE(w.label_conti_sampeTime->text(), QStringLiteral("x 125us = 1ms"));
    QCOMPARE(w.spinBox_conti_sampTime->value(), 8);
    QCOMPARE(w.spinBox_conti_sampTime->minimum(), 1);
    QCOMPARE(w.spinBox_conti_sampTime->maximum(), 65535);
    QCOMPARE(w.spinBox_preTriPercent->value(), 50);
    QCOMPARE(w.spinBox_preTriPercent->maximum(), 100);
    QVERIFY(!w.spinBox_askInvTime->isEnabled());
    QVERIFY(!w.spinBox_maxDataframeLen->isEnabled());
    QCOMPARE(w.spinBox_askInvTime->minimum(), 1);
    QCOMPARE(w.spinBox_askInvTime->maximum(), 1000);
    // The frame length is a 16-bit field: the form holds no more.
    QCOMPARE(w.spinBox_maxDataframeLen->minimum(), 100);
    QCOMPARE(w.spinBox_maxDataframeLen->maximum(), 65535);
    // A trigger level may be any signed 32-bit value. QSpinBox's own default range of 0 to 99
    // would clamp it.
    QCOMPARE(w.spinBox_trigValue_A->minimum(), std::numeric_limits<int>::min());
    QCOMPARE(w.spinBox_trigValue_B->maximum(), std::numeric_limits<int>::max());
    // The form starts without channels; until one is added, the six value conditions stand and the
    // level can be edited.
    QCOMPARE(w.comboBox_trigCh_A->count(), 0);
    QCOMPARE(w.comboBox_trigCondition_A->count(), 6);
    QVERIFY(w.spinBox_trigValue_A->isEnabled());
}

void tst_TraceSetWidget::sampleLabel_data()
{
    QTest::addColumn<uint>("sampTime");
    QTest::addColumn<int>("multiple");
    QTest::addColumn<QString>("text");
    QTest::newRow("62.5 us x 8") << 625u << 8 << QStringLiteral("x 62.5us = 0.5ms");
    QTest::newRow("62.5 us x 1") << 625u << 1 << QStringLiteral("x 62.5us = 0.0625ms");
    QTest::newRow("12.5 us x 8") << 125u << 8 << QStringLiteral("x 12.5us = 0.1ms");
    // 125 us x 65535 = 8191.875 ms, shown with six significant digits, hence 8191.88.
    QTest::newRow("125 us x 65535") << 1250u << 65535 << QStringLiteral("x 125us = 8191.88ms");
    QTest::newRow("62.5 us x 3") << 625u << 3 << QStringLiteral("x 62.5us = 0.1875ms");
}

void tst_TraceSetWidget::sampleLabel()
{
    QFETCH(uint, sampTime);
    QFETCH(int, multiple);
    QFETCH(QString, text);
    TraceSetWidget w(sampTime);
    // QSpinBox signals only a changed value, so a row whose multiple is already set checks the
    // text written at construction.
    w.spinBox_conti_sampTime->setValue(multiple);
    QCOMPARE(w.label_conti_sampeTime->text(), text);
}

void tst_TraceSetWidget::conditionsFollowChannel()
{
    TraceSetWidget w(625);
    // The first item added to an empty combo box becomes the current one, so this alone selects
    // the value channel.
    w.comboBox_trigCh_A->addItem(QStringLiteral("Axis0-0x10|电机转速"), TraceChannelKey::value(0, 0x10));
    w.comboBox_trigCh_A->addItem(QStringLiteral("Axis0-IO-0x3|定位完成"), TraceChannelKey::io(0, 3));
    QCOMPARE(w.comboBox_trigCondition_A->count(), 6);
    // The last of six entries has no counterpart in the IO list of four, so the switch below must
    // bring the index back to 0.
    w.comboBox_trigCondition_A->setCurrentIndex(5);

    w.comboBox_trigCh_A->setCurrentIndex(1);
    QCOMPARE(w.comboBox_trigCondition_A->count(), 4);
    QCOMPARE(w.comboBox_trigCondition_A->currentIndex(), 0);
    QVERIFY(!w.spinBox_trigValue_A->isEnabled());
    QCOMPARE(w.comboBox_trigCondition_A->itemText(3), QStringLiteral("双边沿触发"));
    QCOMPARE(w.comboBox_trigCondition_A->itemData(3).toInt(), 3);
    // Trigger B keeps its own list.
    QCOMPARE(w.comboBox_trigCondition_B->count(), 6);

    w.comboBox_trigCh_A->setCurrentIndex(0);
    QCOMPARE(w.comboBox_trigCondition_A->count(), 6);
    QVERIFY(w.spinBox_trigValue_A->isEnabled());
    QCOMPARE(w.comboBox_trigCondition_A->itemText(5), QStringLiteral("电平以下触发"));
    QCOMPARE(w.comboBox_trigCondition_A->itemData(4).toInt(), 4);

    // The IO channel is selected first so that the list is down to four entries; otherwise the
    // count of six after clear() would prove nothing.
    w.comboBox_trigCh_A->setCurrentIndex(1);
    w.comboBox_trigCh_A->clear();
    QCOMPARE(w.comboBox_trigCondition_A->count(), 6);
    QVERIFY(w.spinBox_trigValue_A->isEnabled());
}

void tst_TraceSetWidget::lists()
{
    TraceSetWidget w(625);
    QCOMPARE(w.comboBox_conti_datalen->itemText(0), QStringLiteral("16bit"));
    // Here the data is not the index: the second entry carries 2, the data length, while the two
    // lists below carry their index.
    QCOMPARE(w.comboBox_conti_datalen->itemData(1).toInt(), 2);
    QCOMPARE(w.comboBox_merge->itemText(1), QStringLiteral("Not Merage"));
    QCOMPARE(w.comboBox_merge->itemData(1).toInt(), 1);
    QCOMPARE(w.comboBox_multTrigerMode->count(), 3);
    QCOMPARE(w.comboBox_multTrigerMode->itemText(2), QStringLiteral("A OR B 触发"));
    QCOMPARE(w.comboBox_multTrigerMode->itemData(2).toInt(), 2);
    QCOMPARE(w.comboBox_conti_datalen->currentIndex(), 0);
    QCOMPARE(w.comboBox_merge->currentIndex(), 0);
    QCOMPARE(w.comboBox_multTrigerMode->currentIndex(), 0);
}

void tst_TraceSetWidget::renderPerTheme_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::newRow("normal") << QStringLiteral(ZK_NORMAL_QSS);
    QTest::newRow("dark") << QStringLiteral(ZK_QDARKSTYLE_DIR "/dark/darkstyle.qss");
    QTest::newRow("light") << QStringLiteral(ZK_QDARKSTYLE_DIR "/light/lightstyle.qss");
}

// The form at its own size in each theme, written to PNG for a look by eye: every label,
// group title and list entry fits where it is shown.
void tst_TraceSetWidget::renderPerTheme()
{
    QFETCH(QString, sheet);
    QFile file(sheet);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
    {
        TraceSetWidget w(625);
        // A value channel for A and an IO channel for B put both forms of the condition list into
        // one picture.
        w.comboBox_trigCh_A->addItem(QStringLiteral("Axis0-0x10|电机转速"), TraceChannelKey::value(0, 0x10));
        w.comboBox_trigCh_B->addItem(QStringLiteral("Axis0-IO-0x3|定位完成"), TraceChannelKey::io(0, 3));
        w.comboBox_multTrigerMode->setCurrentIndex(2);
        w.spinBox_conti_sampTime->setValue(3);
        w.show();
        // The widths checked below are final only once the window is shown and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QImage picture = w.grab().toImage();

        for (QLabel *label : w.findChildren<QLabel *>())
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
        for (QGroupBox *box : w.findChildren<QGroupBox *>())
            QVERIFY2(box->width() >= box->fontMetrics().horizontalAdvance(box->title()), qPrintable(box->title()));
        // A combo box's size hint holds its widest entry.
        for (QComboBox *combo : w.findChildren<QComboBox *>())
            QVERIFY2(combo->width() >= combo->sizeHint().width(), qPrintable(combo->objectName()));

        const QString path = QStringLiteral(ZK_SHOT_DIR "/trace-form-%1.png").arg(QTest::currentDataTag());
        // QImage::save creates no directories; mkpath also succeeds when the directory already
        // exists.
        QVERIFY(QDir().mkpath(QStringLiteral(ZK_SHOT_DIR)));
        QVERIFY(picture.save(path));
    }
    qApp->setStyleSheet(QString());
}

QTEST_MAIN(tst_TraceSetWidget)
#include "tst_tracesetwidget.moc"
