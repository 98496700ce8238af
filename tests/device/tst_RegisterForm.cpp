// The settings-form helpers: editors start without a value (emptied, marked, never written),
// take the drive's values from good reads only, count any other change as the user's, compose
// a register's word from the drive's bits and the edited fields, keep an edit over any later
// fill, keep every value the user makes within an editor's own range, and empty again when the
// drive is gone.
#include "device/widgets/RegisterForm.h"
#include "devicelib/registers/RegisterCell.h"
#include "tests/devicelib/RegDefFixtures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QToolTip>
#include <QToolButton>
#include <QtTest>

#include <memory>

// Qt Test runs the private slots in declaration order and calls a slot ending in _data first to
// fill the rows of its namesake. The static helpers sit outside the slots section, so they are not
// run as tests.
class tst_RegisterForm : public QObject
{
    Q_OBJECT
private:
    // State 2 is the one that counts as a good read; onlyGoodReadsFill() shows that values
    // arriving with state 3 or 4 leave the editor alone.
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
    void fillKeepsAnEdit_data();
    void fillKeepsAnEdit();
    void lateReadComposesOverTheNewWord();
    void showDriveValuesDropsEdits();
    void userValuesStayInOwnRange_data();
    void userValuesStayInOwnRange();
    void refusedKeyShowsTheRange();
    void settledEntryFollowsTheNextFill();
};

void tst_RegisterForm::editorsStartUnreadAndMarked()
{
    QSpinBox spin;
    // A box limited to 10 to 100 has no number of its own that could mean "nothing read", so
    // emptiness has to show in the text, not in value().
    spin.setRange(10, 100);
    QLineEdit line(QStringLiteral("400"));
    QComboBox combo;
    combo.addItem(QStringLiteral("a"), 0);
    combo.addItem(QStringLiteral("b"), 1);
    QCheckBox check;
    check.setChecked(true);
    // All four editors show something before add(): 10, 400, item "a" and a tick. The empty state
    // checked below is therefore add()'s doing.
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
    // Names come back in the order of the add() calls; the second call limits the answer to the
    // editors passed in.
    QCOMPARE(f.missing(), (QStringList{"S", "L", "C", "K"}));
    QCOMPARE(f.missing({&line, &check}), (QStringList{"L", "K"}));
    QVERIFY(FormFields::refusalText(f.missing()).contains(QStringLiteral("S\nL\nC\nK")));
    QCOMPARE(FormFields::refusalText({}), QString());
}

void tst_RegisterForm::fillIsNoEdit()
{
    QSpinBox spin;
    spin.setRange(0, 1000);
    // The unread mark takes over the tool tip, so the box's own one is set before add() and must
    // be back after the fill.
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

// Each case builds an editor of one kind, and change() alters it through a plain call while no
// fill is running. FormFields must count that as the user's edit even though no key was pressed.
void tst_RegisterForm::userChangesAreEdits()
{
    QFETCH(int, kind);
    // Declared before FormFields, so the form is destroyed first and the widget is still alive
    // then. The lambda holds a plain pointer to the same widget.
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
        // setText() emits textChanged but not textEdited, so listening for typed input alone would
        // miss this change.
        change = [l] { l->setText(QStringLiteral("65")); };
        expected = 65;
        break;
    }
    case 3: {
        auto *c = new QComboBox;
        // Item data 3 and 9 differ from the positions 0 and 1, which shows that value() returns
        // the data of the chosen item.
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
        // From the partly checked unread state a click leads to checked, because a tristate box
        // steps from 1 to 2 in Qt's numbering; the form reports that as 1.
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
    // Once the user has chosen, the third state goes, and further clicks switch between on and off
    // only.
    if (auto *c = qobject_cast<QCheckBox *>(w.get()))
        QVERIFY(!c->isTristate());
}

// The same cell is driven through a failed read, a write and a good read. Only the last may reach
// the editor: 77 and 88 must leave it unread, 1200 fills it.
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

// Three editors share register 0x640 at different bits and a fourth covers a whole register, so
// words() has to merge fields and return one word per register, not one per editor.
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
    // The last two arguments are the first bit and the number of bits; without them, as for alarm,
    // the editor stands for the whole register.
    form.bind(&enable, &config, QStringLiteral("enable"), 0, 1);
    form.bind(&trigger, &config, QStringLiteral("trigger"), 1, 1);
    form.bind(&latch, &config, QStringLiteral("latch"), 4, 4);
    form.bind(&alarm, &code, QStringLiteral("alarm"));
    // 0x0C13 splits into bit 0 = 1, bit 1 = 1 and bits 4-7 = 1; the remaining 0x0C00 must come
    // through unchanged.
    read(config, 0x0C13); // bits 8-11 belong to no editor
    read(code, 0x07A0);   // no item for it
    QVERIFY(enable.isChecked());
    QCOMPARE(trigger.currentData().toInt(), 1);
    QCOMPARE(latch.currentData().toInt(), 1);
    QCOMPARE(alarm.currentIndex(), -1);
    // An empty combo box is not an unread one: the origin tells them apart, although both have
    // index -1.
    QCOMPARE(form.origin(&alarm), FormFields::FromDrive);

    latch.setCurrentIndex(latch.findData(2));
    QStringList missing, bad;
    const QList<QPair<RegisterCell *, quint32>> words = form.words(&missing, &bad);
    QVERIFY(missing.isEmpty() && bad.isEmpty());
    QCOMPARE(words.size(), 2);
    QCOMPARE(words.at(0).first, &config);
    // The latch bits are cleared and refilled: 0x0C13 without 0x00F0 is 0x0C03, and 2 shifted left
    // by 4 is 0x20, which makes 0x0C23.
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
    // For a signed 16-bit register 0xFFEC is 65516 - 65536 = -20. The unsigned register 0x104 next
    // to it takes its word as it stands.
    read(offset, 0xFFEC);
    read(gain, 400);
    QCOMPARE(box.value(), -20);
    box.setValue(-321);
    QStringList missing, bad;
    QList<QPair<RegisterCell *, quint32>> words = form.words(&missing, &bad);
    // The way back cuts the number to 16 bits: -321 becomes 65215 (0xFEBF). A full 32-bit -321
    // would carry sign bits that do not fit the two-byte register.
    QCOMPARE(words.value(0).second, quint32(quint16(-321)));
    QCOMPARE(words.value(1).second, 400u);
    // An entry wider than the register, or no number, is refused by name.
    line.setText(QStringLiteral("65536"));
    // 65536 needs 17 bits and the register has 16. One bad entry empties the whole result, so the
    // valid change to Pn6CB is held back as well.
    words = form.words(&missing, &bad);
    QVERIFY(words.isEmpty());
    QCOMPARE(bad, QStringList{"Pn104"});
    line.setText(QStringLiteral("x"));
    words = form.words(&missing, &bad);
    // Still a single name after the second refusal: words() does not pile up names from earlier
    // calls in the caller's list.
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
    // latch covers bits 4-7 of its register, whole covers all 16 bits of another; that difference
    // decides below which edit can be written without a read.
    form.bind(&latch, &config, QStringLiteral("latch"), 4, 4);
    form.bind(&whole, &other, QStringLiteral("Pn103"));
    QStringList missing;
    QVERIFY(form.words(&missing).isEmpty());
    QCOMPARE(missing, (QStringList{"latch", "Pn103"}));
    // A field the user chose still needs the rest of its register from the drive.
    latch.setCurrentIndex(0);
    // 50 alone makes up the complete word for 0x103, so only latch is still missing although both
    // editors now hold a choice.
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
    // State 0 takes the drive's value away. An unedited box empties, while the entry 25 belongs to
    // the user and stays.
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
    // A QSpinBox clips to its range, so a plain box would show 1 here, and writing the form back
    // would change the drive's 0 to 1.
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
    // Only the limit that is in the way moves: 500 raises the maximum and leaves the minimum at 1,
    // and the fill with 0 further down lowers the minimum instead.
    QCOMPARE(box.minimum(), 1);
    QCOMPARE(box.maximum(), 500);
    QVERIFY(form.outsideOwnRange(&box));
    QVERIFY(box.property(FormFields::OutsideProperty).toBool());
    QVERIFY(box.toolTip().contains(QStringLiteral("超出本窗口的范围 1 ~ 300")));
    // The digits themselves are drawn in italics.
    QVERIFY(box.findChild<QLineEdit *>()->font().italic());
    QCOMPARE(form.value(&box).value_or(0), 500u);

    form.fill(&box, 200);
    // 200 fits the own range, so the maximum drops back from 500 to 300; the wider range must not
    // linger and admit later entries.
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
    // A minimum of 400 would make a plain QSpinBox move its value. On an unread box that must
    // neither bring up text nor count as an edit.
    form.setOwnRange(&box, 400, 10000);
    QVERIFY(box.text().isEmpty());
    QVERIFY(!form.value(&box));

    form.fill(&box, 120);
    form.setOwnRange(&box, 400, 10000);
    QCOMPARE(box.value(), 120);
    // 120 lies below 400, so the effective minimum becomes 120 instead; with the range 0 to 500
    // that exception is no longer needed.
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

// filled comes once per fill() and carries whether the display changed: blank to 90 does, 90 again
// does not, and 120 does by widening the box past 100.
void tst_RegisterForm::fillSaysWhetherTheTextChanged()
{
    QSpinBox box;
    box.setRange(0, 100);
    FormFields form;
    form.add(&box, QStringLiteral("angle"));
    QList<bool> changes;
    connect(&form, &FormFields::filled, this, [&](QWidget *editor, bool changed) {
        QCOMPARE(editor, &box);
        // By the time filled is sent the fill is over, so whatever a listener changes in an editor
        // now is no longer covered by filling().
        QVERIFY(form.filling() == false);
        changes << changed;
    });
    bool fillingSeen = false;
    // During the fill the editor's own signals still come through; filling() is how a slot can
    // tell them from the user's changes.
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
    // No item carries 7, so the box shows no choice, yet value() keeps 7. Taking the first item
    // instead would write 0 to the drive.
    form.fill(&combo, 7);
    QCOMPARE(combo.currentIndex(), -1);
    QVERIFY(form.outsideOwnRange(&combo));
    QVERIFY(combo.toolTip().contains(QStringLiteral("驱动器的值 7 不在本窗口的选项中")));
    QCOMPARE(form.value(&combo).value_or(0), 7u);
    form.fill(&combo, 1);
    QCOMPARE(combo.currentIndex(), 1);
    QVERIFY(!form.outsideOwnRange(&combo));
}

// A fill that arrives after the user's entry keeps the entry (the drive's word noted for the
// write); one that brings the entry's own value makes it the drive's again.
void tst_RegisterForm::fillKeepsAnEdit_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("spin box") << 0;
    QTest::newRow("double spin box") << 1;
    QTest::newRow("line edit") << 2;
    QTest::newRow("combo box") << 3;
    QTest::newRow("check box") << 4;
}

// The order matters: a first fill, an edit, a differing fill, a fill equal to the entry, then the
// first value again. Origin moves from FromDrive to Edited, stays there, and returns with the
// matching fill.
void tst_RegisterForm::fillKeepsAnEdit()
{
    QFETCH(int, kind);
    std::unique_ptr<QWidget> w;
    std::function<void()> edit;
    std::function<QString()> shown;
    quint32 entry = 0;
    switch (kind) {
    case 0: {
        auto *s = new QSpinBox;
        s->setRange(0, 100);
        w.reset(s);
        edit = [s] { s->setValue(42); };
        shown = [s] { return s->text(); };
        entry = 42;
        break;
    }
    case 1: {
        auto *s = new QDoubleSpinBox;
        s->setRange(0, 100);
        s->setDecimals(0);
        w.reset(s);
        edit = [s] { s->setValue(17); };
        shown = [s] { return s->text(); };
        entry = 17;
        break;
    }
    case 2: {
        auto *l = new QLineEdit;
        w.reset(l);
        edit = [l] { l->setText(QStringLiteral("65")); };
        shown = [l] { return l->text(); };
        entry = 65;
        break;
    }
    case 3: {
        auto *c = new QComboBox;
        // Items exist for the entry 9 and for both drive values 3 and 11, so a lost entry would
        // show as another choice, not as an empty box.
        for (int v : {3, 9, 11})
            c->addItem(QString::number(v), v);
        w.reset(c);
        edit = [c] { c->setCurrentIndex(1); };
        shown = [c] { return c->currentText(); };
        entry = 9;
        break;
    }
    default: {
        auto *c = new QCheckBox;
        w.reset(c);
        edit = [c] { c->click(); };
        shown = [c] { return QString::number(int(c->checkState())); };
        entry = 1;
        break;
    }
    }
    // The drive's first word and a later one, both other than the entry.
    const quint32 first = kind == 4 ? 0u : 3u;
    const quint32 later = kind == 4 ? 0u : 11u;
    FormFields f;
    f.add(w.get(), QStringLiteral("E"));
    QList<bool> fills;
    connect(&f, &FormFields::filled, this, [&fills](QWidget *, bool changed) { fills << changed; });
    f.fill(w.get(), first);
    QCOMPARE(f.origin(w.get()), FormFields::FromDrive);
    edit();
    QCOMPARE(f.origin(w.get()), FormFields::Edited);
    const QString entered = shown();

    f.fill(w.get(), later);
    QCOMPARE(shown(), entered);
    QCOMPARE(f.origin(w.get()), FormFields::Edited);
    QCOMPARE(originOf(w.get()), int(FormFields::Edited));
    QCOMPARE(f.value(w.get()), std::optional<quint32>(entry));
    // Told as a change: a window that sends its shown value back sends the entry.
    QCOMPARE(fills, (QList<bool>{true, true}));

    // The drive now holds the entry: the editor holds the drive's value again.
    f.fill(w.get(), entry);
    QCOMPARE(shown(), entered);
    QCOMPARE(f.origin(w.get()), FormFields::FromDrive);
    QCOMPARE(fills.last(), false);
    QCOMPARE(f.value(w.get()), std::optional<quint32>(entry));
    // And follows the drive from then on.
    f.fill(w.get(), first);
    QCOMPARE(f.origin(w.get()), FormFields::FromDrive);
    QCOMPARE(f.value(w.get()), std::optional<quint32>(first));
}

// The alarm black box's Pn640 as a user meets it: the reads at opening were refused, the user
// picks a latch mode, and the read made before the write lands after that pick. The pick stays
// and goes out over the drive's new word; the fields nobody touched follow the drive.
void tst_RegisterForm::lateReadComposesOverTheNewWord()
{
    RegisterCell config(0, makeRegDef(RegArea_Pn, 0x640, 2, DisplayHEX));
    QCheckBox enable;
    QComboBox trigger, latch;
    for (int v : {0, 1})
        trigger.addItem(QString::number(v), v);
    for (int v : {0, 1, 2})
        latch.addItem(QString::number(v), v);
    RegisterForm form;
    form.bind(&enable, &config, QStringLiteral("enable"), 0, 1);
    form.bind(&trigger, &config, QStringLiteral("trigger"), 1, 1);
    form.bind(&latch, &config, QStringLiteral("锁存模式"), 4, 4);
    latch.setCurrentIndex(latch.findData(2));
    QStringList missing;
    // The picked latch is named too: bits 4-7 are known, but the other twelve bits of the word are
    // not.
    QVERIFY(form.words(&missing).isEmpty());
    QCOMPARE(missing, (QStringList{"enable", "trigger", "锁存模式"}));

    read(config, 0x0C13);
    QCOMPARE(latch.currentData().toInt(), 2);
    QCOMPARE(form.origin(&latch), FormFields::Edited);
    QVERIFY(enable.isChecked());
    QCOMPARE(trigger.currentData().toInt(), 1);
    QList<QPair<RegisterCell *, quint32>> words = form.words(&missing);
    QVERIFY(missing.isEmpty());
    QCOMPARE(words.value(0).second, 0x0C23u);

    // Another read with other bits: they follow, the pick stays.
    read(config, 0x0811);
    QVERIFY(enable.isChecked());
    QCOMPARE(trigger.currentData().toInt(), 0);
    QCOMPARE(latch.currentData().toInt(), 2);
    words = form.words(&missing);
    // The new word 0x0811 has bit 1 clear and latch 1. With the pick 2 in bits 4-7 it becomes
    // 0x0821; composing over the older word would give 0x0C23.
    QCOMPARE(words.value(0).second, 0x0821u);
}

// A read the user asked for shows what the drive holds, entries dropped.
void tst_RegisterForm::showDriveValuesDropsEdits()
{
    RegisterCell config(0, makeRegDef(RegArea_Pn, 0x640, 2, DisplayHEX));
    RegisterCell gain(0, makeRegDef(RegArea_Pn, 0x104, 2, DisplayDEC));
    QComboBox latch;
    for (int v : {0, 1, 2})
        latch.addItem(QString::number(v), v);
    QSpinBox box;
    box.setRange(0, 1000);
    RegisterForm form;
    form.bind(&latch, &config, QStringLiteral("latch"), 4, 4);
    form.bind(&box, &gain, QStringLiteral("Pn104"));
    read(config, 0x0013);
    read(gain, 400);
    latch.setCurrentIndex(latch.findData(2));
    box.setValue(500);
    // Changes the latch field from 1 to 0 behind the user's pick 2, so showDriveValues() has to
    // land on the latest word and not on the first.
    read(config, 0x0003);
    QCOMPARE(latch.currentData().toInt(), 2);
    form.showDriveValues();
    QCOMPARE(latch.currentData().toInt(), 0);
    // No new read came for this register; 400 is the word the form already had from the drive.
    QCOMPARE(box.value(), 400);
    QCOMPARE(form.origin(&latch), FormFields::FromDrive);
    QCOMPARE(form.origin(&box), FormFields::FromDrive);
    QStringList missing;
    const QList<QPair<RegisterCell *, quint32>> words = form.words(&missing);
    QCOMPARE(words.value(0).second, 0x0003u);
    QCOMPARE(words.value(1).second, 400u);
}

namespace {

// Finds where the current style draws an arrow, so the click lands on it whatever the platform's
// look. The option is filled by hand because QAbstractSpinBox::initStyleOption() is protected.
QPoint arrowPoint(QAbstractSpinBox *box, QStyle::SubControl arrow)
{
    QStyleOptionSpinBox opt;
    opt.initFrom(box);
    opt.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp
                      | QStyle::SC_SpinBoxDown;
    opt.buttonSymbols = box->buttonSymbols();
    opt.frame = box->hasFrame();
    opt.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    return box->style()->subControlRect(QStyle::CC_SpinBox, &opt, arrow, box).center();
}

void wheel(QWidget *w, int delta)
{
    const QPoint at = w->rect().center();
    // The wheel turn goes in as an angle delta, where 120 stands for one notch; the pixel delta is
    // left empty.
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(w, &e);
}

} // namespace

// A box showing a drive value outside its own range (widened, marked): whatever the user does
// to it, the value it announces and holds afterwards lies in that range, and the range is the
// box's own again; the drive's value itself, unchanged, stays the drive's.
void tst_RegisterForm::userValuesStayInOwnRange_data()
{
    QTest::addColumn<bool>("decimal");
    QTest::addColumn<double>("held");
    QTest::addColumn<QString>("action");
    QTest::addColumn<double>("expected"); // < -1e8: the drive's value kept, no edit
    QTest::addColumn<bool>("announcedInRange"); // every value the box announced lay in range
    const double kept = -1e9;
    for (bool decimal : {false, true}) {
        const QString kind = decimal ? QStringLiteral("double, ") : QString();
        auto row = [&](const char *name, double held, const char *action, double expected, bool inRange = true) {
            QTest::newRow(qPrintable(kind + QLatin1String(name)))
                << decimal << held << QString::fromLatin1(action) << expected << inRange;
        };
        // Own range 1-300.
        row("above, key down", 500, "key down", 300);
        row("above, key up", 500, "key up", 300);
        row("above, page down", 500, "page down", 300);
        row("above, wheel down", 500, "wheel down", 300);
        row("above, wheel up", 500, "wheel up", 300);
        row("above, down arrow", 500, "down arrow", 300);
        row("above, up arrow", 500, "up arrow", 300);
        row("above, typed 499 and return", 500, "type 499, return", 300);
        row("above, typed 499 and focus out", 500, "type 499, focus out", 300);
        row("above, typed 250 and return", 500, "type 250, return", 250);
        // Whatever moves on from the box ends the entry: Tab, Backtab, a press on a tool button
        // (which leaves the focus where it is).
        row("above, typed 499 and tab", 500, "type 499, tab", 300);
        row("above, typed 250 and backtab", 500, "type 250, backtab", 250);
        row("above, typed 499 and a tool button", 500, "type 499, tool button", 300);
        row("above, typed 250 and a tool button", 500, "type 250, tool button", 250);
        row("below, typed 12 and tab", 0, "type 12, tab", 12);
        // Typing 500 passes through 5 and 50, and none of these may be announced; on return the
        // value equals the drive's and no edit is counted.
        row("above, the drive's own typed again", 500, "type 500, return", kept);
        row("above, a click into the text", 500, "text click", kept);
        row("below, key down", 0, "key down", 1);
        row("below, key up", 0, "key up", 1);
        row("below, typed 12 and return", 0, "type 12, return", 12);
        // Changes that do not come through keys or the mouse are pulled into the range too
        // (the box itself announces what it was given first); one the box clips to the
        // drive's own value leaves that value the drive's.
        row("above, stepDown()", 500, "stepDown", 300, false);
        // The widened box accepts 499 because its maximum is 500 at that moment, announces it and
        // is then brought to 300, hence false in the last column.
        row("above, setValue(499)", 500, "setValue 499", 300, false);
        // With 0 as the widened minimum, -5 is clipped to 0. The value does not change, so nothing
        // is announced.
        row("below, setValue(-5)", 0, "setValue -5", kept);
    }
}

void tst_RegisterForm::userValuesStayInOwnRange()
{
    QFETCH(bool, decimal);
    QFETCH(double, held);
    QFETCH(QString, action);
    QFETCH(double, expected);
    QFETCH(bool, announcedInRange);
    // A tip left over from an earlier row would satisfy the visibility check at the end.
    QToolTip::hideText();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    QAbstractSpinBox *box = nullptr;
    QSpinBox *spin = nullptr;
    QDoubleSpinBox *dspin = nullptr;
    if (decimal) {
        dspin = new QDoubleSpinBox(&window);
        dspin->setDecimals(0);
        dspin->setRange(1, 300);
        box = dspin;
    } else {
        spin = new QSpinBox(&window);
        spin->setRange(1, 300);
        box = spin;
    }
    auto *other = new QLineEdit(&window);
    auto *tool = new QToolButton(&window);
    tool->setText(QStringLiteral("write"));
    layout->addWidget(box);
    layout->addWidget(other);
    layout->addWidget(tool);
    // What the window's button sees when it acts.
    std::optional<quint32> atClick;
    FormFields::Origin originAtClick = FormFields::Unread;
    auto value = [&] { return spin ? double(spin->value()) : dspin->value(); };
    auto minimum = [&] { return spin ? double(spin->minimum()) : dspin->minimum(); };
    auto maximum = [&] { return spin ? double(spin->maximum()) : dspin->maximum(); };
    // Slots run in connection order. The recorder is connected before add(), so it sees a value
    // before any slot the form connects could correct it.
    QList<double> announced;
    if (spin)
        connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, [&](int v) { announced << v; });
    else
        connect(dspin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [&](double v) { announced << v; });
    FormFields form;
    form.add(box, QStringLiteral("amplitude"));
    // Captures what a window's button would read at the click. The entry must be finished by then,
    // even though the box keeps the focus.
    connect(tool, &QToolButton::clicked, this, [&] {
        atClick = form.value(box);
        originAtClick = form.origin(box);
    });
    if (spin)
        form.fill(box, quint32(qint32(held)), qint64(held));
    else
        form.fillScaled(box, quint32(qint32(held)), held);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Focus can arrive late after the window is shown, so the next line waits for it before keys
    // are sent.
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    QVERIFY(form.outsideOwnRange(box));
    QCOMPARE(value(), held);
    announced.clear();

    const QStringList steps = action.split(QStringLiteral(", "));
    for (const QString &step : steps) {
        if (step == QLatin1String("key down"))
            QTest::keyClick(box, Qt::Key_Down);
        else if (step == QLatin1String("key up"))
            QTest::keyClick(box, Qt::Key_Up);
        else if (step == QLatin1String("page down"))
            QTest::keyClick(box, Qt::Key_PageDown);
        else if (step == QLatin1String("wheel down"))
            wheel(box, -120);
        else if (step == QLatin1String("wheel up"))
            wheel(box, 120);
        else if (step == QLatin1String("down arrow"))
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, arrowPoint(box, QStyle::SC_SpinBoxDown));
        else if (step == QLatin1String("up arrow"))
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, arrowPoint(box, QStyle::SC_SpinBoxUp));
        else if (step == QLatin1String("text click"))
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(4, box->height() / 2));
        else if (step.startsWith(QLatin1String("type "))) {
            // Selecting everything lets the typed digits replace the held number; otherwise they
            // would be added to it.
            box->selectAll();
            QTest::keyClicks(box, step.mid(5));
        } else if (step == QLatin1String("return"))
            QTest::keyClick(box, Qt::Key_Return);
        else if (step == QLatin1String("tab"))
            QTest::keyClick(box, Qt::Key_Tab);
        else if (step == QLatin1String("backtab"))
            QTest::keyClick(box, Qt::Key_Backtab);
        else if (step == QLatin1String("tool button")) {
            QTest::mouseClick(tool, Qt::LeftButton);
            QVERIFY(box->hasFocus());
            // The value was stored inside the click, so a correction made after the click would
            // come too late here.
            QCOMPARE(atClick, std::optional<quint32>(quint32(expected)));
            QCOMPARE(originAtClick, FormFields::Edited);
        }
        else if (step == QLatin1String("focus out")) {
            other->setFocus();
            QTRY_VERIFY(!box->hasFocus());
        } else if (step == QLatin1String("stepDown"))
            box->stepDown();
        else if (step.startsWith(QLatin1String("setValue "))) {
            const double v = step.mid(9).toDouble();
            if (spin)
                spin->setValue(int(v));
            else
                dspin->setValue(v);
        } else
            QFAIL(qPrintable(QStringLiteral("no such step: ") + step));
    }

    // Rows marked as kept end here: no signal, no edit, and the box still widened around the
    // drive's value.
    if (expected < -1e8) {
        QCOMPARE(value(), held);
        QCOMPARE(form.origin(box), FormFields::FromDrive);
        QVERIFY(form.outsideOwnRange(box));
        QVERIFY(announced.isEmpty());
        QCOMPARE(form.value(box), std::optional<quint32>(quint32(qint32(held))));
        return;
    }
    QCOMPARE(value(), expected);
    QCOMPARE(form.origin(box), FormFields::Edited);
    QCOMPARE(form.value(box), std::optional<quint32>(quint32(expected)));
    QVERIFY(!form.outsideOwnRange(box));
    QVERIFY(!box->property(FormFields::OutsideProperty).toBool());
    QCOMPARE(minimum(), 1.0);
    QCOMPARE(maximum(), 300.0);
    // Keyboard tracking must be on once the entry is over; with it off, a QSpinBox holds back
    // valueChanged while digits are typed.
    QVERIFY(box->keyboardTracking());
    QVERIFY(!announced.isEmpty());
    // A listener that only follows valueChanged has to end up with the same number the box holds.
    QCOMPARE(announced.last(), expected);
    if (announcedInRange)
        for (double v : qAsConst(announced))
            QVERIFY2(v >= 1 && v <= 300, qPrintable(QString::number(v)));
    // 499 is the typed entry that gets cut to 300, so the user is told the range; 250 and 12 are
    // taken as typed.
    if (action.startsWith(QLatin1String("type 499"))) {
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("本窗口的范围 1 ~ 300"));
    }
}

// Once in its own range, a key the box refuses (an entry beyond it) shows the range.
void tst_RegisterForm::refusedKeyShowsTheRange()
{
    QSpinBox box;
    box.setRange(1, 300);
    FormFields form;
    form.add(&box, QStringLiteral("amplitude"));
    // 49 fits the range, and one more 9 at its end would make 499, above 300.
    form.fill(&box, 49);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QToolTip::hideText();
    // Puts the cursor behind the digits with nothing selected. Over a selection the 9 would
    // replace 49 and be accepted as a valid 9.
    box.findChild<QLineEdit *>()->end(false);
    QTest::keyClick(&box, Qt::Key_9);
    QCOMPARE(box.value(), 49);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("本窗口的范围 1 ~ 300"));
    QCOMPARE(form.origin(&box), FormFields::FromDrive);
}

// An entry a finished run sent is the drive's value from then on: the next fill replaces it.
void tst_RegisterForm::settledEntryFollowsTheNextFill()
{
    QSpinBox box;
    box.setRange(0, 100);
    FormFields form;
    form.add(&box, QStringLiteral("current"));
    form.fill(&box, 30);
    box.setValue(42);
    // Before settle() the entry 42 outlasts this fill; the same fill afterwards replaces it, which
    // isolates the effect of settle().
    form.fill(&box, 30);
    QCOMPARE(box.value(), 42);
    form.settle(&box);
    QCOMPARE(form.origin(&box), FormFields::FromDrive);
    // settle() changes whose value it is, not the value: 42 stays until the next fill.
    QCOMPARE(form.value(&box), std::optional<quint32>(42u));
    QCOMPARE(box.value(), 42);
    form.fill(&box, 30);
    QCOMPARE(box.value(), 30);
    QCOMPARE(form.origin(&box), FormFields::FromDrive);
    // Unread or drive values are left as they are.
    form.settle(&box);
    QCOMPARE(form.value(&box), std::optional<quint32>(30u));
}

QTEST_MAIN(tst_RegisterForm)
#include "tst_RegisterForm.moc"
