// The axis choice and the write dialog of imported values.
#include "functions/parameters/dialogs/AxisOperChooseDialog.h"
#include "functions/parameters/dialogs/PnPrmOperatorWin.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

// Drives two dialogs without a user and checks what they hand back. The axis dialog gets an axis
// count and a pointer to the caller's list, and its answer is that list plus the result of exec(),
// so each click is queued before exec() starts. The write dialog is never shown: its buttons are
// clicked directly and a signal spy records the flag each one sends.
class tst_ParamDialogs : public QObject
{
    Q_OBJECT
private slots:
    void axisBoxes_data()
    {
        QTest::addColumn<int>("axisCount");
        QTest::addColumn<QList<int>>("shown");
        QTest::newRow("none") << 0 << QList<int>{};
        QTest::newRow("one") << 1 << QList<int>{0};
        QTest::newRow("two") << 2 << QList<int>{0, 1};
        QTest::newRow("four") << 4 << QList<int>{0, 1, 2, 3};
        QTest::newRow("above four") << 6 << QList<int>{0, 1, 2, 3};
    }
    void axisBoxes()
    {
        QFETCH(int, axisCount);
        QFETCH(QList<int>, shown);
        // The 9 is a stale entry: the final comparison fails if the dialog appends to the list
        // instead of replacing its content.
        QList<int> list{9};
        AxisOperChooseDialog dialog(axisCount, &list);
        QCOMPARE(dialog.windowTitle(), QString::fromUtf8("选择操作轴"));
        QList<int> visible;
        for (int axis = 0; axis < 4; ++axis) {
            QCheckBox *box = dialog.axisBox(axis);
            QCOMPARE(box->text(), QStringLiteral("Axis_%1").arg(QChar('A' + axis)));
            // The dialog is not shown yet, so isVisible() would be false for every box; isHidden()
            // reports only an explicit hide.
            QCOMPARE(box->isChecked(), !box->isHidden());
            if (!box->isHidden())
                visible << axis;
        }
        QCOMPARE(visible, shown);
        // Ok with everything as offered: the shown axes, ascending.
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.buttonBox()->button(QDialogButtonBox::Ok)->click(); });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(list, shown);
    }

    void answers_data()
    {
        QTest::addColumn<QList<int>>("unchecked");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("result");
        QTest::addColumn<QList<int>>("list");
        QTest::newRow("ok one left") << QList<int>{0} << true << int(QDialog::Accepted) << QList<int>{1};
        // Accepting with no axis left still returns Accepted, so only the empty list tells the
        // caller that nothing was chosen.
        QTest::newRow("ok none left") << QList<int>{0, 1} << true << int(QDialog::Accepted) << QList<int>{};
        // Cancel empties the list as well: the 7 and 8 put in beforehand must be gone.
        QTest::newRow("cancel") << QList<int>{} << false << int(QDialog::Rejected) << QList<int>{};
    }
    void answers()
    {
        QFETCH(QList<int>, unchecked);
        QFETCH(bool, ok);
        QFETCH(int, result);
        QFETCH(QList<int>, list);
        QList<int> chosen{7, 8};
        AxisOperChooseDialog dialog(2, &chosen);
        for (int axis : unchecked)
            dialog.axisBox(axis)->setChecked(false);
        QTimer::singleShot(0, &dialog, [&] {
            dialog.buttonBox()->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
        QCOMPARE(dialog.exec(), result);
        QCOMPARE(chosen, list);
    }

    void writeDialog()
    {
        PnPrmOperatorWin win;
        QSignalSpy writes(&win, &PnPrmOperatorWin::signal_fileWrite);
        QVERIFY(win.writeRamButton()->isHidden());
        QCOMPARE(win.writeEepromButton()->text(), QStringLiteral("写入EEPROM"));
        QCOMPARE(win.onlyDifferentBox()->text(), QString::fromUtf8("只显示不同项"));
        win.writeEepromButton()->click();
        // click() works on a hidden button too, so the RAM path is tested although the window does
        // not offer it.
        win.writeRamButton()->click();
        QCOMPARE(writes.count(), 2);
        QCOMPARE(writes.at(0).at(0).toBool(), true);
        QCOMPARE(writes.at(1).at(0).toBool(), false);
    }
};

QTEST_MAIN(tst_ParamDialogs)
#include "tst_ParamDialogs.moc"
