// The drives' status rows packed into a status bar: side by side, side by side each wrapped, or
// one below the other, with the bar as high as the text lines shown and back to one line when
// the rows go.
#include "device/statusbar/StatusRows.h"
#include "device/statusbar/WrapRow.h"

#include <QPointer>
#include <QStatusBar>
#include <QtTest>

namespace {

// A part of a status row with a fixed size, as the cards and the values are.
class Part : public QWidget
{
public:
    Part(int width, int height) : m_size(width, height) {}
    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return m_size; }

private:
    QSize m_size;
};

constexpr int kLine = 35;   // the status bar's height for one text line
constexpr int kCards = 300; // a row's first part
constexpr int kValues = 200;

WrapRow *newRow()
{
    return new WrapRow(new Part(kCards, 30), new Part(kValues, 30));
}

} // namespace

class tst_StatusRows : public QObject
{
    Q_OBJECT

    // Where each row lies in its flow: "line:wrapped" per row, in order.
    static QString layoutOf(const StatusRows *rows)
    {
        QStringList out;
        QList<int> tops;
        for (const WrapRow *row : rows->rows()) {
            if (!tops.contains(row->y()))
                tops << row->y();
            out << QStringLiteral("%1:%2").arg(tops.indexOf(row->y())).arg(row->isWrapped() ? "w" : "-");
        }
        return out.join(QLatin1Char(' '));
    }

private slots:
    void packsAsTheWidthAllows_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("width"); // of the rows' area
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("lines");
        // One row side by side needs 503, wrapped 300.
        QTest::newRow("one, room") << 1 << 600 << "0:-" << 1;
        QTest::newRow("one, narrow") << 1 << 400 << "0:w" << 2;
        QTest::newRow("two side by side") << 2 << 1100 << "0:- 0:-" << 1;
        QTest::newRow("two wrapped side by side") << 2 << 700 << "0:w 0:w" << 2;
        QTest::newRow("two stacked") << 2 << 550 << "0:- 1:-" << 2;
        QTest::newRow("two stacked wrapped") << 2 << 400 << "0:w 1:w" << 4;
        QTest::newRow("three, two wrapped then one") << 3 << 700 << "0:w 0:w 1:-" << 3;
    }

    void packsAsTheWidthAllows()
    {
        QFETCH(int, count);
        QFETCH(int, width);
        QFETCH(QString, layout);
        QFETCH(int, lines);
        QStatusBar bar;
        bar.setMaximumHeight(kLine);
        StatusRows *rows = StatusRows::of(&bar);
        QCOMPARE(StatusRows::of(&bar), rows);
        for (int i = 0; i < count; ++i)
            rows->addRow(newRow());
        QCOMPARE(rows->rows().size(), count);
        // Never wider than its widest row's smallest width: the window can shrink to it.
        QCOMPARE(rows->minimumSizeHint().width(), kCards);
        // The bar gives the rows what it has, up to the width of all side by side.
        bar.setSizeGripEnabled(false);
        bar.resize(width, kLine);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QTRY_COMPARE(layoutOf(rows), layout);
        QVERIFY(rows->width() <= width);
        QCOMPARE(rows->lines(), lines);
        QCOMPARE(bar.maximumHeight(), lines * kLine);
        // Every row lies whole inside the area, none over another.
        QRegion taken;
        for (WrapRow *row : rows->rows()) {
            QVERIFY(row->x() >= 0 && row->geometry().right() < width);
            QVERIFY2(!taken.intersects(row->geometry()), qPrintable(layoutOf(rows)));
            taken += row->geometry();
            QCOMPARE(row->height(), row->heightAt(row->width()));
        }
    }

    void rowsThatGoGiveTheLinesBack()
    {
        QStatusBar bar;
        bar.setMaximumHeight(kLine);
        StatusRows *rows = StatusRows::of(&bar);
        QPointer<WrapRow> first = newRow();
        QPointer<WrapRow> second = newRow();
        rows->addRow(first);
        rows->addRow(second);
        bar.setSizeGripEnabled(false);
        bar.resize(400, kLine);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QTRY_COMPARE(rows->lines(), 4);
        QCOMPARE(bar.maximumHeight(), 4 * kLine);
        // A project closed on one drive: its row is deleted with its window.
        delete second.data();
        QCOMPARE(rows->rows(), (QList<WrapRow *>{first.data()}));
        QTRY_COMPARE(rows->lines(), 2);
        QCOMPARE(bar.maximumHeight(), 2 * kLine);
        QVERIFY(rows->isVisibleTo(&bar));
        delete first.data();
        QVERIFY(rows->rows().isEmpty());
        QVERIFY(!rows->isVisibleTo(&bar));
        QCOMPARE(bar.maximumHeight(), kLine);
    }
};

QTEST_MAIN(tst_StatusRows)
#include "tst_statusrows.moc"
