// The oscilloscope settings dialog: what it shows of a setting, what an apply writes, Return
// applies and closes, any other close discards; rendered per theme for a look by eye.
#include "oscilloscope/model/OscilloscopeModel.h"
#include "oscilloscope/model/OscSettingFile.h"
#include "oscilloscope/windows/TraceFuncSetting.h"
#include "tests/support/TestApplication.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>
#include <QtTest>

#include <memory>

// Drives a TraceFuncSetting dialog against a fresh model, so a case sees no widget value or
// setting left by another. Qt Test calls init and cleanup around every test function and every
// data row, and the _data slots supply those rows. A value travels from the model through setupUI
// into the widgets, and back through setupSetting into the model and the auto-save file. The tests
// enter that loop at different points: by storing a setting, by editing a widget, or by pressing
// Return. The theme test leaves settings alone and measures and grabs the shown window.
class tst_TraceFuncSetting : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void showsAndWrites_data();
    void showsAndWrites();
    void axisTypeGivesFreqOn_data();
    void axisTypeGivesFreqOn();
    void returnAppliesOtherCloseDiscards();
    void renderPerTheme_data();
    void renderPerTheme();

private:
    // Searches the whole tree under the dialog and gives null when no widget has both this name
    // and this type. showsAndWrites relies on that null to tell a spin box from a combo box.
    template <class W>
    W *child(const char *name) { return dialog->findChild<W *>(QLatin1String(name)); }
    // Declared in order of dependence: the model is built on app and the dialog on the model, both
    // through raw pointers.
    std::unique_ptr<TestApplication> app;
    std::unique_ptr<OscilloscopeModel> model;
    std::unique_ptr<TraceFuncSetting> dialog;
};

void tst_TraceFuncSetting::init()
{
    app.reset(new TestApplication);
    // Removed before the model is built, so the file showsAndWrites reads back can only come from
    // the same row.
    QFile::remove(app->localSetPath() + "/TraceSettingAutoSave.bin");
    model.reset(new OscilloscopeModel(app.get(), 1));
    dialog.reset(new TraceFuncSetting(model.get(), nullptr));
}

void tst_TraceFuncSetting::cleanup()
{
    // Users go before what they point to: dialog, then model, then app.
    dialog.reset();
    model.reset();
    app.reset();
}

void tst_TraceFuncSetting::showsAndWrites_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QVariant>("shown");
    QTest::addColumn<QVariant>("written");
    // Whole seconds only: 7.9 is shown as 7, and the apply then stores 7.0, so applying an
    // untouched dialog can still change the setting.
    QTest::newRow("window 7.9") << "timeWindowS" << QVariant(7.9) << "spinBox_timeWindow" << QVariant(7) << QVariant(7.0);
    // The model counts milliseconds and the widget seconds: 2500 is shown as 2 and goes back as
    // 2000.
    QTest::newRow("zoom 2500 ms") << "autoZoomMs" << QVariant(2500) << "spinBox_autoZoomTime" << QVariant(2) << QVariant(2000);
    QTest::newRow("maxPoints 500") << "maxPoints" << QVariant(500) << "spinBox_savePoint" << QVariant(10000) << QVariant(10000);
    // No item carries 7, so the box has no current data, which the test reads as -1; the apply
    // then writes 0.
    QTest::newRow("coordMode 7") << "coordMode" << QVariant(7) << "comboBox_coordmode" << QVariant(-1) << QVariant(0);
    QTest::newRow("coordMode 3") << "coordMode" << QVariant(3) << "comboBox_coordmode" << QVariant(3) << QVariant(3);
    QTest::newRow("refresh 20") << "refreshMs" << QVariant(20) << "spinBox_reflashTime" << QVariant(50) << QVariant(50);
    QTest::newRow("fft 1") << "fftWindow" << QVariant(1) << "spinBox_fftWindow" << QVariant(256) << QVariant(256);
    QTest::newRow("zoom manual") << "zoomMode" << QVariant(0) << "comboBox_zoomMode" << QVariant(0) << QVariant(0);
    // No widget is named for state, so this row only checks that an apply carries the model's
    // value through.
    QTest::newRow("state kept") << "state" << QVariant(1) << "" << QVariant() << QVariant(1);
}

void tst_TraceFuncSetting::showsAndWrites()
{
    QFETCH(QString, field);
    QFETCH(QVariant, stored);
    QFETCH(QString, widget);
    QFETCH(QVariant, shown);
    QFETCH(QVariant, written);
    S_OscSetting s = model->getTraceSetting();
    // A new field name needs a branch here and in `got` below: an unknown one changes nothing here
    // and is read as state there.
    auto set = [&s](const QString &f, const QVariant &v) {
        if (f == "timeWindowS") s.timeWindowS = v.toDouble();
        else if (f == "autoZoomMs") s.autoZoomMs = v.toInt();
        else if (f == "maxPoints") s.maxPoints = v.toInt();
        else if (f == "coordMode") s.coordMode = v.toInt();
        else if (f == "refreshMs") s.refreshMs = v.toInt();
        else if (f == "fftWindow") s.fftWindow = v.toInt();
        else if (f == "zoomMode") s.zoomMode = v.toInt();
        else if (f == "state") s.state = v.toInt();
    };
    set(field, stored);
    model->setTraceSetting(s);
    dialog->setupUI();
    if (!widget.isEmpty()) {
        // The zoom mode box is compared by index, other combo boxes by their item's data.
        if (auto *spin = child<QSpinBox>(widget.toLatin1()))
            QCOMPARE(QVariant(spin->value()), shown);
        else if (auto *box = child<QComboBox>(widget.toLatin1()))
            QCOMPARE(QVariant(box == child<QComboBox>("comboBox_zoomMode") ? box->currentIndex() : box->currentData().isValid() ? box->currentData().toInt() : -1), shown);
        else
            QFAIL("no such widget");
    }
    dialog->setupSetting();
    const S_OscSetting after = model->getTraceSetting();
    const QVariant got = field == "timeWindowS" ? QVariant(after.timeWindowS)
        : field == "autoZoomMs" ? QVariant(after.autoZoomMs)
        : field == "maxPoints" ? QVariant(after.maxPoints)
        : field == "coordMode" ? QVariant(after.coordMode)
        : field == "refreshMs" ? QVariant(after.refreshMs)
        : field == "fftWindow" ? QVariant(after.fftWindow)
        : field == "zoomMode" ? QVariant(after.zoomMode)
        : QVariant(after.state);
    QCOMPARE(got, written);
    // The apply also rewrote the auto-save file.
    S_OscSetting saved;
    QVERIFY(readOscSettingFile(app->localSetPath() + "/TraceSettingAutoSave.bin", saved));
    QCOMPARE(saved.refreshMs, after.refreshMs);
    QCOMPARE(saved.coordMode, after.coordMode);
    // The other fields of s still hold what the row stored; only state is put back to 0.
    s.state = 0;
    model->setTraceSetting(s);
}

void tst_TraceFuncSetting::axisTypeGivesFreqOn_data()
{
    // In these rows freqOn equals domain & 2: 1 gives 0, while 2 and 3 both give 2.
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("domain");
    QTest::addColumn<int>("freqOn");
    QTest::newRow("time") << QStringLiteral("时域") << 1 << 0;
    QTest::newRow("frequency") << QStringLiteral("频域") << 2 << 2;
    QTest::newRow("both") << QStringLiteral("时域+频域") << 3 << 2;
}

void tst_TraceFuncSetting::axisTypeGivesFreqOn()
{
    QFETCH(QString, item);
    QFETCH(int, domain);
    QFETCH(int, freqOn);
    auto *box = child<QComboBox>("comboBox_axistype_mode");
    // The labels must match the dialog's item texts exactly, since findText gives -1 for one it
    // lacks.
    box->setCurrentIndex(box->findText(item));
    dialog->setupSetting();
    QCOMPARE(model->getTraceSetting().domainMode, domain);
    QCOMPARE(model->getTraceSetting().freqOn, freqOn);
}

void tst_TraceFuncSetting::returnAppliesOtherCloseDiscards()
{
    QCOMPARE(dialog->windowTitle(), QStringLiteral("示波器配置窗口"));
    QCOMPARE(dialog->applyButton()->text(), QStringLiteral("生效(回车)"));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    auto *refresh = child<QSpinBox>("spinBox_reflashTime");
    refresh->setValue(400);
    dialog->close();
    // 50 is the value of a fresh model, so the 400 typed above did not get through.
    QCOMPARE(model->getTraceSetting().refreshMs, 50);

    // The same dialog is shown again, so its widgets are reloaded from the model before the
    // discarded 400 is looked for.
    dialog->setupUI();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    QCOMPARE(refresh->value(), 50);
    refresh->setValue(400);
    child<QCheckBox>("checkBox_isLog")->setChecked(true);
    // Return is pressed inside an editor, where a user would be typing, and has to reach the apply
    // button from there.
    child<QSpinBox>("spinBox_fftWindow")->setFocus();
    QTest::keyClick(child<QSpinBox>("spinBox_fftWindow"), Qt::Key_Return);
    // The button's shortcut clicks it after its short press animation.
    QTRY_COMPARE(model->getTraceSetting().refreshMs, 400);
    // Checked without waiting: one apply writes both values, so once refreshMs has changed isLog
    // must have too.
    QCOMPARE(model->getTraceSetting().isLog, true);
    QTRY_VERIFY(!dialog->isVisible());
}

void tst_TraceFuncSetting::renderPerTheme_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::newRow("normal") << QStringLiteral(ZK_NORMAL_QSS);
    QTest::newRow("dark") << QStringLiteral(ZK_QDARKSTYLE_DIR "/dark/darkstyle.qss");
}

void tst_TraceFuncSetting::renderPerTheme()
{
    QFETCH(QString, sheet);
    QFile file(sheet);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
    dialog->show();
    // Widths are measured only once the window is exposed, when its layout has been worked out
    // under the new sheet.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // A label narrower than its size hint would have its text cut off under this theme.
    for (QLabel *label : dialog->findChildren<QLabel *>())
        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
    for (QComboBox *combo : dialog->findChildren<QComboBox *>())
        QVERIFY2(combo->width() >= combo->sizeHint().width(), qPrintable(combo->objectName()));
    const QImage picture = dialog->grab().toImage();
    QVERIFY(QDir().mkpath(QStringLiteral(ZK_SHOT_DIR)));
    // The row's tag names the picture, as in osc-settings-dark.png, so a later run replaces it.
    QVERIFY(picture.save(QStringLiteral(ZK_SHOT_DIR "/osc-settings-%1.png").arg(QTest::currentDataTag())));
    // The sheet belongs to the application, so destroying the dialog in cleanup would not remove
    // it.
    qApp->setStyleSheet(QString());
}

QTEST_MAIN(tst_TraceFuncSetting)
#include "tst_tracefuncsetting.moc"
