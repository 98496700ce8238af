// The dials, checked by probing the pixels of grab(): needle directions, the voltage bands and
// the value text. With ZK_METER_PNG set the three dials are also saved side by side.
#include "widgets/Meter.h"
#include "tests/support/TextContrast.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

struct Named
{
    const char *name;
    QColor colour;
};

const Named Palette[] = {{"needle", QColor(255, 0, 0)},    {"red", QColor(235, 70, 70)},
                         {"orange", QColor(255, 170, 0)},  {"green", QColor(0, 255, 0)},
                         {"yellow", QColor(255, 255, 0)}};

// The nearest named colour, or "other" when none is close.
QString classify(const QColor &c)
{
    QString best = QStringLiteral("other");
    int bestDist = 45 * 45;
    for (const Named &n : Palette) {
        const int dr = c.red() - n.colour.red(), dg = c.green() - n.colour.green(), db = c.blue() - n.colour.blue();
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDist) {
            bestDist = d;
            best = QString::fromLatin1(n.name);
        }
    }
    return best;
}

// Qt's angle convention: 0 at three o'clock, counter-clockwise, y down on screen.
QColor probe(const QImage &img, qreal radius, qreal degrees)
{
    const qreal rad = degrees * M_PI / 180.0;
    const int x = qRound(150 + radius * std::cos(rad));
    const int y = qRound(150 - radius * std::sin(rad));
    return img.pixelColor(x, y);
}

// The band ring is only two pixels wide once the scale band covers its inner half: take the
// band colour met across its radii.
QString bandAt(const QImage &img, qreal degrees)
{
    for (qreal r = 111; r <= 116; r += 0.5) {
        const QString name = classify(probe(img, r, degrees));
        if (name != QLatin1String("other"))
            return name;
    }
    return QStringLiteral("other");
}

QImage render(Meter &m)
{
    return m.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestMeter : public QObject
{
    Q_OBJECT
private slots:
    void needleDirection_data();
    void needleDirection();
    void valueText_data();
    void valueText();
    void bandSpans_data();
    void bandSpans();
    void bandPixels_data();
    void bandPixels();
    void unknownTypePaintsNothing();
    void fixedSize();
    void faceDrawnOnce_data();
    void faceDrawnOnce();
    void repaintsOnlyWhatChanged_data();
    void repaintsOnlyWhatChanged();
    void scaleNumeralsRead_data();
    void scaleNumeralsRead();
    void saveScreenshot();
};

void TestMeter::needleDirection_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("value");
    QTest::addColumn<qreal>("angle");
    QTest::newRow("mech 90 at nine") << 0 << 90 << qreal(180);
    QTest::newRow("mech 0 at six") << 0 << 0 << qreal(270);
    QTest::newRow("mech 360 at six") << 0 << 360 << qreal(270);
    QTest::newRow("mech 180 at twelve") << 0 << 180 << qreal(90);
    QTest::newRow("elec 270 at three") << 1 << 270 << qreal(0);
    QTest::newRow("voltage 155 at 60") << 2 << 155 << qreal(60);
    QTest::newRow("voltage 0 at 215") << 2 << 0 << qreal(215);
    QTest::newRow("voltage 250 at -35") << 2 << 250 << qreal(-35);
}

void TestMeter::needleDirection()
{
    QFETCH(int, type);
    QFETCH(int, value);
    QFETCH(qreal, angle);
    Meter m(type, nullptr);
    m.setValue(value);
    const QImage img = render(m);
    // Between the inner disc (radius 50) and the needle tip (radius 90).
    QCOMPARE(classify(probe(img, 70, angle)), QStringLiteral("needle"));
    for (qreal off : {90.0, 180.0, 270.0})
        QVERIFY2(classify(probe(img, 70, angle + off)) != QLatin1String("needle"), qPrintable(QString::number(off)));
}

void TestMeter::valueText_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("mech") << 0 << 90 << "90";
    QTest::newRow("elec negative") << 1 << -12 << "-12";
    QTest::newRow("voltage doubles") << 2 << 155 << "310";
    QTest::newRow("voltage zero") << 2 << 0 << "0";
    // Doubling must not wrap in int.
    QTest::newRow("voltage at the top") << 2 << std::numeric_limits<int>::max() << "4294967294";
    QTest::newRow("voltage at the bottom") << 2 << std::numeric_limits<int>::min() << "-4294967296";
}

void TestMeter::valueText()
{
    QFETCH(int, type);
    QFETCH(int, value);
    QFETCH(QString, text);
    Meter m(type, nullptr);
    m.setValue(value);
    const QImage before = render(m);
    QCOMPARE(m.valueText(), text);
    // The text is painted: another value changes the pixels around it.
    const bool extreme = value == std::numeric_limits<int>::max() || value == std::numeric_limits<int>::min();
    m.setValue(extreme ? value / 2 : value + 1);
    const QImage after = render(m);
    QVERIFY(before.copy(75, 85, 150, 60) != after.copy(75, 85, 150, 60));
}

void TestMeter::bandSpans_data()
{
    QTest::addColumn<float>("t1");
    QTest::addColumn<float>("t2");
    QTest::addColumn<float>("t3");
    QTest::addColumn<QList<int>>("spans");
    QTest::newRow("defaults") << 150.f << 250.f << 350.f << QList<int>{75, 50, 50, 75};
    QTest::newRow("190/370/400") << 190.f << 370.f << 400.f << QList<int>{50, 15, 90, 95};
    QTest::newRow("truncated") << 191.f << 370.f << 401.f << QList<int>{49, 15, 89, 95};
    QTest::newRow("unsorted") << 300.f << 200.f << 400.f << QList<int>{50, 100, -50, 150};
    QTest::newRow("negative truncates toward zero") << 0.f << 1.f << 2.f << QList<int>{249, 0, 0, 0};
}

void TestMeter::bandSpans()
{
    QFETCH(float, t1);
    QFETCH(float, t2);
    QFETCH(float, t3);
    QFETCH(QList<int>, spans);
    const std::array<int, 4> s = Meter::bandSpans(t1, t2, t3);
    QCOMPARE((QList<int>{s[0], s[1], s[2], s[3]}), spans);
}

void TestMeter::bandPixels_data()
{
    QTest::addColumn<bool>("setLimits");
    QTest::addColumn<float>("t1");
    QTest::addColumn<float>("t2");
    QTest::addColumn<float>("t3");
    QTest::addColumn<QList<qreal>>("angles");
    QTest::addColumn<QStringList>("colours");
    // Two degrees inside each band end, on the visible outer part of the band ring.
    QTest::newRow("defaults") << false << 0.f << 0.f << 0.f
                              << QList<qreal>{-33, 38, 42, 88, 92, 138, 142, 213}
                              << QStringList{"red", "red", "orange", "orange", "green", "green", "yellow", "yellow"};
    QTest::newRow("190/370/400") << true << 190.f << 370.f << 400.f
                                 << QList<qreal>{-33, 13, 17, 28, 32, 118, 122, 213}
                                 << QStringList{"red", "red", "orange", "orange", "green", "green", "yellow", "yellow"};
    // Unsorted: green turns back over orange, then yellow covers it; nothing is sorted.
    QTest::newRow("unsorted") << true << 300.f << 200.f << 400.f << QList<qreal>{0, 40, 90, 200}
                              << QStringList{"red", "orange", "yellow", "yellow"};
}

void TestMeter::bandPixels()
{
    QFETCH(bool, setLimits);
    QFETCH(float, t1);
    QFETCH(float, t2);
    QFETCH(float, t3);
    QFETCH(QList<qreal>, angles);
    QFETCH(QStringList, colours);
    Meter m(2, nullptr);
    m.setValue(200); // needle out of the way, at 15 degrees, and shorter than the band radius
    if (setLimits)
        m.setThresholds(t1, t2, t3);
    const QImage img = render(m);
    for (int i = 0; i < angles.size(); ++i)
        QVERIFY2(bandAt(img, angles[i]) == colours[i],
                 qPrintable(QStringLiteral("angle %1: %2").arg(angles[i]).arg(bandAt(img, angles[i]))));
    // Outside the 250 degree arc no band is drawn.
    QCOMPARE(bandAt(img, 250), QStringLiteral("other"));
}

void TestMeter::unknownTypePaintsNothing()
{
    Meter m(3, nullptr);
    m.setValue(90);
    QImage img(300, 300, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    m.render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
    QCOMPARE(img.pixelColor(150, 150).alpha(), 0);
    QCOMPARE(img.pixelColor(150, 20).alpha(), 0);
}

void TestMeter::fixedSize()
{
    Meter m(0, nullptr);
    QCOMPARE(m.minimumSize(), QSize(300, 300));
    QCOMPARE(m.maximumSize(), QSize(300, 300));
}

void TestMeter::faceDrawnOnce_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("mechanical") << 0;
    QTest::newRow("electrical") << 1;
    QTest::newRow("voltage") << 2;
}

// The face is drawn once for any number of values; new limits or a new size draw it again.
void TestMeter::faceDrawnOnce()
{
    QFETCH(int, type);
    Meter m(type, nullptr);
    for (int v = 0; v < 60; ++v) {
        m.setValue(v * 7);
        render(m);
    }
    QCOMPARE(m.faceRenders(), 1);
    m.setThresholds(100, 200, 300);
    render(m);
    m.setThresholds(100, 200, 300);
    m.setValue(1);
    render(m);
    QCOMPARE(m.faceRenders(), 2);
    m.setFixedSize(240, 240);
    render(m);
    QCOMPARE(m.faceRenders(), 3);
}

void TestMeter::repaintsOnlyWhatChanged_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<int>>("values");
    QTest::newRow("mechanical, small steps") << 0 << QList<int>{10, 11, 13, 40};
    QTest::newRow("mechanical, across the dial") << 0 << QList<int>{180, 359, 0, 90};
    QTest::newRow("electrical") << 1 << QList<int>{300, 5, 120};
    QTest::newRow("voltage") << 2 << QList<int>{155, 30, 240};
}

// On screen: an unchanged value repaints nothing; a new one repaints only where the old and
// the new needle and the text lie, and what the screen shows then is the dial at the new
// value, with no trace of the old needle.
void TestMeter::repaintsOnlyWhatChanged()
{
    QFETCH(int, type);
    QFETCH(QList<int>, values);
    const QColor ground(40, 40, 40);
    QWidget window;
    window.resize(320, 320);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, ground);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto *m = new Meter(type, &window);
    m->move(10, 10);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    struct PaintLog : QObject
    {
        QList<QRegion> regions;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                regions << static_cast<QPaintEvent *>(e)->region();
            return false;
        }
    } log;
    QTRY_VERIFY(m->faceRenders() == 1);
    m->installEventFilter(&log);
    int shown = m->value();
    for (int value : qAsConst(values)) {
        // The same value again: no paint.
        m->setValue(shown);
        QCoreApplication::processEvents();
        QVERIFY(log.regions.isEmpty());

        const QRegion expected = m->changedRegion(shown, value);
        m->setValue(value);
        QTRY_VERIFY(!log.regions.isEmpty());
        QCoreApplication::processEvents();
        QRegion painted;
        for (const QRegion &r : qAsConst(log.regions))
            painted += r;
        log.regions.clear();
        QVERIFY2(expected.contains(painted.boundingRect()) || (painted - expected).isEmpty(),
                 qPrintable(QStringLiteral("%1 -> %2").arg(shown).arg(value)));
        QVERIFY(painted.boundingRect() != m->rect());
        shown = value;

        // What the screen shows is the whole dial at the new value.
        Meter fresh(type, nullptr);
        fresh.setPalette(palette); // a grab lays the dial on the palette's ground
        fresh.setValue(value);
        const QImage whole = fresh.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage onScreen = QGuiApplication::primaryScreen()
                                    ->grabWindow(window.winId(), 10, 10, m->width(), m->height())
                                    .toImage()
                                    .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(onScreen.size(), whole.size());
        // Blending onto the ground in one step or two may round differently; a needle left
        // behind or missing differs by far more.
        int differing = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x) {
                const QRgb a = onScreen.pixel(x, y), b = whole.pixel(x, y);
                if (qAbs(qRed(a) - qRed(b)) > 8 || qAbs(qGreen(a) - qGreen(b)) > 8 || qAbs(qBlue(a) - qBlue(b)) > 8)
                    ++differing;
            }
        QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels differ at %2").arg(differing).arg(value)));
    }
    QCOMPARE(m->faceRenders(), 1);
}

void TestMeter::scaleNumeralsRead_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("numerals");
    QTest::newRow("mechanical") << 0 << 18;
    QTest::newRow("electrical") << 1 << 18;
    QTest::newRow("voltage") << 2 << 11;
}

// Every numeral of the scale stands out from the face behind it by 4.5:1, as drawn.
void TestMeter::scaleNumeralsRead()
{
    QFETCH(int, type);
    QFETCH(int, numerals);
    Meter m(type, nullptr);
    m.setThresholds(190, 370, 400);
    const QImage img = render(m);
    int measured = 0;
    QStringList bad;
    for (int i = 0; i < m.scaleLabelCount(); ++i) {
        const QRect at = m.scaleLabelRect(i);
        if (at.isEmpty())
            continue;
        ++measured;
        const contrast::Measure seen = contrast::measureText(img, at);
        if (seen.ratio < 4.5)
            bad << QStringLiteral("%1: %2:1 (%3 on %4)")
                       .arg(i)
                       .arg(seen.ratio, 0, 'f', 2)
                       .arg(seen.text.name(), seen.background.name());
    }
    QCOMPARE(measured, numerals);
    QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QStringLiteral("; "))));
}

void TestMeter::saveScreenshot()
{
    const QByteArray path = qgetenv("ZK_METER_PNG");
    if (path.isEmpty())
        QSKIP("ZK_METER_PNG not set");
    QImage sheet(920, 320, QImage::Format_ARGB32);
    sheet.fill(QColor(40, 40, 40));
    QPainter p(&sheet);
    Meter mech(0, nullptr), elec(1, nullptr), volt(2, nullptr);
    mech.setValue(90);
    elec.setValue(300);
    volt.setValue(155);
    volt.setThresholds(190, 370, 400);
    p.drawPixmap(10, 10, mech.grab());
    p.drawPixmap(310, 10, elec.grab());
    p.drawPixmap(610, 10, volt.grab());
    p.end();
    QVERIFY(sheet.save(QString::fromLocal8Bit(path)));
}

QTEST_MAIN(TestMeter)
#include "tst_meter.moc"
