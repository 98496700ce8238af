/*
 * Drives the filter field as a user and as calling code would, and counts its filterChanged
 * signals with a spy. The helpers reach the private controls from outside: the search button is
 * found by its menu, and a menu entry by its text. Each test builds its own field, so no state
 * passes between tests or data rows. Together they pin when the signal fires: case sensitivity
 * reports only a real change, a syntax set by code stays silent, and a syntax picked in the menu
 * reports even if it was already chosen.
 */
#include "widgets/FilterWidget.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

namespace {

// The search button is the tool button with a menu; the clear button has none.
QToolButton *searchButtonOf(FilterWidget &field)
{
    const auto buttons = field.findChildren<QToolButton *>();
    for (QToolButton *button : buttons) {
        if (button->menu())
            return button;
    }
    return nullptr;
}

QMenu *menuOf(FilterWidget &field)
{
    QToolButton *button = searchButtonOf(field);
    return button ? button->menu() : nullptr;
}

// Matches the entry's whole text, case included, so a reworded menu entry gives null here and the
// tests that name it must change with it.
QAction *menuAction(FilterWidget &field, const QString &text)
{
    const auto actions = menuOf(field)->actions();
    for (QAction *action : actions) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

class TestFilterWidget : public QObject
{
    Q_OBJECT

private slots:
    void initialState();
    void searchButton();
    void caseSensitivity_data();
    void caseSensitivity();
    void programmaticSyntax_data();
    void programmaticSyntax();
    void userChosenSyntaxAlwaysSignals_data();
    void userChosenSyntaxAlwaysSignals();
    void textAndClearButtonSignal();
};

void TestFilterWidget::initialState()
{
    FilterWidget field;
    QCOMPARE(field.text(), QString());
    QCOMPARE(field.caseSensitivity(), Qt::CaseInsensitive);
    QCOMPARE(field.patternSyntax(), QRegExp::FixedString);
    QCOMPARE(field.property("caseSensitivity").value<Qt::CaseSensitivity>(), Qt::CaseInsensitive);
    QCOMPARE(field.property("patternSyntax").value<QRegExp::PatternSyntax>(), QRegExp::FixedString);
    QVERIFY(field.isClearButtonEnabled());

    QMenu *menu = menuOf(field);
    QVERIFY(menu);
    const auto actions = menu->actions();
    // Checked before the loop below, because QCOMPARE returns from the test on a mismatch and so
    // keeps the index inside the five-row table.
    QCOMPARE(actions.size(), 5);
    // One row per action in menu order. The data of a syntax entry is its QRegExp::PatternSyntax
    // value: FixedString is 2, RegExp2 is 3 and Wildcard is 1. The case entry and the separator
    // carry an invalid QVariant.
    const struct
    {
        const char *text;
        bool separator, checked;
        QVariant data;
    } expected[] = {
        {"Case Sensitive", false, false, QVariant()},
        {"", true, false, QVariant()},
        {"Fixed String", false, true, 2},
        {"Regular Expression", false, false, 3},
        {"Wildcard", false, false, 1},
    };
    for (int i = 0; i < actions.size(); ++i) {
        QCOMPARE(actions.at(i)->text(), QString::fromLatin1(expected[i].text));
        QCOMPARE(actions.at(i)->isSeparator(), expected[i].separator);
        QCOMPARE(actions.at(i)->isCheckable(), !expected[i].separator);
        QCOMPARE(actions.at(i)->isChecked(), expected[i].checked);
        QCOMPARE(actions.at(i)->data(), expected[i].data);
    }
    // The three syntax entries share one exclusive group, which is what unchecks the old choice
    // when another is picked.
    QVERIFY(actions.at(2)->actionGroup() && actions.at(2)->actionGroup()->isExclusive());
    QCOMPARE(actions.at(3)->actionGroup(), actions.at(2)->actionGroup());
    QCOMPARE(actions.at(4)->actionGroup(), actions.at(2)->actionGroup());
}

void TestFilterWidget::searchButton()
{
    FilterWidget field;
    QToolButton *button = searchButtonOf(field);
    QVERIFY(button);
    QCOMPARE(button->popupMode(), QToolButton::InstantPopup);
    QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    QCOMPARE(button->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(!button->icon().isNull()); // the built-in magnifier

    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::green);
    const QIcon own(pixmap);
    field.setIcon(own);
    // Copies of a QIcon share their cache key, so equal keys show that the button took this very
    // icon, without comparing pixels.
    QCOMPARE(button->icon().cacheKey(), own.cacheKey());

    // The button sits at the leading edge of the field.
    field.resize(200, 30);
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    QVERIFY(button->isVisible());
    // With a width of 200, the button's right edge must lie below 100, which puts it in the left
    // half.
    QVERIFY(button->geometry().right() < field.width() / 2);
}

void TestFilterWidget::caseSensitivity_data()
{
    QTest::addColumn<Qt::CaseSensitivity>("from");
    QTest::addColumn<Qt::CaseSensitivity>("to");
    QTest::addColumn<int>("emissions");
    QTest::newRow("insensitive -> sensitive") << Qt::CaseInsensitive << Qt::CaseSensitive << 1;
    QTest::newRow("sensitive -> insensitive") << Qt::CaseSensitive << Qt::CaseInsensitive << 1;
    QTest::newRow("sensitive -> sensitive") << Qt::CaseSensitive << Qt::CaseSensitive << 0;
    QTest::newRow("insensitive -> insensitive") << Qt::CaseInsensitive << Qt::CaseInsensitive << 0;
}

void TestFilterWidget::caseSensitivity()
{
    QFETCH(Qt::CaseSensitivity, from);
    QFETCH(Qt::CaseSensitivity, to);
    QFETCH(int, emissions);
    FilterWidget field;
    // Set before the spy exists, so that only the step from "from" to "to" is counted.
    field.setCaseSensitivity(from);
    QSignalSpy spy(&field, &FilterWidget::filterChanged);
    field.setCaseSensitivity(to);
    QCOMPARE(spy.count(), emissions);
    QCOMPARE(field.caseSensitivity(), to);
    QCOMPARE(menuAction(field, QStringLiteral("Case Sensitive"))->isChecked(), to == Qt::CaseSensitive);

    // Toggling in the menu reports as well.
    spy.clear();
    // Triggering a checkable action flips it, so this is a real change in every row and gives one
    // signal, even where the setter above gave none.
    menuAction(field, QStringLiteral("Case Sensitive"))->trigger();
    QCOMPARE(spy.count(), 1);
    QVERIFY(field.caseSensitivity() != to);
}

void TestFilterWidget::programmaticSyntax_data()
{
    QTest::addColumn<int>("syntax");
    QTest::addColumn<int>("expected");
    QTest::newRow("wildcard") << int(QRegExp::Wildcard) << int(QRegExp::Wildcard);
    QTest::newRow("regexp2") << int(QRegExp::RegExp2) << int(QRegExp::RegExp2);
    QTest::newRow("fixed") << int(QRegExp::FixedString) << int(QRegExp::FixedString);
    // The menu offers no entry for this syntax, so the Wildcard set at the start of the test must
    // survive.
    QTest::newRow("regexp (no entry) keeps choice") << int(QRegExp::RegExp) << int(QRegExp::Wildcard);
    QTest::newRow("w3c wildcard (no entry) keeps choice") << int(QRegExp::W3CXmlSchema11) << int(QRegExp::Wildcard);
}

void TestFilterWidget::programmaticSyntax()
{
    QFETCH(int, syntax);
    QFETCH(int, expected);
    FilterWidget field;
    // Starts from Wildcard rather than the default FixedString, so that keeping the choice can be
    // told apart from falling back to the default.
    field.setPatternSyntax(QRegExp::Wildcard);
    QSignalSpy spy(&field, &FilterWidget::filterChanged);
    // Goes through the meta-object property, not the setter. It must succeed even for a syntax
    // without an entry, where the value is then left as it was.
    QVERIFY(field.setProperty("patternSyntax", QVariant::fromValue(QRegExp::PatternSyntax(syntax))));
    QCOMPARE(int(field.patternSyntax()), expected);
    QCOMPARE(spy.count(), 0);
    int checkedCount = 0;
    // Counts only actions that belong to a group, which leaves out the case entry, as it is
    // checkable too.
    for (QAction *action : menuOf(field)->actions())
        checkedCount += action->isChecked() && action->actionGroup() ? 1 : 0;
    QCOMPARE(checkedCount, 1);
}

void TestFilterWidget::userChosenSyntaxAlwaysSignals_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("expected");
    // Fixed String is the initial choice, so already the first trigger picks the current entry.
    QTest::newRow("same as current") << "Fixed String" << int(QRegExp::FixedString);
    QTest::newRow("regular expression") << "Regular Expression" << int(QRegExp::RegExp2);
    QTest::newRow("wildcard") << "Wildcard" << int(QRegExp::Wildcard);
}

void TestFilterWidget::userChosenSyntaxAlwaysSignals()
{
    QFETCH(QString, entry);
    QFETCH(int, expected);
    FilterWidget field;
    QSignalSpy spy(&field, &FilterWidget::filterChanged);
    menuAction(field, entry)->trigger();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(int(field.patternSyntax()), expected);
    // The entry is now checked, and an exclusive group keeps it so. Its checked state does not
    // change, yet a second signal is due.
    menuAction(field, entry)->trigger();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(int(field.patternSyntax()), expected);
}

void TestFilterWidget::textAndClearButtonSignal()
{
    FilterWidget field;
    QSignalSpy spy(&field, &FilterWidget::filterChanged);
    // Each key click changes the text once, so three characters give three signals.
    QTest::keyClicks(&field, QStringLiteral("Pn1"));
    QCOMPARE(spy.count(), 3);
    QCOMPARE(field.text(), QStringLiteral("Pn1"));

    // This is the object name QLineEdit itself gives its clear action. The button is then found as
    // the one whose default action it is, which also tells it from the search button.
    QAction *clearAction = field.findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction"));
    QVERIFY(clearAction);
    QToolButton *clearButton = nullptr;
    for (QToolButton *button : field.findChildren<QToolButton *>()) {
        if (button->defaultAction() == clearAction)
            clearButton = button;
    }
    QVERIFY(clearButton);
    spy.clear();
    // Clearing removes all three characters in a single text change, hence one signal and not
    // three.
    clearButton->click();
    QCOMPARE(field.text(), QString());
    QCOMPARE(spy.count(), 1);
}

// Widgets need a QApplication, which this main creates before running the tests.
QTEST_MAIN(TestFilterWidget)
#include "tst_filterwidget.moc"
