// The settings-form helpers: editors start without a value (emptied, marked, never written),
// take the drive's values from good reads only, count any other change as the user's, compose
// a register's word from the drive's bits and the edited fields, and empty again when the drive
// is gone.
#include "device/widgets/RegisterForm.h"
#include "devicelib/registers/RegisterCell.h"
#include "tests/devicelib/RegDefFixtures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QtTest>

#include <memory>

class tst_RegisterForm : public QObject
{
    Q_OBJECT
private:
    static void read(RegisterCell &cell, quint32 raw) { cell.setRegRawValueAndState(0, raw, 2); }
    static int originOf(const QWidget *w) { return w->property(FormFields::OriginProperty).toInt(); }

private slots:
    void editorsStartUnreadAndMarked();
    void fillIsNoEdit();
    void userChangesAreEdits_data();
    void userChangesAreEdits();
    void onlyGoodReadsFill();
    void wordKeepsWhatNobodyEdited();
    void signedAndWidthChecks();
    void unreadRegisterRefused();
    void driveGoneEmptiesUneditedEditors();
    void outOfRangeValueShownAndKept();
    void ownRangeWidenedAndMarked();
    void ownRangeChangeKeepsTheValue();
    void fillSaysWhetherTheTextChanged();
    void comboWithoutTheDriveValueMarked();
};

void tst_RegisterForm::editorsStartUnreadAndMarked()
{
    QSpinBox spin;
    spin.setRange(10, 100);
    QLineEdit line(QStringLiteral("400"));
    QComboBox combo;
    combo.addItem(QStringLiteral("a"), 0);
    combo.addItem(QStringLiteral("b"), 1);
    QCheckBox check;
    check.setChecked(true);
    FormFields f;
    f.add(&spin, QStringLiteral("S"));
    f.add(&line, QStringLiteral("L"));
    f.add(&combo, QStringLiteral("C"));
    f.add(&check, QStringLiteral("K"));
    QVERIFY(spin.text().isEmpty());
    QVERIFY(line.text().isEmpty());
    QCOMPARE(line.placeholderText(), QStringLiteral("未读取"));
    QCOMPARE(combo.currentIndex(), -1);
    QCOMPARE(check.checkState(), Qt::PartiallyChecked);
    for (QWidget *w : {static_cast<QWidget *>(&spin), static_cast<QWidget *>(&line), static_cast<QWidget *>(&combo),
                       static_cast<QWidget *>(&check)}) {
        QCOMPARE(f.origin(w), FormFields::Unread);
        QCOMPARE(originOf(w), int(FormFields::Unread));
        QCOMPARE(w->toolTip(), QStringLiteral("未读取驱动器的值"));
        QVERIFY(w->styleSheet().contains(QStringLiteral("background-color")));
        QVERIFY(!f.value(w));
    }
    QCOMPARE(f.missing(), (QStringList{"S", "L", "C", "K"}));
    QCOMPARE(f.missing({&line, &check}), (QStringList{"L", "K"}));
    QVERIFY(FormFields::refusalText(f.missing()).contains(QStringLiteral("S\nL\nC\nK")));
    QCOMPARE(FormFields::refusalText({}), QString());
}

void tst_RegisterForm::fillIsNoEdit()
{
    QSpinBox spin;
    spin.setRange(0, 1000);
    spin.setToolTip(QStringLiteral("own tip"));
    FormFields f;
    f.add(&spin, QStringLiteral("S"));
    QSignalSpy edits(&f, &FormFields::edited);
    f.fill(&spin, 321);
    QCOMPARE(spin.value(), 321);
    QCOMPARE(spin.text(), QStringLiteral("321"));
    QCOMPARE(f.origin(&spin), FormFields::FromDrive);
    QCOMPARE(spin.toolTip(), QStringLiteral("own tip"));
    QCOMPARE(spin.styleSheet(), QString());
    QCOMPARE(edits.count(), 0);
    QCOMPARE(f.value(&spin), std::optional<quint32>(321));
}

void tst_RegisterForm::userChangesAreEdits_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("spin box") << 0;
    QTest::newRow("double spin box") << 1;
    QTest::newRow("line edit") << 2;
    QTest::newRow("combo box") << 3;
    QTest::newRow("check box") << 4;
}

void tst_RegisterForm::userChangesAreEdits()
{
    QFETCH(int, kind);
    std::unique_ptr<QWidget> w;
    std::function<void()> change;
    quint32 expected = 0;
    switch (kind) {
    case 0: {
        auto *s = new QSpinBox;
        s->setRange(0, 100);
        w.reset(s);
        change = [s] { s->setValue(42); };
        expected = 42;
        break;
    }
    case 1: {
        auto *s = new QDoubleSpinBox;
        s->setRange(0, 100);
        s->setDecimals(0);
        w.reset(s);
        change = [s] { s->setValue(17); };
        expected = 17;
        break;
    }
    case 2: {
        auto *l = new QLineEdit;
        w.reset(l);
        change = [l] { l->setText(QStringLiteral("65")); };
        expected = 65;
        break;
    }
    case 3: {
        auto *c = new QComboBox;
        c->addItem(QStringLiteral("a"), 3);
        c->addItem(QStringLiteral("b"), 9);
        w.reset(c);
        change = [c] { c->setCurrentIndex(1); };
        expected = 9;
        break;
    }
    default: {
        auto *c = new QCheckBox;
        w.reset(c);
        change = [c] { c->click(); };
        expected = 1;
        break;
    }
    }
    FormFields f;
    f.add(w.get(), QStringLiteral("E"));
    QSignalSpy edits(&f, &FormFields::edited);
    change();
    QCOMPARE(f.origin(w.get()), FormFields::Edited);
    QCOMPARE(originOf(w.get()), int(FormFields::Edited));
    QCOMPARE(edits.count() > 0, true);
    QCOMPARE(f.value(w.get()), std::optional<quint32>(expected));
    QVERIFY(f.missing().isEmpty());
    if (auto *c = qobject_cast<QCheckBox *>(w.get()))
        QVERIFY(!c->isTristate());
}

void tst_RegisterForm::onlyGoodReadsFill()
{
    RegisterCell cell(0, makeRegDef(RegArea_Pn, 0x100, 2, DisplayDEC));
    QLineEdit line;
    RegisterForm form;
    form.bind(&line, &cell, QStringLiteral("Pn100"));
    cell.setRegRawValueAndState(0, 77, 3); // failed read
    QCOMPARE(form.origin(&line), FormFields::Unread);
    cell.setRegRawValueAndState(0, 88, 4); // a write, not the drive's answer
    QCOMPARE(form.origin(&line), FormFields::Unread);
    read(cell, 1200);
    QCOMPARE(line.text(), QStringLiteral("1200"));
    QCOMPARE(form.origin(&line), FormFields::FromDrive);
    // A cell read before the form was made fills at binding.
    QLineEdit second;
    RegisterForm later;
    later.bind(&second, &cell, QStringLiteral("again"));
    QCOMPARE(second.text(), QStringLiteral("1200"));
    QCOMPARE(later.cells(), QList<RegisterCell *>{&cell});
}

void tst_RegisterForm::wordKeepsWhatNobodyEdited()
{
    RegisterCell config(0, makeRegDef(RegArea_Pn, 0x640, 2, DisplayHEX));
    RegisterCell code(0, makeRegDef(RegArea_Pn, 0x641, 2, DisplayDEC));
    QCheckBox enable;
    QComboBox trigger, latch, alarm;
    for (int v : {0, 1})
        trigger.addItem(QString::number(v), v);
    for (int v : {0, 1, 2})
        latch.addItem(QString::number(v), v);
    alarm.addItem(QStringLiteral("A.010"), 0x10);
    RegisterForm form;
    form.bind(&enable, &config, QStringLiteral("enable"), 0, 1);
    form.bind(&trigger, &config, QStringLiteral("trigger"), 1, 1);
    form.bind(&latch, &config, QStringLiteral("latch"), 4, 4);
    form.bind(&alarm, &code, QStringLiteral("alarm"));
    read(config, 0x0C13); // bits 8-11 belong to no editor
    read(code, 0x07A0);   // no item for it
    QVERIFY(enable.isChecked());
    QCOMPARE(trigger.currentData().toInt(), 1);
    QCOMPARE(latch.currentData().toInt(), 1);
    QCOMPARE(alarm.currentIndex(), -1);
    QCOMPARE(form.origin(&alarm), FormFields::FromDrive);

    latch.setCurrentIndex(latch.findData(2));
    QStringList missing, bad;
    const QList<QPair<RegisterCell *, quint32>> words = form.words(&missing, &bad);
    QVERIFY(missing.isEmpty() && bad.isEmpty());
    QCOMPARE(words.size(), 2);
    QCOMPARE(words.at(0).first, &config);
    QCOMPARE(words.at(0).second, 0x0C23u);
    QCOMPARE(words.at(1).first, &code);
    QCOMPARE(words.at(1).second, 0x07A0u); // the drive's own, not 0
}

void tst_RegisterForm::signedAndWidthChecks()
{
    RegisterCell offset(0, makeRegDef(RegArea_Pn, 0x6CB, 2, DisplayDEC, true));
    RegisterCell gain(0, makeRegDef(RegArea_Pn, 0x104, 2, DisplayDEC));
    QSpinBox box;
    box.setRange(-1000, 1000);
    QLineEdit line;
    RegisterForm form;
    form.bind(&box, &offset, QStringLiteral("Pn6CB"));
    form.bind(&line, &gain, QStringLiteral("Pn104"));
    read(offset, 0xFFEC);
    read(gain, 400);
    QCOMPARE(box.value(), -20);
    box.setValue(-321);
    QStringList missing, bad;
    QList<QPair<RegisterCell *, quint32>> words = form.words(&missing, &bad);
    QCOMPARE(words.value(0).second, quint32(quint16(-321)));
    QCOMPARE(words.value(1).second, 400u);
    // An entry wider than the register, or no number, is refused by name.
    line.setText(QStringLiteral("65536"));
    words = form.words(&missing, &bad);
    QVERIFY(words.isEmpty());
    QCOMPARE(bad, QStringList{"Pn104"});
    line.setText(QStringLiteral("x"));
    words = form.words(&missing, &bad);
    QCOMPARE(bad, QStringList{"Pn104"});
}

void tst_RegisterForm::unreadRegisterRefused()
{
    RegisterCell config(0, makeRegDef(RegArea_Pn, 0x640, 2, DisplayHEX));
    QComboBox latch;
    latch.addItem(QStringLiteral("2"), 2);
    QSpinBox whole;
    whole.setRange(0, 100);
    RegisterCell other(0, makeRegDef(RegArea_Pn, 0x103, 2, DisplayDEC));
    RegisterForm form;
    form.bind(&latch, &config, QStringLiteral("latch"), 4, 4);
    form.bind(&whole, &other, QStringLiteral("Pn103"));
    QStringList missing;
    QVERIFY(form.words(&missing).isEmpty());
    QCOMPARE(missing, (QStringList{"latch", "Pn103"}));
    // A field the user chose still needs the rest of its register from the drive.
    latch.setCurrentIndex(0);
    whole.setValue(50);
    QVERIFY(form.words(&missing).isEmpty());
    QCOMPARE(missing, QStringList{"latch"});
    // Without a link nothing can be read first.
    QVERIFY(!form.readMissing(100));
}

void tst_RegisterForm::driveGoneEmptiesUneditedEditors()
{
    RegisterCell a(0, makeRegDef(RegArea_Pn, 0x100, 2, DisplayDEC));
    RegisterCell b(0, makeRegDef(RegArea_Pn, 0x101, 2, DisplayDEC));
    QSpinBox sa, sb;
    sa.setRange(0, 5000);
    sb.setRange(0, 5000);
    RegisterForm form;
    form.bind(&sa, &a, QStringLiteral("a"));
    form.bind(&sb, &b, QStringLiteral("b"));
    read(a, 10);
    read(b, 20);
    sb.setValue(25);
    a.setRegState(0, 0);
    b.setRegState(0, 0);
    QCOMPARE(form.origin(&sa), FormFields::Unread);
    QVERIFY(sa.text().isEmpty());
    QCOMPARE(form.origin(&sb), FormFields::Edited);
    QCOMPARE(sb.value(), 25);
}

void tst_RegisterForm::outOfRangeValueShownAndKept()
{
    RegisterCell count(0, makeRegDef(RegArea_Pn, 0x536, 2, DisplayDEC));
    QSpinBox box;
    box.setRange(1, 1000);
    RegisterForm form;
    form.bind(&box, &count, QStringLiteral("Pn536"));
    read(count, 0);
    QCOMPARE(box.value(), 0);
    QStringList missing;
    QCOMPARE(form.words(&missing).value(0).second, 0u);
}

// A drive value outside a box's own range widens the box for that value only, marked; an edit
// or a later value inside takes the mark and the widening away.
void tst_RegisterForm::ownRangeWidenedAndMarked()
{
    QSpinBox box;
    box.setRange(1, 300);
    FormFields form;
    form.add(&box, QStringLiteral("amplitude"));
    form.fill(&box, 500);
    QCOMPARE(box.value(), 500);
    QCOMPARE(box.minimum(), 1);
    QCOMPARE(box.maximum(), 500);
    QVERIFY(form.outsideOwnRange(&box));
    QVERIFY(box.property(FormFields::OutsideProperty).toBool());
    QVERIFY(box.toolTip().contains(QStringLiteral("超出本窗口的范围 1 ~ 300")));
    // The digits themselves are drawn in italics.
    QVERIFY(box.findChild<QLineEdit *>()->font().italic());
    QCOMPARE(form.value(&box).value_or(0), 500u);

    form.fill(&box, 200);
    QCOMPARE(box.maximum(), 300);
    QVERIFY(!form.outsideOwnRange(&box));
    QVERIFY(!box.property(FormFields::OutsideProperty).toBool());
    QVERIFY(!box.findChild<QLineEdit *>()->font().italic());

    form.fill(&box, 0);
    QCOMPARE(box.value(), 0);
    QCOMPARE(box.minimum(), 0);
    box.setValue(250);
    QCOMPARE(form.origin(&box), FormFields::Edited);
    QVERIFY(!form.outsideOwnRange(&box));
    QCOMPARE(form.value(&box).value_or(0), 250u);
    form.forget(&box, true);
    QCOMPARE(box.minimum(), 1);
    QVERIFY(box.text().isEmpty());
}

// A new own range (a window re-ranging its editor) never moves the value the box holds.
void tst_RegisterForm::ownRangeChangeKeepsTheValue()
{
    QSpinBox box;
    box.setRange(0, 100);
    FormFields form;
    form.add(&box, QStringLiteral("current"));
    int edits = 0;
    connect(&form, &FormFields::edited, this, [&edits] { ++edits; });
    form.setOwnRange(&box, 400, 10000);
    QVERIFY(box.text().isEmpty());
    QVERIFY(!form.value(&box));

    form.fill(&box, 120);
    form.setOwnRange(&box, 400, 10000);
    QCOMPARE(box.value(), 120);
    QCOMPARE(box.minimum(), 120);
    QVERIFY(form.outsideOwnRange(&box));
    QCOMPARE(form.value(&box).value_or(0), 120u);
    form.setOwnRange(&box, 0, 500);
    QCOMPARE(box.value(), 120);
    QCOMPARE(box.minimum(), 0);
    QCOMPARE(box.maximum(), 500);
    QVERIFY(!form.outsideOwnRange(&box));
    QCOMPARE(edits, 0);
    QCOMPARE(form.origin(&box), FormFields::FromDrive);
}

void tst_RegisterForm::fillSaysWhetherTheTextChanged()
{
    QSpinBox box;
    box.setRange(0, 100);
    FormFields form;
    form.add(&box, QStringLiteral("angle"));
    QList<bool> changes;
    connect(&form, &FormFields::filled, this, [&](QWidget *editor, bool changed) {
        QCOMPARE(editor, &box);
        QVERIFY(form.filling() == false);
        changes << changed;
    });
    bool fillingSeen = false;
    connect(&box, &QSpinBox::textChanged, this, [&] { fillingSeen = fillingSeen || form.filling(); });
    form.fill(&box, 90);
    form.fill(&box, 90);
    form.fill(&box, 120);
    QCOMPARE(changes, (QList<bool>{true, false, true}));
    QVERIFY(fillingSeen);
    QCOMPARE(form.origin(&box), FormFields::FromDrive);
}

void tst_RegisterForm::comboWithoutTheDriveValueMarked()
{
    QComboBox combo;
    combo.addItem(QStringLiteral("a"), 0);
    combo.addItem(QStringLiteral("b"), 1);
    FormFields form;
    form.add(&combo, QStringLiteral("mode"));
    form.fill(&combo, 7);
    QCOMPARE(combo.currentIndex(), -1);
    QVERIFY(form.outsideOwnRange(&combo));
    QVERIFY(combo.toolTip().contains(QStringLiteral("驱动器的值 7 不在本窗口的选项中")));
    QCOMPARE(form.value(&combo).value_or(0), 7u);
    form.fill(&combo, 1);
    QCOMPARE(combo.currentIndex(), 1);
    QVERIFY(!form.outsideOwnRange(&combo));
}

QTEST_MAIN(tst_RegisterForm)
#include "tst_RegisterForm.moc"
