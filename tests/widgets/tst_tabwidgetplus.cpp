// The tab widget with hidden pages: hide and show sequences by page index, positions, bad
// indexes, the captured title and icon, lazy capture and widgets kept while hidden.
#include "widgets/TabWidgetPlus.h"

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QtTest>

namespace {

// A, B, C with a label each.
void fill(TabWidgetPlus &t)
{
    // Object name and tab title get the same letter, so a test can check separately that the right
    // title and the right page widget ended up in a slot. addTab() reparents each label into t,
    // which then owns it.
    for (const char *name : {"A", "B", "C"}) {
        auto *page = new QLabel(QString::fromLatin1(name));
        page->setObjectName(QString::fromLatin1(name));
        t.addTab(page, QString::fromLatin1(name));
    }
}

// Lists only the tabs currently in the bar, in bar order, so a hidden page shows up as a gap:
// "A,C" after B is hidden.
QString titles(const QTabWidget &t)
{
    QStringList out;
    for (int i = 0; i < t.count(); ++i)
        out << t.tabText(i);
    return out.join(QLatin1Char(','));
}

// "h1 s1 h9": hide page 1, show page 1, hide page 9.
void apply(TabWidgetPlus &t, const QString &ops)
{
    // Skipping empty parts lets an empty string stand for no operation at all. The index is
    // whatever follows the first letter, so "h-1" yields -1 and "h99" yields 99.
    for (const QString &op : ops.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int index = op.mid(1).toInt();
        if (op.startsWith(QLatin1Char('h')))
            t.hidePage(index);
        else
            t.showPage(index);
    }
}

} // namespace

// Qt Test runs each slot once per row of its _data partner, and each run builds its own
// TabWidgetPlus, so no hidden state carries over between rows.
class tst_TabWidgetPlus : public QObject
{
    Q_OBJECT
private slots:
    void sequences_data();
    void sequences();
    void positions_data();
    void positions();
    void capturedTitleAndIcon();
    void captureIsLazyAndOnce();
    void hiddenWidgetKept();
};

void tst_TabWidgetPlus::sequences_data()
{
    QTest::addColumn<QString>("ops");
    QTest::addColumn<QString>("tabs");
    QTest::addColumn<QString>("widgets");

    QTest::newRow("nothing") << "" << "A,B,C" << "A,B,C";
    QTest::newRow("hide B") << "h1" << "A,C" << "A,C";
    QTest::newRow("hide B, show B") << "h1 s1" << "A,B,C" << "A,B,C";
    QTest::newRow("hide A, B, show B") << "h0 h1 s1" << "B,C" << "B,C";
    // C returns to an empty bar and lands at 0; A must then go in front of it, so pages come back
    // in their original order, not in the order they were shown.
    QTest::newRow("hide all, show C then A") << "h0 h1 h2 s2 s0" << "A,C" << "A,C";
    QTest::newRow("hide C, show C") << "h2 s2" << "A,B,C" << "A,B,C";
    QTest::newRow("hide twice") << "h1 h1" << "A,C" << "A,C";
    QTest::newRow("show a shown page") << "s0 s1" << "A,B,C" << "A,B,C";
    QTest::newRow("hide twice, show once") << "h1 h1 s1" << "A,B,C" << "A,B,C";
    QTest::newRow("index beyond the pages") << "h3 s3 h99" << "A,B,C" << "A,B,C";
    QTest::newRow("negative index") << "h-1 s-1" << "A,B,C" << "A,B,C";
    QTest::newRow("manual page only") << "s1 h0" << "B,C" << "B,C";
    QTest::newRow("automatic page only") << "h1 s0" << "A,C" << "A,C";
}

void tst_TabWidgetPlus::sequences()
{
    QFETCH(QString, ops);
    QFETCH(QString, tabs);
    QFETCH(QString, widgets);
    TabWidgetPlus t;
    fill(t);
    apply(t, ops);
    QCOMPARE(titles(t), tabs);
    // The widgets are compared apart from the titles, since a title could be restored over the
    // wrong page.
    QStringList names;
    for (int i = 0; i < t.count(); ++i)
        names << t.widget(i)->objectName();
    QCOMPARE(names.join(QLatin1Char(',')), widgets);
}

// A page's position is the number of shown pages before it. With "h0 h1", page 2 has none left
// before it and sits at 0.
void tst_TabWidgetPlus::positions_data()
{
    QTest::addColumn<QString>("ops");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("position");

    QTest::newRow("first") << "" << 0 << 0;
    QTest::newRow("last") << "" << 2 << 2;
    QTest::newRow("first while hidden") << "h0" << 0 << 0;
    QTest::newRow("after a hidden page") << "h0" << 1 << 0;
    QTest::newRow("after two hidden pages") << "h0 h1" << 2 << 0;
    // A hidden page reports the slot it would return to: only A is shown before B, hence 1.
    QTest::newRow("hidden page's own place") << "h1" << 1 << 1;
    QTest::newRow("beyond") << "" << 3 << -1;
    QTest::newRow("negative") << "" << -1 << -1;
}

void tst_TabWidgetPlus::positions()
{
    QFETCH(QString, ops);
    QFETCH(int, index);
    QFETCH(int, position);
    TabWidgetPlus t;
    fill(t);
    apply(t, ops);
    QCOMPARE(t.tabPosition(index), position);
}

void tst_TabWidgetPlus::capturedTitleAndIcon()
{
    TabWidgetPlus t;
    fill(t);
    QPixmap red(8, 8);
    red.fill(Qt::red);
    t.setTabIcon(1, QIcon(red));
    // Capturing here, after the icon is set but before the changes below, fixes "B" and the red
    // icon as what showPage() restores.
    t.capturePages();
    t.setTabText(1, QStringLiteral("renamed"));
    t.setTabIcon(1, QIcon());
    QCOMPARE(titles(t), QStringLiteral("A,renamed,C"));
    t.hidePage(1);
    t.showPage(1);
    QCOMPARE(titles(t), QStringLiteral("A,B,C"));
    QVERIFY(!t.tabIcon(1).isNull());
    QCOMPARE(t.tabIcon(1).pixmap(8, 8).toImage().pixelColor(4, 4), QColor(Qt::red));
}

void tst_TabWidgetPlus::captureIsLazyAndOnce()
{
    TabWidgetPlus t;
    QVERIFY(t.pages().isEmpty());
    fill(t);
    QVERIFY(t.pages().isEmpty()); // nothing before the first query
    QCOMPARE(t.tabPosition(2), 2);
    QCOMPARE(t.pages().size(), 3);
    // A tab added after the capture is no page: index 3 stays out of reach.
    t.addTab(new QLabel, QStringLiteral("D"));
    // The tab at 3 exists, but only three pages were captured, so D must stay in the bar.
    t.hidePage(3);
    QCOMPARE(titles(t), QStringLiteral("A,B,C,D"));
    QCOMPARE(t.tabPosition(3), -1);

    // Nothing to capture yet: the next query tries again.
    TabWidgetPlus empty;
    QCOMPARE(empty.tabPosition(0), 0);
    QCOMPARE(empty.tabPosition(1), -1);
    // Had the queries above fixed an empty page list, hidePage(0) would now find no page and A
    // would stay.
    fill(empty);
    empty.hidePage(0);
    QCOMPARE(titles(empty), QStringLiteral("B,C"));
}

void tst_TabWidgetPlus::hiddenWidgetKept()
{
    TabWidgetPlus t;
    fill(t);
    QPointer<QWidget> b = t.widget(1);
    t.hidePage(1);
    // Flushes pending deleteLater() calls; without this, a page scheduled for deletion would still
    // look alive to the QPointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(b);
    QCOMPARE(t.indexOf(b), -1);
    // Out of the bar but still a descendant, the hidden page is destroyed along with t.
    QVERIFY(t.isAncestorOf(b));
    t.showPage(1);
    QCOMPARE(t.indexOf(b), 1);
}

QTEST_MAIN(tst_TabWidgetPlus)
#include "tst_tabwidgetplus.moc"
