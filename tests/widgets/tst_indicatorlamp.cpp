/*
 * Checks a round and a square indicator lamp against shared expectations: default properties,
 * colour presets, repaints, alarm blinking, drawing and dragging. Most tests take the kind from a
 * data row, and makeLamp turns it into a lamp behind the common IndicatorLamp interface. Painting
 * is judged by counting paint events or by grabbing the widget into an image, and mouse input is
 * sent straight to the widget. A fresh lamp is built for every row, so rows share no state. The
 * timer and centring tests use LightButton directly.
 */
#include "widgets/LightButton.h"
#include "widgets/SquareLightButton.h"
#include "tests/support/DueProbe.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Any kind other than "round" yields the square lamp, so a misspelt row would test that one
// without failing here. The caller owns the result even when a parent is given, and has to destroy
// it before that parent, which would otherwise delete it as its child.
std::unique_ptr<IndicatorLamp> makeLamp(const QString &kind, QWidget *parent = nullptr)
{
    if (kind == QLatin1String("round"))
        return std::make_unique<LightButton>(parent);
    return std::make_unique<SquareLightButton>(parent);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // Returning false lets the paint event go on to the widget; true would swallow it and
        // leave the lamp undrawn.
        return false;
    }
};

// Delivers the event synchronously, so the lamp has handled it on return. The global position is
// computed from the widget's place at the time of the call and so stays right after a drag has
// moved the lamp.
void sendMouse(QWidget *widget, QEvent::Type type, QPoint pos, Qt::MouseButton button)
{
    // Moves report the left button as held, even those sent after a release, so a lamp that judged
    // by this state alone would go on dragging.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

// Qt Test finds a test's rows in the slot of the same name plus _data and runs the test once per
// row, so the two have to be renamed together.
class TestIndicatorLamp : public QObject
{
    Q_OBJECT

private slots:
    void defaults_data();
    void defaults();
    void presets_data();
    void presets();
    void repaintsOnlyWhenFaceChanges_data();
    void repaintsOnlyWhenFaceChanges();
    void alarmAlternatesAndStopKeepsPhase_data();
    void alarmAlternatesAndStopKeepsPhase();
    void alarmTimerRunsOnceAt500ms();
    void roundLampIsCentredInWideWidget();
    void rectModeTextUsesSideMinus20_data();
    void rectModeTextUsesSideMinus20();
    void dragFollowsPointerOnlyWhenMovable_data();
    void dragFollowsPointerOnlyWhenMovable();
};

void TestIndicatorLamp::defaults_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("round") << "round";
    QTest::newRow("square") << "square";
}

void TestIndicatorLamp::defaults()
{
    QFETCH(QString, kind);
    auto lamp = makeLamp(kind);
    // These are read through the meta-object by name: a missing or renamed property yields an
    // invalid QVariant and fails the comparison.
    const QVector<QPair<const char *, QVariant>> expected = {
        {"text", QString()},
        {"textColor", QColor("#ffffff")},
        {"alarmColor", QColor("#ff6b6b")},
        {"normalColor", QColor("#0a0a0a")},
        {"borderOutColorStart", QColor("#ffffff")},
        {"borderOutColorEnd", QColor("#a6a6a6")},
        {"borderInColorStart", QColor("#a6a6a6")},
        {"borderInColorEnd", QColor("#ffffff")},
        {"bgColor", QColor("#64b8ff")},
        {"canMove", false},
        {"showRect", false},
        {"showOverlay", true},
        {"overlayColor", QColor("#ffffff")},
    };
    for (const auto &entry : expected)
        QCOMPARE(lamp->property(entry.first), entry.second);
    QCOMPARE(lamp->sizeHint(), QSize(100, 100));
    QCOMPARE(lamp->minimumSizeHint(), QSize(10, 10));
}

void TestIndicatorLamp::presets_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("face");
    const struct
    {
        const char *slot, *text, *face;
    } table[] = {
        {"setGreen", "#ffffff", "#00a600"},     {"setRed", "#ffffff", "#ff0000"},
        {"setYellow", "#193207", "#eeee00"},    {"setBlack", "#ffffff", "#0a0a0a"},
        {"setGray", "#ffffff", "#818181"},      {"setBlue", "#ffffff", "#0000a6"},
        {"setLightBlue", "#ffffff", "#64b8ff"}, {"setLightRed", "#ffffff", "#ff6b6b"},
        {"setLightGreen", "#ffffff", "#18bd9b"},
    };
    // Nine presets for two shapes give 18 rows, named like "round setGreen".
    for (const char *kind : {"round", "square"}) {
        for (const auto &row : table)
            QTest::addRow("%s %s", kind, row.slot) << kind << row.slot << QColor(row.text) << QColor(row.face);
    }
}

void TestIndicatorLamp::presets()
{
    QFETCH(QString, kind);
    QFETCH(QString, slot);
    QFETCH(QColor, text);
    QFETCH(QColor, face);
    auto lamp = makeLamp(kind);
    // Magenta occurs in no preset. Without it setLightBlue could pass by doing nothing, as its
    // colours #ffffff and #64b8ff are also the defaults.
    lamp->setTextColor(Qt::magenta);
    lamp->setBgColor(Qt::magenta);
    QVERIFY(QMetaObject::invokeMethod(lamp.get(), slot.toLatin1().constData()));
    QCOMPARE(lamp->textColor(), text);
    QCOMPARE(lamp->bgColor(), face);
}

void TestIndicatorLamp::repaintsOnlyWhenFaceChanges_data()
{
    defaults_data();
}

void TestIndicatorLamp::repaintsOnlyWhenFaceChanges()
{
    QFETCH(QString, kind);
    auto lamp = makeLamp(kind);
    lamp->resize(40, 40);
    lamp->show();
    QVERIFY(QTest::qWaitForWindowExposed(lamp.get()));
    // Created after the window is exposed, so paints handled before that do not count.
    PaintCounter paints(lamp.get());

    lamp->setGreen();
    QTRY_COMPARE(paints.count, 1);

    // Same face, different text colour: nothing to repaint yet.
    lamp->setBgColor(QColor("#eeee00"));
    QTRY_COMPARE(paints.count, 2);
    lamp->setYellow();
    QCoreApplication::processEvents();
    // A paint that must not happen needs time to show up; QTRY_COMPARE would succeed at once, as
    // the count is already 2.
    QTest::qWait(50);
    QCOMPARE(paints.count, 2);
    QCOMPARE(lamp->textColor(), QColor("#193207"));

    // Writing a property with its current value does not repaint either.
    lamp->setText(QString());
    lamp->setShowOverlay(true);
    lamp->setBorderOutColorEnd(QColor("#a6a6a6"));
    QCoreApplication::processEvents();
    QTest::qWait(50);
    QCOMPARE(paints.count, 2);

    lamp->setText(QStringLiteral("A"));
    QTRY_COMPARE(paints.count, 3);
}

void TestIndicatorLamp::alarmAlternatesAndStopKeepsPhase_data()
{
    defaults_data();
}

void TestIndicatorLamp::alarmAlternatesAndStopKeepsPhase()
{
    QFETCH(QString, kind);
    auto lamp = makeLamp(kind);
    lamp->setAlarmColor(Qt::red);
    lamp->setNormalColor(Qt::darkGray);
    // Yellow brings the dark text #193207, so white text after alarm() shows that the alarm sets
    // the text colour as well.
    lamp->setYellow();

    lamp->alarm();
    QCOMPARE(lamp->bgColor(), QColor(Qt::red));
    QCOMPARE(lamp->textColor(), QColor("#ffffff"));
    lamp->alarm();
    QCOMPARE(lamp->bgColor(), QColor(Qt::darkGray));

    // Stopping an idle lamp is harmless and does not reset the phase.
    lamp->stopAlarm();
    lamp->setGreen();
    lamp->alarm();
    QCOMPARE(lamp->bgColor(), QColor(Qt::red));
}

void TestIndicatorLamp::alarmTimerRunsOnceAt500ms()
{
    LightButton lamp;
    // The timer is reached as a child object of the lamp, so the lamp must be its parent and have
    // no other QTimer below it.
    const auto timers = lamp.findChildren<QTimer *>();
    QCOMPARE(timers.size(), 1);
    QTimer *timer = timers.first();
    QCOMPARE(timer->interval(), 500);
    QVERIFY(!timer->isActive());

    // Before phase k a probe due well inside k intervals from the start has fired: no phase
    // comes sooner. Counted from the start, not from the last phase: a late phase is followed
    // by one that keeps the timer's cadence, sooner than an interval after it.
    std::vector<std::unique_ptr<DueProbe>> probes;
    // The probes are due after 400, 900, 1400 and so on up to 2900 ms. The 100 ms margin tolerates
    // a timer that fires slightly early.
    for (int k = 1; k <= 6; ++k)
        probes.push_back(std::make_unique<DueProbe>(k * 500 - 100));
    QVector<bool> probed;
    QVector<QColor> faces;
    // Qt runs slots in the order they were connected, so this one records the new face only if the
    // lamp connected its own slot earlier. A seventh phase would find no probe and be recorded as
    // false.
    connect(timer, &QTimer::timeout, this, [&] {
        const size_t phase = size_t(faces.size());
        probed.append(phase < probes.size() && probes[phase]->fired());
        faces.append(lamp.bgColor());
    });

    lamp.startAlarm();
    lamp.startAlarm();
    QCOMPARE(lamp.findChildren<QTimer *>().size(), 1);
    QVERIFY(timer->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(faces.size() >= 3, 10000);
    lamp.stopAlarm();
    QVERIFY(!timer->isActive());

    // Phases alternate and never come sooner than the interval.
    QCOMPARE(faces.at(0), lamp.alarmColor());
    QCOMPARE(faces.at(1), lamp.normalColor());
    QCOMPARE(faces.at(2), lamp.alarmColor());
    QCOMPARE(probed, QVector<bool>(probed.size(), true));

    // The face keeps the last phase shown.
    const QColor last = faces.last();
    // 600 ms outlasts one 500 ms interval, so a timer still running would have switched the face.
    QTest::qWait(600);
    QCOMPARE(lamp.bgColor(), last);
}

void TestIndicatorLamp::roundLampIsCentredInWideWidget()
{
    LightButton lamp;
    // The centre pixel is compared exactly with #00a600, so nothing may be painted over the face.
    lamp.setShowOverlay(false);
    lamp.setGreen();
    lamp.resize(60, 40);
    const QImage image = lamp.grab().toImage();
    const QColor background = lamp.palette().color(QPalette::Window);

    // A 40 px lamp centred horizontally: x 10..50, touching top and bottom.
    QCOMPARE(image.pixelColor(30, 20), QColor("#00a600"));
    // The sampled columns keep at least 2 px away from the edges at 10 and 50, where antialiasing
    // mixes lamp and background.
    for (int x : {0, 5, 8, 52, 55, 59})
        QCOMPARE(image.pixelColor(x, 20), background);
    for (int x : {12, 14, 46, 48})
        QVERIFY2(image.pixelColor(x, 20) != background, qPrintable(QString::number(x)));
    QVERIFY(image.pixelColor(30, 1) != background);
    QVERIFY(image.pixelColor(30, 38) != background);
    // This point lies inside the 40 px square but outside the circle: it is 18 px from the centre
    // (30, 20) in both directions, about 25.5 px in all, beyond the radius of 20.
    QCOMPARE(image.pixelColor(12, 2), background);
}

void TestIndicatorLamp::rectModeTextUsesSideMinus20_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("radius");
    QTest::newRow("round") << "round" << 5;
    QTest::newRow("square") << "square" << 5;
}

// The font size follows the shorter side: 40 - 20 = 20 px. The grab is compared pixel by pixel
// with an image painted here, so shape, antialiasing, font and text position must all agree. The
// reference has neither border nor overlay, although showOverlay is still true by default, so rect
// mode must draw neither.
void TestIndicatorLamp::rectModeTextUsesSideMinus20()
{
    QFETCH(QString, kind);
    QFETCH(int, radius);
    auto lamp = makeLamp(kind);
    lamp->setShowRect(true);
    lamp->setRed();
    lamp->resize(60, 40);

    const auto reference = [&](int pixelSize) {
        QImage image(lamp->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(lamp->palette().color(QPalette::Window));
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor("#ff0000"));
        painter.drawRoundedRect(QRect(0, 0, 60, 40), radius, radius);
        QFont font = lamp->font();
        font.setPixelSize(pixelSize);
        painter.setFont(font);
        painter.setPen(QColor("#ffffff"));
        painter.drawText(QRect(0, 0, 60, 40), Qt::AlignCenter, QStringLiteral("Hi"));
        return image;
    };

    lamp->setText(QStringLiteral("Hi"));
    // Images of different formats do not compare equal, hence the conversion to the reference's
    // format.
    const QImage drawn = lamp->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(drawn, reference(20));
    // Shows that the comparison does notice another font size.
    QVERIFY(drawn != reference(26));
}

void TestIndicatorLamp::dragFollowsPointerOnlyWhenMovable_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("canMove");
    QTest::addColumn<QPoint>("expectedPos");
    QTest::newRow("round fixed") << "round" << false << QPoint(50, 50);
    QTest::newRow("round movable") << "round" << true << QPoint(70, 35);
    QTest::newRow("square fixed") << "square" << false << QPoint(50, 50);
    QTest::newRow("square movable") << "square" << true << QPoint(70, 35);
}

// The lamp starts at (50, 50) and is pressed at (10, 10). The move to (30, -5) is a shift of (20,
// -15), which puts a movable lamp at (70, 35); a fixed one stays put.
void TestIndicatorLamp::dragFollowsPointerOnlyWhenMovable()
{
    QFETCH(QString, kind);
    QFETCH(bool, canMove);
    QFETCH(QPoint, expectedPos);
    QWidget host;
    host.resize(300, 300);
    auto lamp = makeLamp(kind, &host);
    lamp->setGeometry(50, 50, 40, 40);
    lamp->setCanMove(canMove);

    sendMouse(lamp.get(), QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton);
    sendMouse(lamp.get(), QEvent::MouseMove, QPoint(30, -5), Qt::NoButton);
    QCOMPARE(lamp->pos(), expectedPos);

    // After the release, moves no longer drag.
    sendMouse(lamp.get(), QEvent::MouseButtonRelease, QPoint(10, 10), Qt::LeftButton);
    sendMouse(lamp.get(), QEvent::MouseMove, QPoint(35, 35), Qt::NoButton);
    QCOMPARE(lamp->pos(), expectedPos);

    // A press with another button starts no drag.
    sendMouse(lamp.get(), QEvent::MouseButtonPress, QPoint(10, 10), Qt::RightButton);
    sendMouse(lamp.get(), QEvent::MouseMove, QPoint(20, 20), Qt::NoButton);
    QCOMPARE(lamp->pos(), expectedPos);
}

// Supplies the application object that widgets need. The moc include below is required because a
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestIndicatorLamp)
#include "tst_indicatorlamp.moc"
