/*
 * Turns the oscilloscope's setting and chosen channels into a plot scheme of axis types,
 * coordinates, value axes and graphs. A rebuild copies setting and device sets from the model,
 * lays them out, hands the scheme to the plot and then gives the sets, now carrying graph keys,
 * back to the model. Layout first resets the keys, then places time graphs under axis type 0 and
 * frequency graphs under axis type 1. The keys written into a channel must equal the map positions
 * at which its graph was inserted, because they are what ties the channel to its curve.
 */
#include "oscilloscope/model/LoscSetBuilder.h"

#include "oscilloscope/model/OscilloscopeModel.h"
#include "plot/LOscilloscope.h"

#include <QDebug>

namespace {

// The free functions here are outside the class, so this forwards to its tr() and keeps their
// texts in the LoscSetBuilder translation context.
QString tr(const char *text)
{
    return LoscSetBuilder::tr(text);
}

// Captions and units: key, value, reciprocal, slope.
LAxisTypeScheme axisType(const QString &name, const QStringList &texts)
{
    LAxisTypeScheme t;
    t.name = name;
    t.factor = 1;
    // value() yields an empty string for an entry the list lacks, so a short list leaves captions
    // blank instead of reading out of range.
    t.keyCaption = texts.value(0);
    t.keyUnit = texts.value(1);
    t.valueCaption = texts.value(2);
    t.valueUnit = texts.value(3);
    t.reciprocalCaption = texts.value(4);
    t.reciprocalUnit = texts.value(5);
    t.slopeCaption = texts.value(6);
    t.slopeUnit = texts.value(7);
    return t;
}

LAxisTypeScheme timeAxisType()
{
    return axisType(tr("时域"), {QStringLiteral("Time"), QStringLiteral("s"), QStringLiteral("Value"), QStringLiteral("1"),
                               QStringLiteral("Freq"), QStringLiteral("Hz"), QStringLiteral("Slop"), QStringLiteral("1/s")});
}

LAxisTypeScheme freqAxisType()
{
    return axisType(tr("频域"), {QStringLiteral("Frequence"), QStringLiteral("Hz"), QStringLiteral("Gain"),
                               QStringLiteral("1"), QStringLiteral("1/Δx"), QStringLiteral("?"), QStringLiteral("?"),
                               QStringLiteral("?")});
}

LAxisScheme axis(int type, const QString &label, const QString &unit, int penWidth, int labelSide, double lower,
                 double upper)
{
    LAxisScheme a;
    a.type = type;
    a.label = label;
    a.unit = unit;
    a.color = QColor(QStringLiteral("black"));
    a.penWidth = penWidth;
    a.tickLabelSide = labelSide;
    a.scaleType = 0;
    a.rangeReversed = false;
    a.range = QCPRange(lower, upper);
    return a;
}

LAxisScheme timeKeyAxis() { return axis(8, tr("时间轴"), QStringLiteral("ms"), 1, 0, 0, 5); }
LAxisScheme valueAxis() { return axis(1, tr("Value"), QStringLiteral("1"), 2, 1, -3000, 3000); }
LAxisScheme ioAxis() { return axis(2, tr("IO"), QStringLiteral("1"), 1, 1, -0.5, 8.5); }
LAxisScheme freqKeyAxis() { return axis(8, tr("频率轴"), QStringLiteral("Hz"), 1, 1, 0, 1000); }
LAxisScheme gainAxis() { return axis(1, tr("Gain"), QStringLiteral("1"), 1, 1, 0, 1); }

// Starts with exactly one value axis. Callers that need several, or a differently labelled one,
// clear or replace valueAxes before adding graphs.
LCoordinateScheme coordinate(const QString &name, bool io, const LAxisScheme &key, const LAxisScheme &value,
                             int stretch)
{
    LCoordinateScheme c;
    c.name = name;
    c.stretch = stretch;
    c.autoScale = true;
    c.ioCoordinate = io;
    c.keyAxis = key;
    c.valueAxes = {value};
    return c;
}

LCoordinateScheme valueCoordinate(int stretch) { return coordinate(tr("值坐标系"), false, timeKeyAxis(), valueAxis(), stretch); }
LCoordinateScheme ioCoordinate() { return coordinate(tr("IO坐标系"), true, timeKeyAxis(), ioAxis(), 1); }
LCoordinateScheme freqCoordinate() { return coordinate(tr("频域坐标系"), false, freqKeyAxis(), gainAxis(), 1); }

// The index counts into valueAxes of the coordinate that receives the graph, so the axis has to
// stand at that place in the list.
LGraphScheme graph(int valueAxisIndex, bool io)
{
    LGraphScheme g;
    g.name = QStringLiteral("Graph");
    g.penWidth = 1;
    g.valueAxisIndex = valueAxisIndex;
    g.color = QColor(QStringLiteral("red"));
    g.lineStyle = io ? 2 : 1;
    g.isIO = io;
    return g;
}

// Every value channel in layout order: devices ascending, keys ascending.
template <class F>
void forEachValue(QMap<int, S_OscDeviceSet> &sets, F f)
{
    // The non-const begin() detaches a shared map, so keys written by f stay in the caller's copy
    // and do not reach the map it was copied from.
    for (auto d = sets.begin(); d != sets.end(); ++d)
        for (auto c = d->valueChannels.begin(); c != d->valueChannels.end(); ++c)
            f(c.value());
}

// Same order as for value channels. IO graph numbers are handed out by counting along this walk,
// so they depend on it.
template <class F>
void forEachIo(QMap<int, S_OscDeviceSet> &sets, F f)
{
    for (auto d = sets.begin(); d != sets.end(); ++d)
        for (auto c = d->ioChannels.begin(); c != d->ioChannels.end(); ++c)
            f(c.value());
}

// A key of -1 means that no graph shows the channel. Graph and data references go together with
// the keys, since they belong to the earlier layout and would not match newly assigned positions.
void resetKeys(QMap<int, S_OscDeviceSet> &sets)
{
    forEachValue(sets, [](S_OscValueChannel &ch) {
        ch.timeAxisTypeKey = ch.timeCoordKey = ch.timeGraphKey = -1;
        ch.freqAxisTypeKey = ch.freqCoordKey = ch.freqGraphKey = -1;
        ch.timeGraph.clear();
        ch.freqGraph.clear();
        ch.timeData.reset();
        ch.freqData.reset();
        ch.timeCoordinate.clear();
    });
    forEachIo(sets, [](S_OscIOChannel &ch) {
        ch.axisTypeKey = ch.coordKey = ch.graphKey = -1;
        ch.graph.clear();
        ch.data.reset();
    });
}

// Coordinates of one value each per distinct label (group or unit), in order of first
// appearance; the channel's graph goes into its label's coordinate.
template <class Label, class Place, class MakeCoord>
void groupBy(QMap<int, S_OscDeviceSet> &sets, LAxisTypeScheme &type, Label label, MakeCoord make, Place place)
{
    QStringList labels;
    forEachValue(sets, [&](S_OscValueChannel &ch) {
        const QString l = label(ch);
        // The position of a label in the list doubles as its coordinate key. For channels with
        // units V, A, V the coordinate keys are 0, 1, 0 and the graph keys 0, 0, 1.
        int c = labels.indexOf(l);
        if (c < 0) {
            c = labels.size();
            labels.append(l);
            // Only the first channel with a label gets to shape the coordinate, so a colour taken
            // from the channel is that of the group's first member.
            type.coordinates.insert(c, make(ch));
        }
        LCoordinateScheme &coord = type.coordinates[c];
        // The size is read before the insert, which numbers the graphs of each coordinate from 0
        // without gaps.
        const int g = coord.graphs.size();
        coord.graphs.insert(g, graph(0, false));
        place(ch, c, g);
    });
}

// Mode 0 puts all value channels in one coordinate with an axis per unit, mode 1 in one coordinate
// with an axis per channel. Mode 2 gives each channel its own coordinate, mode 3 each group and
// mode 4 each unit. Any other mode places no value channels, while IO channels are still laid out.
void layoutTime(const S_OscSetting &s, QMap<int, S_OscDeviceSet> &sets, LAxisTypeScheme &type)
{
    int valueCount = 0;
    forEachValue(sets, [&](S_OscValueChannel &) { ++valueCount; });
    auto placeTime = [](S_OscValueChannel &ch, int c, int g) {
        ch.timeAxisTypeKey = 0;
        ch.timeCoordKey = c;
        ch.timeGraphKey = g;
    };

    switch (s.coordMode) {
    case 0:
    case 1:
        // Without value channels no empty coordinate is made, and the IO coordinate then takes key
        // 0.
        if (valueCount > 0) {
            LCoordinateScheme coord = valueCoordinate(3);
            // The default axis has to go, because the indices below count from the first axis
            // appended here.
            coord.valueAxes.clear();
            QStringList units;
            int g = 0;
            forEachValue(sets, [&](S_OscValueChannel &ch) {
                int axisIndex = 0;
                if (s.coordMode == 0) {
                    // units and valueAxes grow together in this mode, so a unit's position is also
                    // its axis index. Units V, A, V give axis indices 0, 1, 0 for graphs 0, 1, 2.
                    axisIndex = units.indexOf(ch.Unit);
                    if (axisIndex < 0) {
                        axisIndex = units.size();
                        units.append(ch.Unit);
                        LAxisScheme a = valueAxis();
                        a.label.clear();
                        a.unit = ch.Unit;
                        coord.valueAxes.append(a);
                    }
                } else {
                    LAxisScheme a = valueAxis();
                    a.color = ch.color;
                    a.label = ch.Names.getName();
                    a.unit = ch.Unit;
                    // Taken before the append, so it is the index of the axis about to be added.
                    axisIndex = coord.valueAxes.size();
                    coord.valueAxes.append(a);
                }
                coord.graphs.insert(g, graph(axisIndex, false));
                placeTime(ch, 0, g);
                ++g;
            });
            // The map stores a copy, so the coordinate goes in only after all its axes and graphs
            // are complete.
            type.coordinates.insert(0, coord);
        }
        break;
    case 2: {
        int c = 0;
        forEachValue(sets, [&](S_OscValueChannel &ch) {
            LCoordinateScheme coord = valueCoordinate(2);
            LAxisScheme a = valueAxis();
            a.color = ch.color;
            a.label = ch.Names.getName();
            a.unit = ch.Unit;
            coord.valueAxes = {a};
            coord.graphs.insert(0, graph(0, false));
            type.coordinates.insert(c, coord);
            placeTime(ch, c, 0);
            ++c;
        });
        break;
    }
    case 3:
        groupBy(
            sets, type, [](const S_OscValueChannel &ch) { return QString::number(ch.Group); },
            [](const S_OscValueChannel &ch) {
                LCoordinateScheme coord = valueCoordinate(2);
                LAxisScheme a = valueAxis();
                a.color = ch.color;
                a.label = QStringLiteral("Group ") + QString::number(ch.Group);
                // Channels of one group may differ in unit, so the shared axis names none.
                a.unit.clear();
                coord.valueAxes = {a};
                return coord;
            },
            placeTime);
        break;
    case 4:
        groupBy(
            sets, type, [](const S_OscValueChannel &ch) { return ch.Unit; },
            [](const S_OscValueChannel &ch) {
                LCoordinateScheme coord = valueCoordinate(2);
                LAxisScheme a = valueAxis();
                a.label.clear();
                a.unit = ch.Unit;
                coord.valueAxes = {a};
                return coord;
            },
            placeTime);
        break;
    default:
        break;
    }

    int ioCount = 0;
    forEachIo(sets, [&](S_OscIOChannel &) { ++ioCount; });
    if (ioCount == 0)
        return;
    // The IO coordinate follows the last value coordinate: with keys 0 to 2 in use it gets 3. The
    // empty case is handled apart because lastKey() needs a non-empty map.
    const int c = type.coordinates.isEmpty() ? 0 : type.coordinates.lastKey() + 1;
    LCoordinateScheme coord = ioCoordinate();
    int g = 0;
    forEachIo(sets, [&](S_OscIOChannel &ch) {
        coord.graphs.insert(g, graph(0, true));
        ch.axisTypeKey = 0;
        ch.coordKey = c;
        ch.graphKey = g;
        ++g;
    });
    type.coordinates.insert(c, coord);
}

// Walks the channels in the same order and with the same grouping as layoutTime(), so when both
// domains are shown a channel has equal coordinate and graph keys in each. Modes 0 and 1 coincide
// here, as all curves share one gain axis. IO channels get no frequency graph.
void layoutFreq(const S_OscSetting &s, QMap<int, S_OscDeviceSet> &sets, LAxisTypeScheme &type)
{
    auto placeFreq = [](S_OscValueChannel &ch, int c, int g) {
        ch.freqAxisTypeKey = 1;
        ch.freqCoordKey = c;
        ch.freqGraphKey = g;
    };
    switch (s.coordMode) {
    case 0:
    case 1: {
        // Needs no check for an empty set, since layout() calls this only when a value channel
        // exists.
        LCoordinateScheme coord = freqCoordinate();
        int g = 0;
        forEachValue(sets, [&](S_OscValueChannel &ch) {
            coord.graphs.insert(g, graph(0, false));
            placeFreq(ch, 0, g);
            ++g;
        });
        type.coordinates.insert(0, coord);
        break;
    }
    case 2: {
        int c = 0;
        forEachValue(sets, [&](S_OscValueChannel &ch) {
            LCoordinateScheme coord = freqCoordinate();
            coord.graphs.insert(0, graph(0, false));
            type.coordinates.insert(c, coord);
            placeFreq(ch, c, 0);
            ++c;
        });
        break;
    }
    case 3:
        groupBy(
            sets, type, [](const S_OscValueChannel &ch) { return QString::number(ch.Group); },
            [](const S_OscValueChannel &ch) {
                LCoordinateScheme coord = freqCoordinate();
                LAxisScheme a = gainAxis();
                a.color = ch.color;
                a.label = QStringLiteral("Group ") + QString::number(ch.Group);
                a.unit.clear();
                coord.valueAxes = {a};
                return coord;
            },
            placeFreq);
        break;
    case 4:
        groupBy(
            sets, type, [](const S_OscValueChannel &ch) { return ch.Unit; },
            [](const S_OscValueChannel &) { return freqCoordinate(); }, placeFreq);
        break;
    default:
        break;
    }
}

QString triple(int a, int b, int c)
{
    return QStringLiteral("(%1,%2,%3)").arg(a).arg(b).arg(c);
}

} // namespace

// The model is held as a plain pointer and is not made the QObject parent. It must be non-null and
// outlive the builder's use, because builtScheme() dereferences it unchecked.
LoscSetBuilder::LoscSetBuilder(OscilloscopeModel *model) : m_model(model) {}

LoscSetBuilder::~LoscSetBuilder() = default;

// domainMode is a bit set: 1 selects time, 2 frequency and 3 both. Only axisTypes is emptied
// beforehand, so scheme fields not assigned here keep what the caller left in them.
void LoscSetBuilder::layout(const S_OscSetting &setting, bool realTime, QMap<int, S_OscDeviceSet> &sets,
                            LOscScheme &scheme)
{
    scheme.axisTypes.clear();
    scheme.openGl = realTime;
    // Percent becomes a ratio, 80 giving 0.8; the floating-point divisor keeps the fraction even
    // for an integer setting.
    scheme.keyFillRatio = setting.zoomScopeX / 100.0;
    scheme.valueFillRatio = setting.zoomScopeY / 100.0;
    scheme.legendVisible = setting.legendVisible;
    scheme.useFloatWindow = setting.tipMode == 0;

    bool hasValues = false;
    for (const S_OscDeviceSet &set : qAsConst(sets))
        hasValues = hasValues || !set.valueChannels.isEmpty();

    // Done whatever the domains chosen, so that channels in a domain left out end with -1 and not
    // with keys of an earlier layout.
    resetKeys(sets);
    if (setting.domainMode & 1) {
        LAxisTypeScheme t = timeAxisType();
        layoutTime(setting, sets, t);
        // The key 0 here must agree with the axis type key that layoutTime() writes into the
        // channels.
        scheme.axisTypes.insert(0, t);
    }
    // With IO channels alone there is nothing to transform, so the frequency type is omitted even
    // if its bit is set.
    if ((setting.domainMode & 2) && hasValues) {
        LAxisTypeScheme f = freqAxisType();
        layoutFreq(setting, sets, f);
        // Stays at key 1 even when the time type is absent, matching the value layoutFreq()
        // writes.
        scheme.axisTypes.insert(1, f);
    }
}

// Each triple reads axis type, coordinate, graph. A channel shown nowhere in a domain appears
// there as (-1,-1,-1).
QStringList LoscSetBuilder::report(const QMap<int, S_OscDeviceSet> &sets)
{
    QStringList out;
    for (const S_OscDeviceSet &set : sets) {
        for (const S_OscValueChannel &ch : set.valueChannels)
            out << ch.caption() + QStringLiteral(" time pos: ")
                       + triple(ch.timeAxisTypeKey, ch.timeCoordKey, ch.timeGraphKey) + QStringLiteral(" freq pos :")
                       + triple(ch.freqAxisTypeKey, ch.freqCoordKey, ch.freqGraphKey);
        for (const S_OscIOChannel &ch : set.ioChannels)
            out << QStringLiteral("Axis%1-IO-0x%2|%3")
                           .arg(ch.axis)
                           .arg(QString::number(ch.SelNo, 16).toUpper(), ch.Names.getName())
                       + QStringLiteral(" io pos: ") + triple(ch.axisTypeKey, ch.coordKey, ch.graphKey);
    }
    return out;
}

void LoscSetBuilder::builtScheme()
{
    const S_OscSetting setting = m_model->getTraceSetting();
    // Layout works on this copy; the model sees the new keys only through setDeviceObjMap() at the
    // end.
    QMap<int, S_OscDeviceSet> sets = m_model->getDeviceSetMap();
    layout(setting, m_model->mode() == 0, sets, m_scheme);
    m_domainMode = setting.domainMode;
    m_coordMode = setting.coordMode;
    m_timeMultiValueAxis = setting.timeMultiValueAxis;
    m_freqMultiCoord = setting.freqMultiCoord;

    qDebug() << "------------------LOsc Set Builder Result:--------------------------------------";
    for (const QString &line : report(sets))
        qDebug().noquote() << line;
    qDebug() << "------------------LOsc Set Builder Result END--------------------------------------";

    const QString answer = m_model->getOscilloscope()->setOscScheme(m_scheme);
    qDebug() << "LoscSetBuilder::builtScheme" << "oscModel->lOscilloscope->setOscScheme(oscScheme) : " << answer;
    // Comes after setOscScheme() because the keys in sets refer to positions in the scheme handed
    // over there.
    m_model->setDeviceObjMap(sets);
}
