// The oscilloscope's scheme layout: axis types by domain, coordinates, value axes and graphs
// by coordinate mode, and the keys written into the channel records across devices.
#include "oscilloscope/model/LoscSetBuilder.h"

#include <QtTest>

namespace {

// "d:unit:group" per value channel, "d" per IO channel; keys ascend in list order per device.
QMap<int, S_OscDeviceSet> makeSets(const QStringList &values, const QStringList &ios)
{
    QMap<int, S_OscDeviceSet> sets;
    // One counter serves value and IO channels of all devices, so no key occurs twice in a test.
    quint32 key = 0x100;
    for (const QString &v : values) {
        // QStringList::value gives an empty string for a missing field, so a short entry gets no
        // unit and group 0 instead of failing.
        const QStringList f = v.split(':');
        S_OscValueChannel ch;
        ch.Unit = f.value(1);
        ch.Group = f.value(2).toInt();
        // The hue follows the key (0x100 gives 256, the next 257), so neighbouring channels differ
        // in colour and the colour checks can tell whose colour an axis took.
        ch.color = QColor::fromHsv(int(key % 360), 200, 200);
        ch.timeCoordKey = 9; // stale keys the layout must reset
        ch.freqGraphKey = 9;
        // The subscript creates the device on first mention, so a device exists only if some entry
        // names it.
        sets[f.value(0).toInt()].valueChannels.insert(key++, ch);
    }
    for (const QString &d : ios) {
        S_OscIOChannel ch;
        // Stale on purpose, like the value keys above: an IO channel left out of the layout must
        // come back as -1, not 9.
        ch.graphKey = 9;
        sets[d.toInt()].ioChannels.insert(key++, ch);
    }
    return sets;
}

QString triple(int a, int b, int c)
{
    // Reads as axis type, coordinate, graph. "0.1.0" is the first graph in the second coordinate
    // of the time axis type, and "-1.-1.-1" a channel that is not drawn.
    return QStringLiteral("%1.%2.%3").arg(a).arg(b).arg(c);
}

// Keys in layout order: value time triples, value frequency triples, IO triples.
QStringList timeKeys(const QMap<int, S_OscDeviceSet> &sets)
{
    QStringList out;
    // QMap iterates by ascending device number, so the expected lists run device by device
    // whatever order the entries were given in.
    for (const S_OscDeviceSet &s : sets)
        for (const S_OscValueChannel &c : s.valueChannels)
            out << triple(c.timeAxisTypeKey, c.timeCoordKey, c.timeGraphKey);
    return out;
}

QStringList freqKeys(const QMap<int, S_OscDeviceSet> &sets)
{
    QStringList out;
    for (const S_OscDeviceSet &s : sets)
        for (const S_OscValueChannel &c : s.valueChannels)
            out << triple(c.freqAxisTypeKey, c.freqCoordKey, c.freqGraphKey);
    return out;
}

QStringList ioKeys(const QMap<int, S_OscDeviceSet> &sets)
{
    QStringList out;
    for (const S_OscDeviceSet &s : sets)
        for (const S_OscIOChannel &c : s.ioChannels)
            out << triple(c.axisTypeKey, c.coordKey, c.graphKey);
    return out;
}

// Per axis type: "type:coord(graphs,axes)" for every coordinate.
QString shape(const LOscScheme &scheme)
{
    QStringList out;
    for (auto t = scheme.axisTypes.cbegin(); t != scheme.axisTypes.cend(); ++t) {
        QStringList coords;
        for (auto c = t->coordinates.cbegin(); c != t->coordinates.cend(); ++c)
            coords << QStringLiteral("%1(%2,%3)").arg(c.key()).arg(c->graphs.size()).arg(c->valueAxes.size());
        // An axis type without coordinates still prints its key, as in "1:", whereas a scheme with
        // no axis types gives an empty string. The rows depend on telling these two apart.
        out << QStringLiteral("%1:").arg(t.key()) + coords.join(' ');
    }
    return out.join(QStringLiteral(" | "));
}

} // namespace

// Each test builds channels with makeSets, runs LoscSetBuilder::layout once, then checks both of
// its results: the scheme it fills and the keys it writes back into the channel records. The table
// in layout_data covers structure and keys across domains and modes; the other tests look at
// units, labels, colours and ranges that the shape string leaves out.
class tst_OscScheme : public QObject
{
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void unitAxesInOrderOfFirstAppearance();
    void channelAxesAcrossDevices();
    void groupsLabelledAndColoured();
    void templatesAndOptions();
};

void tst_OscScheme::layout_data()
{
    // The domain column acts as two bits: 1 brings axis type 0 (time), 2 brings axis type 1
    // (frequency), 3 both and 0 neither.
    QTest::addColumn<int>("domain");
    QTest::addColumn<int>("coord");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QStringList>("ios");
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QStringList>("time");
    QTest::addColumn<QStringList>("freq");
    QTest::addColumn<QStringList>("io");

    const QStringList none;
    QTest::newRow("no device") << 3 << 0 << none << none << "0:" << none << none << none;
    // Both domains are asked for, yet without value channels there is no frequency axis type. The
    // IO channels share one coordinate and one value axis.
    QTest::newRow("only IO, both domains") << 3 << 0 << none << QStringList{"0", "0"} << "0:0(2,1)" << none << none
                                           << QStringList{"0.0.0", "0.0.1"};
    // IO channels are drawn against time only, so with the time domain off they get -1 keys, as do
    // the time keys of the value channel.
    QTest::newRow("frequency only hides IO")
        << 2 << 0 << QStringList{"0:A:1"} << QStringList{"0"} << "1:0(1,1)" << QStringList{"-1.-1.-1"}
        << QStringList{"1.0.0"} << QStringList{"-1.-1.-1"};
    // All value channels share coordinate 0 with one axis per distinct unit: three graphs, two
    // axes. IO goes into a coordinate of its own after it.
    QTest::newRow("mode 0 units U1 U2 U1")
        << 1 << 0 << QStringList{"0:U1:1", "0:U2:1", "0:U1:1"} << QStringList{"0"} << "0:0(3,2) 1(1,1)"
        << QStringList{"0.0.0", "0.0.1", "0.0.2"} << QStringList{"-1.-1.-1", "-1.-1.-1", "-1.-1.-1"}
        << QStringList{"0.1.0"};
    // One value axis per channel in the time domain, but a single shared axis in the frequency
    // domain. Graph keys run on from device 0 to device 1.
    QTest::newRow("mode 1 two devices") << 3 << 1 << QStringList{"0:A:1", "0:B:1", "1:A:1", "1:A:1"} << none
                                        << "0:0(4,4) | 1:0(4,1)" << QStringList{"0.0.0", "0.0.1", "0.0.2", "0.0.3"}
                                        << QStringList{"1.0.0", "1.0.1", "1.0.2", "1.0.3"} << none;
    // One coordinate per value channel. The IO channels of both devices share the next one, 3,
    // which the frequency side lacks.
    QTest::newRow("mode 2 tiled, both domains")
        << 3 << 2 << QStringList{"0:A:1", "0:B:1", "1:C:1"} << QStringList{"0", "1"}
        << "0:0(1,1) 1(1,1) 2(1,1) 3(2,1) | 1:0(1,1) 1(1,1) 2(1,1)" << QStringList{"0.0.0", "0.1.0", "0.2.0"}
        << QStringList{"1.0.0", "1.1.0", "1.2.0"} << QStringList{"0.3.0", "0.3.1"};
    // One coordinate per group, numbered by first appearance and not by group number: 5 becomes 0
    // and 2 becomes 1. Device 1 joins group 5 as its second graph, 0.0.1.
    QTest::newRow("mode 3 groups 5 2 5")
        << 3 << 3 << QStringList{"0:A:5", "0:A:2", "1:A:5"} << none << "0:0(2,1) 1(1,1) | 1:0(2,1) 1(1,1)"
        << QStringList{"0.0.0", "0.1.0", "0.0.1"} << QStringList{"1.0.0", "1.1.0", "1.0.1"} << none;
    // Here the unit decides and the group number is ignored: rpm in groups 1 and 2 shares
    // coordinate 0.
    QTest::newRow("mode 4 unit groups")
        << 3 << 4 << QStringList{"0:rpm:1", "0:%:1", "0:rpm:2"} << QStringList{"1"}
        << "0:0(2,1) 1(1,1) 2(1,1) | 1:0(2,1) 1(1,1)" << QStringList{"0.0.0", "0.1.0", "0.0.1"}
        << QStringList{"1.0.0", "1.1.0", "1.0.1"} << QStringList{"0.2.0"};
    // The value channel gets no keys, but its presence still brings the frequency axis type, left
    // empty as "1:". IO then starts at coordinate 0.
    QTest::newRow("mode 7 only IO") << 3 << 7 << QStringList{"0:A:1"} << QStringList{"0"} << "0:0(1,1) | 1:"
                                    << QStringList{"-1.-1.-1"} << QStringList{"-1.-1.-1"} << QStringList{"0.0.0"};
    QTest::newRow("domain 0 nothing") << 0 << 0 << QStringList{"0:A:1"} << QStringList{"0"} << ""
                                      << QStringList{"-1.-1.-1"} << QStringList{"-1.-1.-1"}
                                      << QStringList{"-1.-1.-1"};
}

void tst_OscScheme::layout()
{
    QFETCH(int, domain);
    QFETCH(int, coord);
    QFETCH(QStringList, values);
    QFETCH(QStringList, ios);
    S_OscSetting s;
    s.domainMode = domain;
    s.coordMode = coord;
    QMap<int, S_OscDeviceSet> sets = makeSets(values, ios);
    LOscScheme scheme;
    // Changes sets as well as scheme: the channel keys are written in place, so the key checks
    // below must come after this call.
    LoscSetBuilder::layout(s, true, sets, scheme);
    // QTEST compares with the column of that name in the current row, so the names must match
    // those in layout_data.
    QTEST(shape(scheme), "shape");
    QTEST(timeKeys(sets), "time");
    QTEST(freqKeys(sets), "freq");
    QTEST(ioKeys(sets), "io");
}

void tst_OscScheme::unitAxesInOrderOfFirstAppearance()
{
    S_OscSetting s;
    QMap<int, S_OscDeviceSet> sets = makeSets({"0:U1:1", "0:U2:1", "0:U1:1"}, {});
    LOscScheme scheme;
    LoscSetBuilder::layout(s, true, sets, scheme);
    // Axis type 0 is time and coordinate 0 the first in it. Looking up with value() yields an
    // empty scheme when either is absent, so the test fails on a check.
    const LCoordinateScheme c = scheme.axisTypes.value(0).coordinates.value(0);
    // The stretch matches the number of graphs, here 3, not the number of axes, 2;
    // groupsLabelledAndColoured sees 2 for its group of two.
    QCOMPARE(c.stretch, 3);
    // Checked before the at() calls, which need the index to exist; a failed QCOMPARE leaves the
    // test here.
    QCOMPARE(c.valueAxes.size(), 2);
    QCOMPARE(c.valueAxes.at(0).unit, QStringLiteral("U1"));
    QCOMPARE(c.valueAxes.at(1).unit, QStringLiteral("U2"));
    QCOMPARE(c.valueAxes.at(0).label, QString());
    QCOMPARE(c.graphs.value(0).valueAxisIndex, 0);
    QCOMPARE(c.graphs.value(1).valueAxisIndex, 1);
    // The third channel has unit U1 again and goes back to axis 0 instead of opening a third axis.
    QCOMPARE(c.graphs.value(2).valueAxisIndex, 0);
}

void tst_OscScheme::channelAxesAcrossDevices()
{
    S_OscSetting s;
    s.coordMode = 1;
    QMap<int, S_OscDeviceSet> sets = makeSets({"0:A:1", "0:B:1", "1:C:1", "1:D:1"}, {});
    LOscScheme scheme;
    LoscSetBuilder::layout(s, true, sets, scheme);
    const LCoordinateScheme c = scheme.axisTypes.value(0).coordinates.value(0);
    QCOMPARE(c.valueAxes.size(), 4);
    // The first channel of device 1 must get axis 2. Counting afresh for each device would give 0
    // and tie it to the axis of channel A.
    QCOMPARE(c.graphs.value(2).valueAxisIndex, 2);
    QCOMPARE(c.graphs.value(3).valueAxisIndex, 3);
    QCOMPARE(c.valueAxes.at(2).unit, QStringLiteral("C"));
    // In this mode an axis takes the colour of its own channel, here the first one of device 1.
    QCOMPARE(c.valueAxes.at(2).color, sets.value(1).valueChannels.first().color);
}

void tst_OscScheme::groupsLabelledAndColoured()
{
    S_OscSetting s;
    s.coordMode = 3;
    s.domainMode = 3;
    QMap<int, S_OscDeviceSet> sets = makeSets({"0:A:5", "0:A:2", "1:A:5"}, {"0"});
    LOscScheme scheme;
    LoscSetBuilder::layout(s, true, sets, scheme);
    const LAxisTypeScheme t = scheme.axisTypes.value(0);
    QCOMPARE(t.coordinates.value(0).valueAxes.at(0).label, QStringLiteral("Group 5"));
    QCOMPARE(t.coordinates.value(1).valueAxes.at(0).label, QStringLiteral("Group 2"));
    // Group 5 has channels on both devices; its axis takes the colour of the one met first, on
    // device 0.
    QCOMPARE(t.coordinates.value(0).valueAxes.at(0).color, sets.value(0).valueChannels.first().color);
    QCOMPARE(t.coordinates.value(0).stretch, 2);
    // Groups 5 and 2 occupy coordinates 0 and 1, so IO comes next, at 2.
    QCOMPARE(t.coordinates.value(2).ioCoordinate, true);
    // The frequency side numbers and labels its groups in the same order as the time side.
    QCOMPARE(scheme.axisTypes.value(1).coordinates.value(1).valueAxes.at(0).label, QStringLiteral("Group 2"));
}

void tst_OscScheme::templatesAndOptions()
{
    S_OscSetting s;
    s.domainMode = 3;
    s.zoomScopeX = 60;
    s.zoomScopeY = 50;
    s.legendVisible = false;
    s.tipMode = 1;
    QMap<int, S_OscDeviceSet> sets = makeSets({"0:A:1"}, {"0"});
    LOscScheme scheme;
    LoscSetBuilder::layout(s, false, sets, scheme);
    QCOMPARE(scheme.openGl, false);
    // The zoom settings are percentages and the scheme holds fractions: 60 becomes 0.6 and 50
    // becomes 0.5.
    QCOMPARE(scheme.keyFillRatio, 0.6);
    QCOMPARE(scheme.valueFillRatio, 0.5);
    QCOMPARE(scheme.legendVisible, false);
    QCOMPARE(scheme.useFloatWindow, false);
    // The single value channel has coordinate 0, which puts the IO template at 1.
    const LCoordinateScheme io = scheme.axisTypes.value(0).coordinates.value(1);
    QCOMPARE(io.valueAxes.at(0).type, 2);
    QCOMPARE(io.valueAxes.at(0).range, QCPRange(-0.5, 8.5));
    QCOMPARE(io.graphs.value(0).lineStyle, 2);
    QCOMPARE(io.graphs.value(0).isIO, true);
    const LCoordinateScheme value = scheme.axisTypes.value(0).coordinates.value(0);
    QCOMPARE(value.keyAxis.range, QCPRange(0, 5));
    QCOMPARE(value.keyAxis.tickLabelSide, 0);
    QCOMPARE(value.valueAxes.at(0).penWidth, 2);
    QCOMPARE(value.valueAxes.at(0).range, QCPRange(-3000, 3000));
    // The same value channel on the frequency side, where its value axis starts at 0 to 1 instead
    // of the symmetric -3000 to 3000 used for time.
    const LCoordinateScheme freq = scheme.axisTypes.value(1).coordinates.value(0);
    QCOMPARE(freq.keyAxis.range, QCPRange(0, 1000));
    QCOMPARE(freq.valueAxes.at(0).range, QCPRange(0, 1));
    QCOMPARE(scheme.axisTypes.value(1).keyCaption, QStringLiteral("Frequence"));
    QCOMPARE(scheme.axisTypes.value(0).slopeUnit, QStringLiteral("1/s"));
}

// Starts a QCoreApplication without a GUI; the layout yields plain data and creates no widgets, so
// no display is needed.
QTEST_GUILESS_MAIN(tst_OscScheme)
#include "tst_oscscheme.moc"
