// The task run dialogs and the pole detection result dialog: titles, editors chosen by the
// register definition, the values they store, refusals of bad input and the result colours.
#include "app/api/Theme.h"
#include "devicelib/registers/RegisterCell.h"
#include "tasks/dialogs/PoleAdjustResultWidget.h"
#include "device/widgets/FormFields.h"
#include "tasks/dialogs/TaskRunDialogs.h"
#include "tests/support/DialogAnswers.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Fills the "chinese" entry alone. Without a mark no key goes into marks, so a name without a note
// differs from one with an empty note.
S_LangText text(const QString &chinese, const QString &mark = QString())
{
    S_LangText t;
    t.names.insert(QStringLiteral("chinese"), chinese);
    if (!mark.isEmpty())
        t.marks.insert(QStringLiteral("chinese"), mark);
    return t;
}

// Packs the three properties into one word: format from bit 7, decimals from bit 9, data length
// from bit 28. One decimal and two bytes give 0x200 and 0x20000000 besides the format bits.
// Nothing is masked, so a format above 3 would run into the decimals, and a length above 15 would
// lose its high bits.
quint32 descriptor(int format, int decimals, int dataLength)
{
    return (quint32(format) << 7) | (quint32(decimals) << 9) | (quint32(dataLength) << 28);
}

// A switch register like Pn30C: a 4-bit field at bit 0 with options 0 to 5, and a second field.
S_RegDef switchDef()
{
    S_RegDef d;
    d.RegNumber = 0x30C;
    d.descriptor = descriptor(DisplayHEX, 0, 2);
    d.UpperLimit = 0xFFFF;
    d.Names = text(QStringLiteral("功能选择开关"));
    S_BitOption low;
    low.Start = 0;
    low.Length = 4;
    low.Names = text(QStringLiteral("控制方式"));
    // Values 6 to 15 fit the four bits but get no option. The option tests use 9 from that gap as
    // a drive value that no choice can show.
    for (int v = 0; v <= 5; ++v)
        low.ValueList.insert(quint16(v), text(QStringLiteral("方式%1").arg(v), QStringLiteral("说明%1").arg(v)));
    // The key takes the length first and the start bit second, while getBitOptionText() below is
    // called with the start first.
    d.BitOptionList.insert(S_BitOptionKey(4, 0), low);
    // The copy takes over the length and the six options, so both fields share their option texts
    // and differ only in start bit and name.
    S_BitOption high = low;
    high.Start = 4;
    high.Names = text(QStringLiteral("第二位"));
    d.BitOptionList.insert(S_BitOptionKey(4, 4), high);
    return d;
}

// The limits are raw register counts, before the decimal point is applied: an upper limit of 1000
// with one decimal is 100.0 in the editor.
S_RegDef decimalDef(int decimals, qint64 lower, qint64 upper, int dataLength = 2)
{
    S_RegDef d;
    d.RegNumber = 0x50;
    d.descriptor = descriptor(DisplayDEC, decimals, dataLength);
    d.LowerLimit = lower;
    d.UpperLimit = upper;
    d.Names = text(QStringLiteral("速度增益"));
    d.Unit = QStringLiteral("Hz");
    return d;
}

// No bit options and a hexadecimal format: this combination leads FunctionSetting to a plain text
// editor instead of a combo box or a spin box.
S_RegDef hexDef()
{
    S_RegDef d;
    d.RegNumber = 0x1A;
    d.descriptor = descriptor(DisplayHEX, 0, 2);
    d.LowerLimit = 0;
    d.UpperLimit = 0xFFFF;
    d.Names = text(QStringLiteral("十六进制参数"));
    return d;
}

// Owns a register cell preloaded with a raw value. The dialogs get the bare pointer from get(), so
// a Cell has to be declared before the dialog that uses it; locals are destroyed in reverse order
// and the cell then outlives the dialog.
struct Cell
{
    std::unique_ptr<RegisterCell> cell;
    Cell(const S_RegDef &def, quint32 raw, int axis = 0) : cell(new RegisterCell(axis, def))
    {
        cell->setRegRawValue(0, raw);
    }
    RegisterCell *operator->() const { return cell.get(); }
    RegisterCell *get() const { return cell.get(); }
};

// Builds one entry for a dialog. The default key stands for the whole register, as the decimal and
// hexadecimal definitions have no fields; a switch register needs the key of one of its fields.
S_RegFieldValue setting(RegisterCell *cell, S_BitOptionKey field = S_BitOptionKey())
{
    S_RegFieldValue s;
    s.cell = cell;
    s.field = field;
    s.value = 0xDEADu; // must be replaced only by a valid choice
    return s;
}

// Stands in for a task's own editor. It counts how often the dialog loads it and returns 77, a
// value none of the test cells holds, so a stored 77 can have come only from here.
class FixedEditor : public CustomSettingBox
{
public:
    int loads = 0;
    void loadFromCell() override { ++loads; }
    quint32 settingValue() override { return 77; }
};

// The search goes through all levels of children, so the buttons inside a button box are found
// too.
QStringList buttonTexts(QWidget *w)
{
    QStringList out;
    for (QPushButton *b : w->findChildren<QPushButton *>())
        out << b->text();
    return out;
}

// Matches the beginning of the title, so callers can leave out the rest, and returns the first
// hit. Without a hit the result is null, which callers check before using the box.
QGroupBox *boxTitled(QWidget *w, const QString &prefix)
{
    for (QGroupBox *b : w->findChildren<QGroupBox *>())
        if (b->title().startsWith(prefix))
            return b;
    return nullptr;
}

// Saves a picture of the dialog when ZK_SCREENSHOT_DIR names a folder.
void shoot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("ZK_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    // Fits the window to its contents before it is shown, so the picture has the dialog's natural
    // size.
    w->adjustSize();
    w->show();
    // Lets the pending show and layout events run; no event loop is active here to do it.
    QCoreApplication::processEvents();
    w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
    // hide() rather than close(): closing a visible QDialog goes through reject() and would touch
    // the result, while some tests take the picture before they call confirm().
    w->hide();
}

} // namespace

// Qt Test runs initTestCase() first and then calls each test once per row of the slot with the
// same name and the suffix _data. Except in results(), the dialogs are not executed: the tests set
// the editors, call confirm() directly and read back result() and settings.
class tst_TaskRunDialogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void description();
    void conditionBoxes();
    void settingOptions_data();
    void settingOptions();
    void settingDecimal_data();
    void settingDecimal();
    void settingHexText();
    void settingKeepsDriveValue_data();
    void settingKeepsDriveValue();
    void settingRefusesBadInput_data();
    void settingRefusesBadInput();
    void settingCustomEditorFirst();
    void paramSaveRows();
    void results_data();
    void results();
    void poleResultDialog();
};

void tst_TaskRunDialogs::initTestCase()
{
    // Has to come before the first dialog, so that all of them are laid out and pictured with a
    // font that has the Chinese characters.
    QApplication::setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 10));
}

void tst_TaskRunDialogs::description()
{
    FunctionDescription d(QStringLiteral("<b>惯量辨识</b> 会使电机往复运动。"), QStringLiteral("请确认机械行程。"));
    QCOMPARE(d.windowTitle(), QStringLiteral("功能描述与注意事项"));
    QVERIFY(d.minimumWidth() >= 800);
    QVERIFY(boxTitled(&d, QStringLiteral("功能描述")));
    QVERIFY(boxTitled(&d, QStringLiteral("注意事项")));
    const QList<QTextBrowser *> browsers = d.findChildren<QTextBrowser *>();
    QCOMPARE(browsers.size(), 2);
    for (QTextBrowser *b : browsers)
        QVERIFY(!b->isEnabled());
    // The bold tags are gone from the plain text, which shows that the description was taken as
    // rich text and not displayed literally.
    QCOMPARE(browsers.first()->toPlainText(), QStringLiteral("惯量辨识 会使电机往复运动。"));
    QCOMPARE(d.startButton()->text(), QStringLiteral("确认启动任务"));
    QCOMPARE(d.exitButton()->text(), QStringLiteral("退出"));
    // A button with ActionRole does not make the button box emit accepted(), so the dialog has to
    // react to the button itself. results() checks that a click does accept.
    QCOMPARE(d.findChild<QDialogButtonBox *>()->buttonRole(d.startButton()), QDialogButtonBox::ActionRole);
    shoot(&d, QStringLiteral("function-description"));
}

void tst_TaskRunDialogs::conditionBoxes()
{
    // The low four bits of 0x0021 are 1, so the first box has to show option 1 as present and 3 as
    // wanted. The second entry uses the upper field of a cell on axis 1.
    Cell sw(switchDef(), 0x0021);
    Cell other(switchDef(), 0x0000, 1);
    S_RegFieldValue c1 = setting(sw.get(), S_BitOptionKey(4, 0));
    c1.value = 3;
    S_RegFieldValue c2 = setting(other.get(), S_BitOptionKey(4, 4));
    c2.value = 5;
    FunctionCondition d({c1, c2}, {QStringLiteral("配置后需要软复位。"), QStringLiteral("第二条说明")});
    QCOMPARE(d.windowTitle(), QStringLiteral("功能运行条件配置"));

    // The digit after the dot counts groups of four bits: the field at bit 0 is .0 and the one at
    // bit 4 is .1.
    QGroupBox *first = boxTitled(&d, QStringLiteral("Pn0x30C.0 - "));
    QVERIFY(first);
    QCOMPARE(first->title(), QStringLiteral("Pn0x30C.0 - 功能选择开关 - 控制方式"));
    const QString t = first->findChild<QTextBrowser *>()->toPlainText();
    const int present = t.indexOf(sw->getRegBitText(0, 0, 4));
    const int wanted = t.indexOf(sw->getBitOptionText(0, 4, 3));
    // indexOf() gives -1 for a missing text. With present at 0 or more, wanted > present proves
    // both that the wanted text is there and that it follows the present one.
    QVERIFY2(present >= 0 && wanted > present, qPrintable(t));
    QVERIFY(t.contains(QStringLiteral("方式1")));
    QVERIFY(t.contains(QStringLiteral("方式3")));

    QGroupBox *second = boxTitled(&d, QStringLiteral("Pn0x30C.1 - "));
    QVERIFY(second);
    QVERIFY(second->findChild<QTextBrowser *>()->toPlainText().contains(QStringLiteral("方式5")));

    QGroupBox *notes = boxTitled(&d, QStringLiteral("其他说明"));
    QVERIFY(notes);
    // Each note ends with a line break, the last one included.
    QCOMPARE(notes->findChild<QTextBrowser *>()->toPlainText(), QStringLiteral("配置后需要软复位。\n第二条说明\n"));
    QVERIFY(buttonTexts(&d).contains(QStringLiteral("自动配置并软复位生效")));
    QVERIFY(buttonTexts(&d).contains(QStringLiteral("取消")));
    shoot(&d, QStringLiteral("function-condition"));
}

// The choices offered (the task's range of them, or all); the drive's value selected. One no
// choice offers (outside the range, or without an option) selects none, is marked and is
// confirmed as the drive holds it, never clamped into the choices; a choice replaces it.
void tst_TaskRunDialogs::settingOptions_data()
{
    QTest::addColumn<bool>("rangeEnabled");
    // Both ends of the range belong to it: 1 to 5 offers 1, 2, 3, 4 and 5. Rows with the range
    // switched off carry 0 and 0, which must not reduce the list to option 0.
    QTest::addColumn<int>("rangeMin");
    QTest::addColumn<int>("rangeMax");
    QTest::addColumn<quint32>("raw");
    QTest::addColumn<QList<uint>>("offered");
    QTest::addColumn<int>("current"); // the selected item's value; -1: none
    QTest::addColumn<int>("chosen");  // the value the user picks; -1: left alone
    QTest::addColumn<quint32>("stored");

    // Of 0x0042 only the low four bits belong to the field, so 2 is selected and 2 is stored, not
    // the register's whole value.
    QTest::newRow("all options") << false << 0 << 0 << 0x0042u << QList<uint>{0, 1, 2, 3, 4, 5} << 2 << -1 << 2u;
    QTest::newRow("present inside the range") << true << 1 << 5 << 0x0004u << QList<uint>{1, 2, 3, 4, 5} << 4 << -1 << 4u;
    QTest::newRow("present above the range kept") << true << 0 << 3 << 0x0005u << QList<uint>{0, 1, 2, 3} << -1 << -1 << 5u;
    // Here the field is 0 and the 1 in 0x0010 belongs to the upper field. The stored 0 must not be
    // raised to the range's minimum of 2.
    QTest::newRow("present below the range kept") << true << 2 << 4 << 0x0010u << QList<uint>{2, 3, 4} << -1 << -1 << 0u;
    QTest::newRow("no option for the present value kept") << false << 0 << 0 << 0x0009u << QList<uint>{0, 1, 2, 3, 4, 5} << -1 << -1 << 9u;
    QTest::newRow("present outside the range, a choice made") << true << 0 << 3 << 0x0005u << QList<uint>{0, 1, 2, 3} << -1 << 1 << 1u;
}

void tst_TaskRunDialogs::settingOptions()
{
    QFETCH(bool, rangeEnabled);
    QFETCH(int, rangeMin);
    QFETCH(int, rangeMax);
    QFETCH(quint32, raw);
    QFETCH(QList<uint>, offered);
    QFETCH(int, current);
    QFETCH(int, chosen);
    QFETCH(quint32, stored);
    Cell sw(switchDef(), raw);
    S_RegFieldValue s = setting(sw.get(), S_BitOptionKey(4, 0));
    s.rangeEnabled = rangeEnabled;
    s.rangeMin = rangeMin;
    s.rangeMax = rangeMax;
    FunctionSetting d({s});
    QCOMPARE(d.windowTitle(), QStringLiteral("功能配置"));
    QVERIFY(boxTitled(&d, QStringLiteral("0x30C.0 - 控制方式")));
    // editor() takes the position in the list of settings. The cast is also the check that a field
    // with options gets a combo box.
    auto *combo = qobject_cast<QComboBox *>(d.editor(0));
    QVERIFY(combo);
    QList<uint> values;
    for (int i = 0; i < combo->count(); ++i) {
        values << combo->itemData(i).toUInt();
        QCOMPARE(combo->itemText(i), sw->getBitOptionText(0, 4, combo->itemData(i).toUInt()));
    }
    QCOMPARE(values, offered);
    // The index is tested first because an empty selection has no data, and toInt() would turn
    // that into 0, the same as option 0.
    QCOMPARE(combo->currentIndex() < 0 ? -1 : combo->currentData().toInt(), current);
    const bool outside = current < 0;
    QCOMPARE(combo->property(FormFields::OutsideProperty).toBool(), outside);
    // The tooltip names the value of the field, not of the register, hence the mask with 0xF.
    QCOMPARE(combo->toolTip(), outside ? QStringLiteral("驱动器的值 %1 不在本窗口的选项中").arg(raw & 0xFu) : QString());
    // The list below names each offered value with its note.
    const QString list = combo->parentWidget()->findChild<QTextBrowser *>()->toPlainText();
    for (uint v : offered)
        QVERIFY(list.contains(QStringLiteral("说明%1").arg(v)));
    // Also looks for a note that must be absent. A list starting at 0 is checked for 9, which has
    // no option; the lists starting at 1 or 2 are checked for 0, which the range cuts off.
    QCOMPARE(list.contains(QStringLiteral("说明%1").arg(offered.first() == 0 ? 9 : 0)), false);
    if (QTest::currentDataTag() == QByteArray("present above the range kept"))
        shoot(&d, QStringLiteral("function-setting-options"));

    if (chosen >= 0) {
        // Picking an item has to clear the mark at once, before confirm(), because the value now
        // comes from the user.
        combo->setCurrentIndex(combo->findData(uint(chosen)));
        QVERIFY(!combo->property(FormFields::OutsideProperty).toBool());
    }
    d.confirm();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.settings.first().value, stored);
}

void tst_TaskRunDialogs::settingDecimal_data()
{
    // Raw value and limits are counts, shown and typed are what the user sees: 250 with one
    // decimal is 25.0. The label has nine decimals whatever the register has. A typed value of
    // -1.0 means that nothing is typed.
    QTest::addColumn<int>("decimals");
    QTest::addColumn<qint64>("lower");
    QTest::addColumn<qint64>("upper");
    QTest::addColumn<quint32>("raw");
    QTest::addColumn<double>("shown");
    QTest::addColumn<QString>("label");
    QTest::addColumn<double>("typed");
    QTest::addColumn<quint32>("stored");

    QTest::newRow("one decimal, unchanged") << 1 << qint64(0) << qint64(1000) << 250u << 25.0
                                            << QStringLiteral("[0.000000000 , 100.000000000]") << -1.0 << 250u;
    // 2.3 * 10 is 22.999999999999996 in binary: the stored value must still be 23.
    QTest::newRow("typed value kept exactly") << 1 << qint64(0) << qint64(1000) << 250u << 25.0
                                              << QStringLiteral("[0.000000000 , 100.000000000]") << 2.3 << 23u;
    // 0.29 * 100 is 28.999999999999996 in binary floating point. Cutting off the fraction would
    // store 28, so the expected 29 needs rounding.
    QTest::newRow("two decimals") << 2 << qint64(0) << qint64(5000) << 1234u << 12.34
                                  << QStringLiteral("[0.000000000 , 50.000000000]") << 0.29 << 29u;
    // Types the lower limit itself, which has to be accepted.
    QTest::newRow("no decimals") << 0 << qint64(1) << qint64(10000) << 500u << 500.0
                                 << QStringLiteral("[1.000000000 , 10000.000000000]") << 1.0 << 1u;
}

void tst_TaskRunDialogs::settingDecimal()
{
    QFETCH(int, decimals);
    QFETCH(qint64, lower);
    QFETCH(qint64, upper);
    QFETCH(quint32, raw);
    QFETCH(double, shown);
    QFETCH(QString, label);
    QFETCH(double, typed);
    QFETCH(quint32, stored);
    Cell dec(decimalDef(decimals, lower, upper), raw);
    FunctionSetting d({setting(dec.get())});
    QVERIFY(boxTitled(&d, QStringLiteral("速度增益")));
    auto *spin = qobject_cast<QDoubleSpinBox *>(d.editor(0));
    QVERIFY(spin);
    // QDoubleSpinBox rounds its value to this number of decimals; with one too few, 12.34 would
    // become 12.3 and an untouched confirm would change the register.
    QCOMPARE(spin->decimals(), decimals);
    QCOMPARE(spin->minimum(), double(lower) / std::pow(10.0, decimals));
    QCOMPARE(spin->maximum(), double(upper) / std::pow(10.0, decimals));
    QCOMPARE(spin->value(), shown);
    QCOMPARE(spin->parentWidget()->findChild<QLabel *>()->text(), label);
    // No row has a negative limit, so a negative number is free to mean that the box stays as
    // loaded.
    if (typed >= 0)
        spin->setValue(typed);
    d.confirm();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.settings.first().value, stored);
}

void tst_TaskRunDialogs::settingHexText()
{
    Cell hex(hexDef(), 0x00AB);
    FunctionSetting d({setting(hex.get())});
    auto *edit = qobject_cast<QLineEdit *>(d.editor(0));
    QVERIFY(edit);
    // The editor pads to the four digits of a two-byte register, while the limits in the label
    // have eight.
    QCOMPARE(edit->text(), QStringLiteral("00AB"));
    QCOMPARE(edit->parentWidget()->findChild<QLabel *>()->text(), QStringLiteral("[0x00000000 , 0x0000FFFF]"));
    // Upper and lower case may be mixed in the input.
    edit->setText(QStringLiteral("1a2B"));
    d.confirm();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.settings.first().value, 0x1A2Bu);
}

// A drive value outside the register's range is shown as it is, marked, and confirmed as the
// drive holds it, not clipped to the box's range; an edit replaces it.
void tst_TaskRunDialogs::settingKeepsDriveValue_data()
{
    QTest::addColumn<int>("decimals");
    QTest::addColumn<quint32>("raw");
    QTest::addColumn<double>("shown");
    QTest::addColumn<bool>("outside");

    QTest::newRow("inside") << 0 << 80u << 80.0 << false;
    QTest::newRow("above the range") << 0 << 150u << 150.0 << true;
    // 1500 with one decimal is 150.0, beyond the upper limit of 1000 counts or 100.0.
    QTest::newRow("above the range, one decimal") << 1 << 1500u << 150.0 << true;
    QTest::newRow("below the range") << 0 << 5u << 5.0 << true;
}

void tst_TaskRunDialogs::settingKeepsDriveValue()
{
    QFETCH(int, decimals);
    QFETCH(quint32, raw);
    QFETCH(double, shown);
    QFETCH(bool, outside);
    // Scales the limits so that each row has the visible range 10 to 100, whatever its decimals:
    // 100 to 1000 counts with one decimal.
    const double scale = std::pow(10.0, decimals);
    Cell dec(decimalDef(decimals, qint64(10 * scale), qint64(100 * scale)), raw);
    FunctionSetting d({setting(dec.get())});
    auto *spin = qobject_cast<QDoubleSpinBox *>(d.editor(0));
    QVERIFY(spin);
    // QDoubleSpinBox clips setValue() to its range, so 150.0 can appear only if the box's range
    // was widened to take in the drive's value.
    QCOMPARE(spin->value(), shown);
    QCOMPARE(spin->property(FormFields::OutsideProperty).toBool(), outside);
    QCOMPARE(spin->toolTip().contains(QStringLiteral("超出本窗口的范围")), outside);
    d.confirm();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.settings.first().value, raw);

    // An edit is the user's value, within what the box now offers.
    FunctionSetting edited({setting(dec.get())});
    auto *box = qobject_cast<QDoubleSpinBox *>(edited.editor(0));
    box->setValue(50);
    QVERIFY(!box->property(FormFields::OutsideProperty).toBool());
    edited.confirm();
    // 50 is stored as 50 counts without decimals and as 500 with one.
    QCOMPARE(edited.settings.first().value, quint32(std::llround(50 * scale)));
}

void tst_TaskRunDialogs::settingRefusesBadInput_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("input");
    QTest::newRow("text that is no hexadecimal") << "hex" << "12G4";
    QTest::newRow("empty text") << "hex" << "";
    // The input stays empty because the number is set on the spin box in the test itself.
    QTest::newRow("value beyond the register width") << "decimal" << "";
}

void tst_TaskRunDialogs::settingRefusesBadInput()
{
    QFETCH(QString, kind);
    QFETCH(QString, input);
    Cell hex(hexDef(), 0x00AB);
    // Two bytes wide with limits beyond them: 70000 does not fit.
    Cell narrow(decimalDef(0, 0, 100000), 100);
    S_RegFieldValue s = kind == "hex" ? setting(hex.get()) : setting(narrow.get());
    // The good entry comes first on purpose: storing each entry as soon as it is checked would
    // already have changed it when the second one fails.
    Cell ok(hexDef(), 0x0001);
    FunctionSetting d({setting(ok.get()), s});
    // editor(1) is a text editor or a spin box depending on the row. The cast that does not fit
    // gives null, so one of the two branches runs.
    if (auto *edit = qobject_cast<QLineEdit *>(d.editor(1)))
        edit->setText(input);
    if (auto *spin = qobject_cast<QDoubleSpinBox *>(d.editor(1)))
        spin->setValue(70000);

    // Has to exist before confirm(), since it collects the error message that is raised there.
    DialogAnswers answers;
    d.confirm();
    // Rejected is also the result of a dialog that has not finished, so this shows only that
    // confirm() did not accept. The message and the untouched settings below prove the refusal.
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QCOMPARE(answers.messages.size(), 1);
    QCOMPARE(answers.messages.first().title, QStringLiteral("错误"));
    // Nothing was stored, not even for the good entry, and the bad editor shows the present value.
    QCOMPARE(d.settings.at(0).value, 0xDEADu);
    QCOMPARE(d.settings.at(1).value, 0xDEADu);
    if (auto *edit = qobject_cast<QLineEdit *>(d.editor(1)))
        QCOMPARE(edit->text(), QStringLiteral("00AB"));
    if (auto *spin = qobject_cast<QDoubleSpinBox *>(d.editor(1)))
        QCOMPARE(spin->value(), 100.0);
}

void tst_TaskRunDialogs::settingCustomEditorFirst()
{
    Cell hex(hexDef(), 0x0010);
    Cell dec(decimalDef(1, 0, 1000), 42);
    // Created without a parent. The dialog takes it over as its child, which the parent check
    // below confirms, and Qt then deletes it together with the dialog.
    auto *custom = new FixedEditor;
    S_RegFieldValue first = setting(hex.get());
    first.customEditor = custom;
    // The first two entries share one cell, yet end with 77 and 0xFF: the values are kept per
    // entry, not per register.
    FunctionSetting d({first, setting(hex.get()), setting(dec.get())});
    // The dialog loads a custom editor exactly once while it is being built, without the caller
    // asking for it.
    QCOMPARE(custom->loads, 1);
    QCOMPARE(custom->title(), QStringLiteral("常规设置"));
    QCOMPARE(custom->parentWidget(), static_cast<QWidget *>(&d));
    qobject_cast<QLineEdit *>(d.editor(1))->setText(QStringLiteral("FF"));
    d.confirm();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.settings.at(0).value, 77u);
    QCOMPARE(d.settings.at(1).value, 0xFFu);
    // Left alone, 42 counts are shown as 4.2 and must come back as 42.
    QCOMPARE(d.settings.at(2).value, 42u);
    shoot(&d, QStringLiteral("function-setting-mixed"));
}

void tst_TaskRunDialogs::paramSaveRows()
{
    Cell same(decimalDef(1, 0, 1000), 250, 1);
    // The snapshot is the value in the "before" column, so it has to be taken before the register
    // is changed. Here nothing follows it, and both columns agree.
    same->takeSnapshot();
    Cell changed(hexDef(), 0x0010, 0);
    changed->takeSnapshot();
    changed->setRegRawValue(0, 0x0020);
    Cell fresh(hexDef(), 0x0005, 2); // no snapshot
    FunctionParamSave d({same.get(), changed.get(), fresh.get()});
    QCOMPARE(d.windowTitle(), QStringLiteral("功能配置"));
    QTreeWidget *tree = d.tree();
    QCOMPARE(tree->headerItem()->text(3), QStringLiteral("调谐前值"));
    QCOMPARE(tree->headerItem()->text(4), QStringLiteral("调谐后值"));
    QCOMPARE(tree->topLevelItemCount(), 3);

    QTreeWidgetItem *a = tree->topLevelItem(0);
    // The number is padded to three hexadecimal digits, 0x50 to 0x050.
    QCOMPARE(a->text(0), QStringLiteral("0x050"));
    QCOMPARE(a->text(1), QStringLiteral("速度增益"));
    QCOMPARE(a->text(2), QStringLiteral("1"));
    QCOMPARE(a->text(3), a->text(4));
    QCOMPARE(a->text(5), QStringLiteral("Hz"));
    QCOMPARE(a->background(3).color(), themeColor(0));
    QCOMPARE(a->background(4).color(), themeColor(0));

    QTreeWidgetItem *b = tree->topLevelItem(1);
    QCOMPARE(b->text(0), QStringLiteral("0x01A"));
    QCOMPARE(b->text(3), QStringLiteral("0010"));
    QCOMPARE(b->text(4), QStringLiteral("0020"));
    QCOMPARE(b->background(3).color(), themeColor(0));
    // Only the "after" column takes the highlight of a changed value; the "before" column keeps
    // colour 0.
    QCOMPARE(b->background(4).color(), themeColor(15));
    // If the theme gave both indexes the same colour, the colour checks in this test would pass
    // without proving anything.
    QVERIFY(themeColor(0) != themeColor(15));

    QTreeWidgetItem *c = tree->topLevelItem(2);
    // Without a snapshot there is nothing to compare with: the "before" column stays empty and the
    // row is coloured as changed.
    QCOMPARE(c->text(3), QString());
    QCOMPARE(c->background(4).color(), themeColor(15));
    shoot(&d, QStringLiteral("function-param-save"));
}

void tst_TaskRunDialogs::results_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("press");
    // The numbers are QDialog::Accepted (1) and QDialog::Rejected (0), as exec() returns them.
    QTest::addColumn<int>("result");
    for (const char *dialog : {"description", "condition", "setting", "paramsave"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 accepted").arg(dialog))) << dialog << "accept" << 1;
        QTest::newRow(qPrintable(QStringLiteral("%1 other button").arg(dialog))) << dialog << "other" << 0;
        QTest::newRow(qPrintable(QStringLiteral("%1 window closed").arg(dialog))) << dialog << "close" << 0;
    }
}

void tst_TaskRunDialogs::results()
{
    QFETCH(QString, dialog);
    QFETCH(QString, press);
    QFETCH(int, result);
    // Declared ahead of the dialog pointer, so the dialog, which may refer to the cell, is
    // destroyed first.
    Cell hex(hexDef(), 0x0001);
    std::unique_ptr<QDialog> d;
    QString acceptText = QStringLiteral("确认");
    QString otherText = QStringLiteral("取消");
    if (dialog == "description") {
        d.reset(new FunctionDescription(QStringLiteral("描述"), QStringLiteral("注意")));
        acceptText = QStringLiteral("确认启动任务");
        otherText = QStringLiteral("退出");
    } else if (dialog == "condition") {
        // Even without conditions and notes the dialog has to offer both buttons.
        d.reset(new FunctionCondition({}, {}));
        acceptText = QStringLiteral("自动配置并软复位生效");
    } else if (dialog == "setting") {
        d.reset(new FunctionSetting({setting(hex.get())}));
    } else {
        d.reset(new FunctionParamSave({hex.get()}));
    }
    QDialog *w = d.get();
    // exec() blocks, so the action is queued beforehand and runs once the dialog's event loop has
    // started. With the dialog as context, the call is dropped if the dialog is gone by then.
    QTimer::singleShot(0, w, [w, press, acceptText, otherText] {
        if (press == "close") {
            w->close();
            return;
        }
        // The button text has to match exactly. If no button matches, nothing ends the dialog and
        // exec() goes on waiting.
        for (QPushButton *b : w->findChildren<QPushButton *>())
            if (b->text() == (press == "accept" ? acceptText : otherText))
                b->click();
    });
    QCOMPARE(w->exec(), result);
}

void tst_TaskRunDialogs::poleResultDialog()
{
    S_RegDef def;
    def.area = 4;
    def.RegNumber = 131;
    def.descriptor = descriptor(DisplayDEC, 0, 2);
    def.UpperLimit = 0xFFFF;
    Cell phase(def, 3650);
    // The order sets the two values: 3650 is kept as the one before the detection, and 4500 then
    // becomes the present one.
    phase->takeSnapshot();
    phase->setRegRawValue(0, 4500);
    PoleAdjustResultWidget d(phase.get());
    QCOMPARE(d.windowTitle(), QStringLiteral("磁极检测结果"));
    // The expected texts agree with this arithmetic: 3650 / 10 = 365, and 365 - 360 = 5. For the
    // second, 4500 / 10 = 450, less the 5 from before is 445, and 445 - 360 = 85. So the second
    // text is measured from the first and is not the present value alone.
    QCOMPARE(d.beforeText(), QStringLiteral("5"));
    QCOMPARE(d.afterText(), QStringLiteral("85"));
    for (QLineEdit *e : d.findChildren<QLineEdit *>())
        QVERIFY(e->isReadOnly());
    QCOMPARE(buttonTexts(&d), QStringList{QStringLiteral("确认")});
    shoot(&d, QStringLiteral("pole-result"));

    Cell noSnapshot(def, 0);
    PoleAdjustResultWidget empty(noSnapshot.get());
    // -9999 marks a missing snapshot. It also enters the second text: 0 + 9999 = 9999, and 9999 -
    // 27 * 360 = 279.
    QCOMPARE(empty.beforeText(), QStringLiteral("-9999"));
    QCOMPARE(empty.afterText(), QStringLiteral("279"));
    // The dialog can be built without a cell. The text is then empty, unlike the -9999 of a cell
    // that has no snapshot.
    PoleAdjustResultWidget none(nullptr);
    QCOMPARE(none.beforeText(), QString());
}

QTEST_MAIN(tst_TaskRunDialogs)
#include "tst_TaskRunDialogs.moc"
