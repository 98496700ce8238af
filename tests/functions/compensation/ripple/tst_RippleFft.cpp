/*
 * Feeds hand-made numbers to the RippleFft functions, with no thread and no drive. Cosine sums go
 * through spectrum, and the three vectors it fills are handed on to peaks; fullScale, angleWraps
 * and torqueScale are checked alone. Table-driven tests take their rows from the _data slot of the
 * same name. No state is shared between tests, so each can run by itself.
 */
#include "functions/compensation/ripple/RippleFft.h"

#include <QtMath>
#include <QtTest>

#include <cmath>

namespace {

struct Line
{
    double order, amplitude, phase;
};

// Order counts periods over the n samples and phase is in degrees; the vector starts at zero, so
// the lines simply add up.
QVector<double> cosines(int n, const QList<Line> &lines)
{
    QVector<double> v(n);
    for (int i = 0; i < n; ++i)
        for (const Line &l : lines)
            v[i] += l.amplitude * qCos(2 * M_PI * l.order * i / n + qDegreesToRadians(l.phase));
    return v;
}

// The casts cut the fraction, so a peak of 12.5 at 30.5 degrees reads 12/30 and tiny numeric
// errors in it do not matter.
QString row(const S_RipplePeak &p)
{
    return QStringLiteral("%1/%2/%3").arg(qint32(p.order)).arg(qint32(p.amplitude)).arg(qint32(p.phase));
}

} // namespace

class tst_RippleFft : public QObject
{
    Q_OBJECT

private slots:
    // Two harmonics over a position-mode detection: bins at tenths of an order, exact lines.
    void positionModeLines()
    {
        const int n = 360;
        const QVector<double> s = cosines(n, {{3, 12.5, 30.5}, {6, 4.25, 200.5}});
        QVector<double> o, a, p;
        RippleFft::spectrum(s, n, 10, o, a, p);
        // 10 × 360 / 2 = 1800 bins. The first is order 0.1, not the constant part, so order k sits
        // at index 10k − 1: order 3 at 29, order 6 at 59.
        QCOMPARE(o.size(), 10 * n / 2);
        QVERIFY(qAbs(o.at(0) - 0.1) < 1e-12);
        QVERIFY(qAbs(a.at(29) - 12.5) < 1e-3);
        QVERIFY(qAbs(p.at(29) - 30.5) < 1e-3);
        QVERIFY(qAbs(a.at(59) - 4.25) < 1e-3);
        QVERIFY(qAbs(p.at(59) - 200.5) < 1e-3);
        // Index 40 is order 4.1, between the lines. Padding the samples with zeros to ten times
        // the length would leak far more than this.
        QVERIFY(a.at(40) < 1e-6);
        // Phases must lie in 0 to 360, so 200.5 may not come back as −159.5.
        for (double ph : p)
            QVERIFY(ph >= 0 && ph < 360);
        const RipplePeakTable t = RippleFft::peaks(o, a, p);
        QCOMPARE(row(t[0]), QStringLiteral("3/12/30"));
        QCOMPARE(row(t[1]), QStringLiteral("6/4/200"));
        // QCOMPARE of doubles is relative, so 0.0 matches only an exact zero: noise in the other
        // bins must not fill these rows.
        for (int i = 2; i < 6; ++i)
            QCOMPARE(t[size_t(i)].amplitude, 0.0);
    }

    void degenerate()
    {
        // The vectors start with an entry, so a single sample has to empty them, not just leave
        // them alone.
        QVector<double> o{1}, a{1}, p{1};
        RippleFft::spectrum({5.0}, 1, 1, o, a, p);
        QVERIFY(o.isEmpty() && a.isEmpty() && p.isEmpty());
        for (const S_RipplePeak &e : RippleFft::peaks(o, a, p))
            QCOMPARE(e.order, 0.0);
    }

    void peakRules_data()
    {
        QTest::addColumn<QVector<double>>("orders");
        QTest::addColumn<QVector<double>>("amplitudes");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("tie keeps the lower order first")
            << QVector<double>{2, 4} << QVector<double>{5, 5} << QStringList{"2/5/0", "4/5/0"};
        QTest::newRow("above 20 skipped")
            << QVector<double>{3, 20.5} << QVector<double>{1, 9} << QStringList{"3/1/0", "0/0/0"};
        // Orders go up to the next whole number, not the nearest.
        QTest::newRow("2.05 rounds up")
            << QVector<double>{2.05} << QVector<double>{3} << QStringList{"3/3/0"};
        QTest::newRow("rounding noise stays")
            << QVector<double>{15.000000000000002} << QVector<double>{3} << QStringList{"15/3/0"};
        // Both round up to 3; the stronger keeps it and the weaker moves down to 2.
        QTest::newRow("collision lowers the weaker")
            << QVector<double>{2.5, 2.8} << QVector<double>{9, 4} << QStringList{"3/9/0", "2/4/0"};
        // Both round up to 1; the weaker drops to 0 and loses its amplitude too.
        QTest::newRow("lowered to 0 cleared")
            << QVector<double>{0.5, 0.7} << QVector<double>{9, 4} << QStringList{"1/9/0", "0/0/0"};
        // Strongest first; order 1, with the smallest amplitude, falls out.
        QTest::newRow("seven bins keep six")
            << QVector<double>{1, 2, 3, 4, 5, 6, 7} << QVector<double>{1, 7, 2, 6, 3, 5, 4}
            << QStringList{"2/7/0", "4/6/0", "6/5/0", "7/4/0", "5/3/0", "3/2/0"};
    }

    void peakRules()
    {
        QFETCH(QVector<double>, orders);
        QFETCH(QVector<double>, amplitudes);
        QFETCH(QStringList, rows);
        const RipplePeakTable t = RippleFft::peaks(orders, amplitudes, QVector<double>(orders.size(), 0.0));
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(row(t[size_t(i)]), rows.at(i));
    }

    // Merging doubles the scale for length 1 only; pairs outside the four known ones fall back to
    // 0xFFFF.
    void fullScale_data()
    {
        QTest::addColumn<int>("merge");
        QTest::addColumn<int>("length");
        QTest::addColumn<uint>("scale");
        QTest::newRow("16-bit") << 0 << 1 << 0x4000u;
        QTest::newRow("32-bit") << 0 << 2 << 0x1000000u;
        QTest::newRow("merged 16-bit") << 1 << 1 << 0x8000u;
        QTest::newRow("merged 32-bit") << 1 << 2 << 0x1000000u;
        QTest::newRow("other") << 2 << 2 << 0xFFFFu;
        QTest::newRow("other length") << 0 << 4 << 0xFFFFu;
    }

    void fullScale()
    {
        QFETCH(int, merge);
        QFETCH(int, length);
        QFETCH(uint, scale);
        QCOMPARE(RippleFft::fullScale(merge, length), quint32(scale));
    }

    void angleWraps_data()
    {
        QTest::addColumn<QVector<double>>("angle");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("none") << QVector<double>{0, 20000, 40000, 60000} << 0 << 0;
        QTest::newRow("one") << QVector<double>{40000, 60000, 100, 20000} << 2 << 2;
        // A wrap is a large drop, reported at the sample after it: here at 1, 4 and 6, so first is
        // 1 and last is 6. The rise from 10 to 40000 does not count.
        QTest::newRow("three") << QVector<double>{50000, 10, 40000, 65000, 5, 60000, 2} << 1 << 6;
        QTest::newRow("half turn is no wrap") << QVector<double>{32768, 0, 32768} << 0 << 0;
    }

    void angleWraps()
    {
        QFETCH(QVector<double>, angle);
        QFETCH(int, first);
        QFETCH(int, last);
        // Starting at −1 shows that the case without a wrap really writes 0 to both.
        int f = -1, l = -1;
        RippleFft::angleWraps(angle, f, l);
        QCOMPARE(f, first);
        QCOMPARE(l, last);
    }

    void torqueScale()
    {
        // min(30, 25) × 200 / 50 + 1 = 101; × 0.5 × 100 / 2^24
        QCOMPARE(RippleFft::torqueScale(30, 25, 50), 101 * 0.5 * 100 / 16777216.0);
        // The smaller of the first two arguments counts: 10 × 200 / 50 + 1 = 41.
        QCOMPARE(RippleFft::torqueScale(10, 25, 50), 41 * 0.5 * 100 / 16777216.0);
        QVERIFY(std::isinf(RippleFft::torqueScale(10, 25, 0)));
    }
};

QTEST_GUILESS_MAIN(tst_RippleFft)
#include "tst_RippleFft.moc"
