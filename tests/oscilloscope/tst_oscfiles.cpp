// Project and recording streams: exact bytes, round trips, damaged and hostile input, the merge
// into a live project and the CSV text.
#include "oscilloscope/files/OscFiles.h"
#include "oscilloscope/model/OscSettingFile.h"
#include "oscilloscope/model/SampleRing.h"
#include "tests/support/LogCapture.h"
#include "tests/support/WritePace.h"

#include <QBuffer>
#include <QDataStream>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent>
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

S_OscValueChannel valueChannel(quint8 axis, quint16 sel, const QString &name)
{
    S_OscValueChannel c;
    c.axis = axis;
    c.SelNo = sel;
    c.AvrgSel = 1;
    c.VxSftL = 2;
    c.VxSftR = 3;
    c.BaseValue = 0xE702;
    c.Unit = QStringLiteral("rpm");
    c.userLevel = 7;
    c.Names.names.insert(QStringLiteral("chinese"), name);
    c.Names.marks.insert(QStringLiteral("chinese"), name + QStringLiteral("说明"));
    c.color = QColor(237, 25, 65);
    c.xOffset = 1.5;
    c.yOffset = -2.25;
    c.scale = 0.5;
    c.maxSpeed = 6000;
    c.maxTorque = 300;
    c.timeCoordKey = 4;
    c.valueRange = 12;
    return c;
}

S_OscIOChannel ioChannel(quint8 axis, quint8 sel)
{
    S_OscIOChannel c;
    c.axis = axis;
    c.SelNo = sel;
    c.userLevel = 2;
    c.Names.names.insert(QStringLiteral("chinese"), QStringLiteral("伺服就绪"));
    c.color = QColor(Qt::blue);
    c.reserved = 1234;
    c.xOffset = 0.25;
    c.yOffset = 4;
    c.graphKey = 9;
    return c;
}

// Devices 0 and 1, three value and two IO channels on the first, one value channel on the
// second, rings holding a few points each.
S_OscProject sampleProject(int points)
{
    S_OscProject p;
    p.setting.state = 1;
    p.setting.refreshMs = 100;
    p.setting.maxPoints = 64;
    p.setting.timeWindowS = 2.5;
    p.setting.coordMode = 3;
    p.setting.isLog = true;
    p.setting.fftWindow = 2048;
    for (int d = 0; d < 2; ++d) {
        S_OscDeviceSet set;
        set.info.valid = true;
        set.info.axisNum = d + 1;
        set.info.serialNumber = QStringLiteral("SN%1").arg(d);
        set.info.maxSpeed[0] = 5000;
        set.traceSetting.TrcChNum = 4 + d;
        set.traceSetting.DataLength = 2;
        set.traceSetting.ValChAxis[1] = 1;
        set.traceSetting.ValChIndex[1] = 0x12;
        set.traceSetting.TrigValChA = 3;
        set.traceSetting.MaxTrcBuffSize = qint16(0xC000);
        if (d == 0) {
            set.valueChannels.insert(3, valueChannel(0, 0x1A2, QStringLiteral("速度")));
            set.valueChannels.insert(5, valueChannel(1, 0x10, QStringLiteral("转矩")));
            set.valueChannels.insert(0, valueChannel(0, 0x3, QStringLiteral("位置")));
            set.ioChannels.insert(0x10001, ioChannel(0, 1));
            set.ioChannels.insert(2, ioChannel(1, 4));
        } else {
            set.valueChannels.insert(7, valueChannel(0, 0x20, QStringLiteral("电流")));
        }
        p.deviceSets.insert(d, set);
        QSharedPointer<S_OscReceive> r(new S_OscReceive(8));
        for (int i = 0; i < points; ++i) {
            for (int k = 0; k < 16; ++k) {
                r->valueRings[k]->push(i * 0.125, k * 100 + i + d * 0.5);
                r->ioRings[k]->push(i * 0.125, (i + k) % 2);
            }
        }
        p.receives.insert(d, r);
    }
    return p;
}

QByteArray traceBytes(const S_TraceSetting &s)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << s;
    return bytes;
}


void compareChannels(const S_OscDeviceSet &a, const S_OscDeviceSet &b)
{
    QCOMPARE(a.valueChannels.keys(), b.valueChannels.keys());
    for (quint32 key : a.valueChannels.keys()) {
        const S_OscValueChannel &x = a.valueChannels[key], &y = b.valueChannels[key];
        QCOMPARE(x.axis, y.axis);
        QCOMPARE(x.SelNo, y.SelNo);
        QCOMPARE(x.AvrgSel, y.AvrgSel);
        QCOMPARE(x.VxSftL, y.VxSftL);
        QCOMPARE(x.VxSftR, y.VxSftR);
        QCOMPARE(x.BaseValue, y.BaseValue);
        QCOMPARE(x.Unit, y.Unit);
        QCOMPARE(x.userLevel, y.userLevel);
        QCOMPARE(x.Names.names, y.Names.names);
        QCOMPARE(x.Names.marks, y.Names.marks);
        QCOMPARE(x.color, y.color);
        QCOMPARE(x.xOffset, y.xOffset);
        QCOMPARE(x.yOffset, y.yOffset);
        QCOMPARE(x.scale, y.scale);
        QCOMPARE(x.maxSpeed, y.maxSpeed);
        QCOMPARE(x.maxTorque, y.maxTorque);
    }
    QCOMPARE(a.ioChannels.keys(), b.ioChannels.keys());
    for (quint32 key : a.ioChannels.keys()) {
        const S_OscIOChannel &x = a.ioChannels[key], &y = b.ioChannels[key];
        QCOMPARE(x.axis, y.axis);
        QCOMPARE(x.SelNo, y.SelNo);
        QCOMPARE(x.userLevel, y.userLevel);
        QCOMPARE(x.Names.names, y.Names.names);
        QCOMPARE(x.color, y.color);
        QCOMPARE(x.reserved, y.reserved);
        QCOMPARE(x.xOffset, y.xOffset);
        QCOMPARE(x.yOffset, y.yOffset);
    }
}

void compareRings(const QList<SampleRing *> &a, const QList<SampleRing *> &b)
{
    QCOMPARE(a.size(), b.size());
    for (int k = 0; k < a.size(); ++k) {
        QCOMPARE(a[k]->capacity(), b[k]->capacity());
        QCOMPARE(a[k]->count(), b[k]->count());
        for (int i = 0; i < a[k]->count(); ++i) {
            QCOMPARE(a[k]->at(i).key, b[k]->at(i).key);
            QCOMPARE(a[k]->at(i).value, b[k]->at(i).value);
        }
    }
}

// A project stream of one device whose value-channel map holds `keys` in that order.
QByteArray projectWithValueKeys(const QList<quint32> &keys)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << S_OscSetting() << quint32(1) << qint32(0) << S_ServoBaseInfo() << S_TraceSetting();
    out << quint32(keys.size());
    for (quint32 k : keys)
        out << k << valueChannel(0, 1, QStringLiteral("v"));
    out << quint32(0);
    return bytes;
}

// A recording of one default device whose first value ring is stored as given; the other rings
// are empty with capacity 8.
QByteArray recordingWithRing(qint32 capacity, qint32 count, int ioRings = 16, int valueRings = 16)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << S_OscSetting() << quint32(1) << qint32(0) << S_OscDeviceSet();
    out << quint32(1) << qint32(0) << quint32(ioRings);
    for (int k = 0; k < ioRings; ++k)
        out << qint32(8) << qint32(0);
    out << quint32(valueRings) << capacity << count;
    for (int i = 0; i < std::max(count, 0); ++i)
        out << double(i) << double(10 * i);
    for (int k = 1; k < valueRings; ++k)
        out << qint32(8) << qint32(0);
    return bytes;
}


// One device whose rings 0-2 and IO ring 0 are full (the other value ring is empty): serial i
// holds key and value i in each. push() goes on from the next serial as the owner would.
struct FullRings
{
    explicit FullRings(int capacity) : project(sampleProject(0)), receive(new S_OscReceive(capacity))
    {
        project.deviceSets.remove(1);
        project.receives.remove(1);
        project.receives[0] = receive;
        rings = {receive->valueRings[0], receive->valueRings[1], receive->valueRings[2], receive->ioRings[0]};
        push(capacity);
    }
    void push(int n)
    {
        std::vector<double> t(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            t[size_t(i)] = next + i;
        for (SampleRing *ring : rings)
            ring->push(t.data(), t.data(), n);
        next += n;
    }
    S_OscProject project;
    QSharedPointer<S_OscReceive> receive;
    QList<SampleRing *> rings;
    int next = 0;
};

// A seekable sink that lets the rings' owner push while a save writes: 16 points into every
// ring for each `step` bytes the save hands it, so the feed keeps an exact pace with the writer.
// Counts the save's tries by its rewinds.
class FeedOnWrite : public QBuffer
{
public:
    FeedOnWrite(qint64 step, std::function<void()> push) : m_step(step), m_push(std::move(push))
    {
        open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    }
    // Once the save has written `after` bytes, `burst` runs once (a batch the owner pushes).
    void burstAfter(qint64 after, std::function<void()> burst)
    {
        m_burstAfter = after;
        m_burst = std::move(burst);
    }
    // With it, every new try meets a feed twice as fast as the one before (the owner falls
    // behind and catches up, so each try's measured pace lags the next).
    void speedUpEachTry() { m_speedUp = true; }
    bool seek(qint64 pos) override
    {
        if (pos < this->pos()) {
            ++rewinds;
            if (m_speedUp)
                m_step = std::max<qint64>(1, m_step / 2);
        }
        return QBuffer::seek(pos);
    }
    int rewinds = 0;

protected:
    qint64 writeData(const char *data, qint64 len) override
    {
        m_written += len;
        for (; m_written - m_fed >= m_step; m_fed += m_step)
            m_push();
        if (m_burst && m_written >= m_burstAfter) {
            m_burst();
            m_burst = nullptr;
        }
        return QBuffer::writeData(data, len);
    }

private:
    qint64 m_step;
    std::function<void()> m_push;
    qint64 m_written = 0;
    qint64 m_fed = 0;
    qint64 m_burstAfter = 0;
    std::function<void()> m_burst;
    bool m_speedUp = false;
};

// The time stamps a saved recording or CSV holds, per ring (one list for the CSV's rows).
QList<QList<double>> savedKeys(const QByteArray &bytes, bool csv)
{
    QList<QList<double>> keys;
    if (csv) {
        QList<QByteArray> lines = bytes.split('\n');
        if (lines.size() < 3)
            return keys;
        lines.removeFirst();
        lines.removeLast();
        keys.append(QList<double>());
        for (const QByteArray &line : lines) {
            const QList<QByteArray> cells = line.split(',');
            // time, three values (each its own time stamp), the empty tail
            if (cells.size() != 5 || cells[1] != cells[0] || cells[2] != cells[0] || cells[3] != cells[0])
                return {};
            keys[0].append(cells[0].toDouble());
        }
        return keys;
    }
    S_OscProject back;
    if (!decodeOscProject(bytes, back, true) || !back.receives.value(0))
        return keys;
    const S_OscReceive &b = *back.receives.value(0);
    if (b.valueRings[3]->count() != 0)
        return keys;
    for (const SampleRing *ring : {b.valueRings[0], b.valueRings[1], b.valueRings[2], b.ioRings[0]}) {
        keys.append(QList<double>());
        for (int i = 0; i < ring->count(); ++i)
            keys.last().append(ring->at(i).key);
    }
    return keys;
}

// Every ring holds the same run of viewed points, in order, ending with the last one viewed
// (the CSV's 6 significant digits allow order only), none pushed after the view.
void verifyViewedRun(const QList<QList<double>> &keys, bool csv, int viewedEnd, int capacity)
{
    QVERIFY(!keys.isEmpty());
    for (const QList<double> &k : keys) {
        QCOMPARE(k, keys.first());
        QVERIFY(!k.isEmpty());
        QVERIFY(k.first() >= viewedEnd - (capacity - 1));
        if (!csv)
            QCOMPARE(k.last(), double(viewedEnd - 1));
        for (int i = 1; i < k.size(); ++i) {
            if (csv)
                QVERIFY(k[i] >= k[i - 1]);
            else
                QCOMPARE(k[i], k[i - 1] + 1);
        }
    }
}

} // namespace

class TstOscFiles : public QObject
{
    Q_OBJECT
private slots:
    void defaultProjectBytes();
    void roundTrip_data();
    void roundTrip();
    void deviceMapLargestFirst();
    void truncatedAtEveryOffset_data();
    void truncatedAtEveryOffset();
    void hostileInput_data();
    void hostileInput();
    void ringKeepsFirstPoints();
    void allowedLimitsOpenClamped_data();
    void allowedLimitsOpenClamped();
    void merge_data();
    void merge();
    void csvOneDevice();
    void csvOneDeviceGolden();
    void csvTwoDevicesUnequalRings();
    void csvTwoDevicesColumns();
    void files();
    void viewWrittenWhileRingsMove_data();
    void viewWrittenWhileRingsMove();
    void viewWrittenWhileOwnerPushes_data();
    void viewWrittenWhileOwnerPushes();
    void viewWrittenAtAFeedPace_data();
    void viewWrittenAtAFeedPace();
};

void TstOscFiles::defaultProjectBytes()
{
    S_OscProject p;
    p.deviceSets.insert(0, S_OscDeviceSet());
    const QByteArray expect = hex("00000000 00000032 0007a120 4014000000000000 00000001 00000000 01 01 01 "
                                  "00000001 000003e8 00 00000055 0000005f 00000000 00 00000000 00000400")
        // one device, index 0
        + hex("00000001 00000000")
        // identity: valid, model, firmware, axes, null serial, four sampling words, 4 x (speed, torque)
        + hex("00 00000000 00000000 00000000 ffffffff 0000 0000 0000 0000") + QByteArray(16, '\0')
        + hex("0000000e 0075 006e 006b 006e 006f 0077 006e 00000001 00000000")
        // trace setting: ask, frame, channels, data length, format, multiple, buffer
        + hex("0032 07d0 0002 00000001 00000000 0008 0200") + QByteArray(128, '\0')
        + hex("00000000 0000 00000000 ffff ffff 00000000 00000000 ffff ffff 00000000 007d 0000 0000 4000")
        // no value and no IO channels
        + hex("00000000 00000000");
    QCOMPARE(expect.size(), 61 + 4 + 4 + 67 + 184 + 4 + 4);
    QCOMPARE(encodeOscProject(p, false).toHex(' '), expect.toHex(' '));
    QByteArray setting;
    {
        QDataStream out(&setting, QIODevice::WriteOnly);
        out << S_OscSetting();
    }
    QCOMPARE(setting, expect.left(61));
}

void TstOscFiles::roundTrip_data()
{
    QTest::addColumn<bool>("withReceives");
    QTest::newRow("project") << false;
    QTest::newRow("recording") << true;
}

void TstOscFiles::roundTrip()
{
    QFETCH(bool, withReceives);
    const S_OscProject p = sampleProject(5);
    S_OscProject back;
    QVERIFY(decodeOscProject(encodeOscProject(p, withReceives), back, withReceives));
    QCOMPARE(back.setting.state, 0);
    QCOMPARE(back.setting.refreshMs, 100);
    QCOMPARE(back.setting.maxPoints, 64);
    QCOMPARE(back.setting.timeWindowS, 2.5);
    QCOMPARE(back.setting.coordMode, 3);
    QCOMPARE(back.setting.isLog, true);
    QCOMPARE(back.setting.fftWindow, 2048);
    QCOMPARE(back.deviceSets.keys(), QList<int>({0, 1}));
    for (int d = 0; d < 2; ++d) {
        const S_OscDeviceSet &a = p.deviceSets[d], &b = back.deviceSets[d];
        QCOMPARE(b.info.axisNum, a.info.axisNum);
        QCOMPARE(b.info.serialNumber, a.info.serialNumber);
        QCOMPARE(b.info.maxSpeed[0], a.info.maxSpeed[0]);
        QCOMPARE(traceBytes(b.traceSetting), traceBytes(a.traceSetting));
        QCOMPARE(b.traceSetting.TrigValChA, qint16(3));
        compareChannels(a, b);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(b.valueChannels.first().valueRange, 3000);
        QCOMPARE(b.valueChannels.first().timeCoordKey, -1);
    }
    if (!withReceives) {
        QVERIFY(back.receives.isEmpty());
        // A recording opens as a project too.
        S_OscProject asProject;
        QVERIFY(decodeOscProject(encodeOscProject(p, true), asProject, false));
        QCOMPARE(asProject.deviceSets.keys(), QList<int>({0, 1}));
        QVERIFY(asProject.receives.isEmpty());
        return;
    }
    QCOMPARE(back.receives.keys(), QList<int>({0, 1}));
    for (int d = 0; d < 2; ++d) {
        compareRings(p.receives[d]->valueRings, back.receives[d]->valueRings);
        compareRings(p.receives[d]->ioRings, back.receives[d]->ioRings);
    }
    // The bytes written back are the bytes read.
    QCOMPARE(encodeOscProject(back, true).mid(4), encodeOscProject(p, true).mid(4));
}

void TstOscFiles::deviceMapLargestFirst()
{
    S_OscProject p = sampleProject(2);
    const QByteArray bytes = encodeOscProject(p, true);
    QCOMPARE(bytes.mid(61, 8), hex("00000002 00000001"));
    // The IO ring list leads each device's receive block: its first ring holds 0/1 values.
    const QByteArray project = encodeOscProject(p, false);
    QCOMPARE(bytes.mid(project.size(), 8), hex("00000002 00000001"));
    QDataStream in(bytes.mid(project.size() + 8));
    quint32 rings = 0;
    qint32 capacity = 0, count = 0;
    double t = 0, v = 0;
    in >> rings >> capacity >> count >> t >> v >> t >> v;
    QCOMPARE(rings, 16u);
    QCOMPARE(capacity, 8);
    QCOMPARE(count, 2);
    QCOMPARE(v, 1.0);
}

void TstOscFiles::truncatedAtEveryOffset_data()
{
    QTest::addColumn<bool>("withReceives");
    QTest::newRow("project") << false;
    QTest::newRow("recording") << true;
}

void TstOscFiles::truncatedAtEveryOffset()
{
    QFETCH(bool, withReceives);
    const QByteArray bytes = encodeOscProject(sampleProject(2), withReceives);
    S_OscProject kept = sampleProject(1);
    kept.setting.refreshMs = 321;
    for (int n = 0; n < bytes.size(); ++n) {
        if (decodeOscProject(bytes.left(n), kept, withReceives))
            QFAIL(qPrintable(QStringLiteral("accepted %1 of %2 bytes").arg(n).arg(bytes.size())));
    }
    QCOMPARE(kept.setting.refreshMs, 321);
    QCOMPARE(kept.receives[0]->valueRings[0]->count(), 1);
    QVERIFY(decodeOscProject(bytes, kept, withReceives));
}

void TstOscFiles::hostileInput_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("withReceives");
    auto project = [](std::function<void(S_OscProject &)> change) {
        S_OscProject p = sampleProject(0);
        change(p);
        return encodeOscProject(p, false);
    };
    QTest::newRow("duplicate keys") << projectWithValueKeys({1, 2, 1}) << false;
    QTest::newRow("17 channels") << projectWithValueKeys({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})
                                 << false;
    QTest::newRow("maxPoints 0") << project([](S_OscProject &p) { p.setting.maxPoints = 0; }) << false;
    QTest::newRow("NaN window")
        << project([](S_OscProject &p) { p.setting.timeWindowS = std::numeric_limits<double>::quiet_NaN(); })
        << false;
    QTest::newRow("fftWindow huge") << project([](S_OscProject &p) { p.setting.fftWindow = 1 << 30; }) << false;
    QTest::newRow("TrcChNum 17") << project([](S_OscProject &p) { p.deviceSets[1].traceSetting.TrcChNum = 17; })
                                 << false;
    QTest::newRow("TrcChNum 1") << project([](S_OscProject &p) { p.deviceSets[0].traceSetting.TrcChNum = 1; })
                                << false;
    QTest::newRow("DataLength 0") << project([](S_OscProject &p) { p.deviceSets[0].traceSetting.DataLength = 0; })
                                  << false;
    QTest::newRow("UploadFormat 2")
        << project([](S_OscProject &p) { p.deviceSets[0].traceSetting.UploadFormat = 2; }) << false;
    QTest::newRow("MaxFrameLen 0") << project([](S_OscProject &p) { p.deviceSets[0].traceSetting.MaxFrameLen = 0; })
                                   << false;
    QTest::newRow("AskInterval 1001")
        << project([](S_OscProject &p) { p.deviceSets[0].traceSetting.AskInterval = 1001; }) << false;
    QTest::newRow("TrcBuffSize odd")
        << project([](S_OscProject &p) { p.deviceSets[0].traceSetting.TrcBuffSize = 511; }) << false;
    QTest::newRow("TrcBuffSize 0") << project([](S_OscProject &p) { p.deviceSets[0].traceSetting.TrcBuffSize = 0; })
                                   << false;
    QTest::newRow("trigger slot 16")
        << project([](S_OscProject &p) { p.deviceSets[0].traceSetting.TrigIoChB = 16; }) << false;
    QTest::newRow("trigger slot -2")
        << project([](S_OscProject &p) { p.deviceSets[0].traceSetting.TrigValChA = -2; }) << false;
    QTest::newRow("channel axis 4")
        << project([](S_OscProject &p) { p.deviceSets[0].valueChannels[3].axis = 4; }) << false;
    QTest::newRow("IO axis 4") << project([](S_OscProject &p) { p.deviceSets[0].ioChannels[2].axis = 4; }) << false;
    QTest::newRow("ring capacity -1") << recordingWithRing(-1, 0) << true;
    QTest::newRow("ring count -1") << recordingWithRing(8, -1) << true;
    QByteArray hugeCount = recordingWithRing(8, 1);
    QTest::newRow("ring count past the end") << hugeCount.replace(hex("00000008 00000001"), hex("00000008 7fffffff"))
                                             << true;
    QByteArray badColour = projectWithValueKeys({1});
    const QByteArray colour = hex("01 ffff eded 1919 4141 0000");
    badColour[badColour.indexOf(colour)] = 33;
    QTest::newRow("unknown colour spec") << badColour << false;
    QByteArray manyDevices;
    {
        QDataStream out(&manyDevices, QIODevice::WriteOnly);
        out << S_OscSetting() << quint32(0xFFFFFFF0);
    }
    QTest::newRow("device count huge") << manyDevices << false;
    QByteArray twice = encodeOscProject(sampleProject(0), false);
    twice.replace(61, 8, hex("00000002 00000000"));
    QTest::newRow("device index twice") << twice << false;
}

void TstOscFiles::hostileInput()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, withReceives);
    S_OscProject kept;
    kept.setting.refreshMs = 321;
    QVERIFY(!decodeOscProject(bytes, kept, withReceives));
    QCOMPARE(kept.setting.refreshMs, 321);
    QVERIFY(kept.deviceSets.isEmpty());
}

void TstOscFiles::ringKeepsFirstPoints()
{
    S_OscProject p;
    QVERIFY(decodeOscProject(recordingWithRing(4, 6), p, true));
    const SampleRing *ring = p.receives[0]->valueRings[0];
    QCOMPARE(ring->capacity(), 4);
    QCOMPARE(ring->count(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(ring->at(i).key, double(i));
        QCOMPARE(ring->at(i).value, double(10 * i));
    }
    // The IO rings came first in the block and stay IO rings.
    QCOMPARE(p.receives[0]->ioRings.size(), 16);
    QCOMPARE(p.receives[0]->valueRings.size(), 16);
}

// Values the file format allows but the model cannot hold open with a log line: maxPoints is
// lowered to the ring cap, a ring above the cap keeps the cap, ring lists come back with 16.
void TstOscFiles::allowedLimitsOpenClamped_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("withReceives");
    QTest::addColumn<int>("maxPoints");
    QTest::addColumn<int>("firstCapacity");
    QTest::addColumn<int>("firstCount");
    QTest::addColumn<int>("lastIoCapacity");
    QTest::addColumn<QString>("logged");
    S_OscProject huge = sampleProject(0);
    huge.setting.maxPoints = 999999999;
    QTest::newRow("maxPoints 999999999") << encodeOscProject(huge, false) << false << 5000000 << -1 << -1 << -1
                                         << QStringLiteral("maxPoints 999999999 clamped to 5000000");
    S_OscProject over = sampleProject(0);
    over.setting.maxPoints = 5000001;
    QTest::newRow("maxPoints one over") << encodeOscProject(over, false) << false << 5000000 << -1 << -1 << -1
                                        << QStringLiteral("clamped to 5000000");
    const int defaultPoints = S_OscSetting().maxPoints;
    QTest::newRow("15 IO rings") << recordingWithRing(8, 3, 15) << true << defaultPoints << 8 << 3 << 8
                                 << QStringLiteral("list of 15 rings taken as 16");
    QTest::newRow("1 IO ring") << recordingWithRing(8, 3, 1) << true << defaultPoints << 8 << 3 << 8
                               << QStringLiteral("list of 1 rings taken as 16");
    QTest::newRow("0 IO rings") << recordingWithRing(8, 3, 0) << true << defaultPoints << 8 << 3 << 0
                                << QStringLiteral("list of 0 rings taken as 16");
    QTest::newRow("20 IO rings") << recordingWithRing(8, 3, 20) << true << defaultPoints << 8 << 3 << 8
                                 << QStringLiteral("list of 20 rings taken as 16");
    QTest::newRow("17 value rings") << recordingWithRing(8, 3, 16, 17) << true << defaultPoints << 8 << 3 << 8
                                    << QStringLiteral("list of 17 rings taken as 16");
    QTest::newRow("ring over cap") << recordingWithRing(5000001, 3) << true << defaultPoints << 5000000 << 3 << 8
                                   << QStringLiteral("capacity 5000001 clamped to 5000000");
    QTest::newRow("ring at 999999999") << recordingWithRing(999999999, 3) << true << defaultPoints << 5000000 << 3
                                       << 8 << QStringLiteral("capacity 999999999 clamped to 5000000");
}

void TstOscFiles::allowedLimitsOpenClamped()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, withReceives);
    QFETCH(int, maxPoints);
    QFETCH(int, firstCapacity);
    QFETCH(int, firstCount);
    QFETCH(int, lastIoCapacity);
    QFETCH(QString, logged);
    LogCapture log;
    S_OscProject p;
    QVERIFY(decodeOscProject(bytes, p, withReceives));
    QVERIFY2(log.contains(logged), qPrintable(log.lines().join('\n')));
    QCOMPARE(p.setting.maxPoints, maxPoints);
    QVERIFY(isUsableOscSetting(p.setting));
    QCOMPARE(p.deviceSets.size(), withReceives ? 1 : 2);
    if (!withReceives)
        return;
    const QSharedPointer<S_OscReceive> r = p.receives.value(0);
    QVERIFY(r);
    QCOMPARE(r->ioRings.size(), 16);
    QCOMPARE(r->valueRings.size(), 16);
    const SampleRing *first = r->valueRings.first();
    QCOMPARE(first->capacity(), firstCapacity);
    QCOMPARE(first->count(), firstCount);
    for (int i = 0; i < firstCount; ++i) {
        QCOMPARE(first->at(i).key, double(i));
        QCOMPARE(first->at(i).value, double(10 * i));
    }
    QCOMPARE(r->ioRings.last()->capacity(), lastIoCapacity);
    for (const SampleRing *ring : r->ioRings + r->valueRings.mid(1)) {
        QCOMPARE(ring->count(), 0);
        QVERIFY(ring->capacity() <= kOscFileMaxRingPoints);
    }
}

void TstOscFiles::merge_data()
{
    QTest::addColumn<int>("sourceDevices");
    QTest::addColumn<int>("sourceAxes");
    QTest::addColumn<bool>("check");
    QTest::addColumn<QString>("message");
    QTest::newRow("same devices") << 2 << 1 << true << QString();
    QTest::newRow("device count differs") << 1 << 1 << true << QStringLiteral("工程设备数不同！");
    QTest::newRow("axis count differs") << 2 << 2 << true << QStringLiteral("设备轴数量不同！");
    QTest::newRow("unchecked, new device") << 3 << 2 << false << QString();
}

void TstOscFiles::merge()
{
    QFETCH(int, sourceDevices);
    QFETCH(int, sourceAxes);
    QFETCH(bool, check);
    QFETCH(QString, message);
    S_OscProject target = sampleProject(3);
    target.setting.tipMode = 1;
    target.deviceSets[1].info.axisNum = 1;
    S_OscProject source;
    source.setting.refreshMs = 200;
    for (int d = 0; d < sourceDevices; ++d) {
        S_OscDeviceSet set;
        set.info.axisNum = d == 0 ? 1 : sourceAxes;
        set.info.serialNumber = QStringLiteral("file");
        set.traceSetting.TrcChNum = 9;
        set.valueChannels.insert(11, valueChannel(0, 0x55, QStringLiteral("新")));
        set.ioChannels.insert(12, ioChannel(0, 2));
        source.deviceSets.insert(d, set);
    }
    QCOMPARE(mergeOscProject(target, source, check), message);
    if (!message.isEmpty()) {
        QCOMPARE(target.setting.refreshMs, 100);
        QCOMPARE(target.deviceSets[0].valueChannels.keys(), QList<quint32>({0, 3, 5}));
        QCOMPARE(target.receives[0]->valueRings[0]->count(), 3);
        return;
    }
    QCOMPARE(target.setting.refreshMs, 200);
    QCOMPARE(target.setting.tipMode, 0);
    QCOMPARE(target.deviceSets.size(), std::max(2, sourceDevices));
    for (int d = 0; d < sourceDevices; ++d) {
        const S_OscDeviceSet &set = target.deviceSets[d];
        QCOMPARE(set.traceSetting.TrcChNum, qint16(9));
        QVERIFY(set.info.serialNumber != QStringLiteral("file"));
        QCOMPARE(set.valueChannels.keys(), QList<quint32>({11}));
        QCOMPARE(set.valueChannels[11].timeCoordKey, -1);
        QCOMPARE(set.valueChannels[11].valueRange, 12);
        QCOMPARE(set.ioChannels[12].graphKey, -1);
        QCOMPARE(set.ioChannels[12].reserved, 1234);
    }
    QCOMPARE(target.receives[0]->valueRings[0]->count(), 0);
    QCOMPARE(target.receives[1]->ioRings[5]->count(), 0);
    QVERIFY(!target.receives.contains(2));
}

void TstOscFiles::csvOneDevice()
{
    S_OscProject p = sampleProject(0);
    p.deviceSets.remove(1);
    p.receives.remove(1);
    QSharedPointer<S_OscReceive> r = p.receives[0];
    r->valueRings[0]->push(0.001, 1234567);
    r->valueRings[1]->push(0.001, -0.5);
    r->valueRings[2]->push(0.001, 3);
    r->valueRings[0]->push(0.126, 2);
    r->valueRings[1]->push(0.126, 1e-7);
    r->valueRings[2]->push(0.126, 4);
    r->ioRings[0]->push(0.001, 1);
    const QByteArray text = oscCsv(p);
    const QByteArray expect = QStringLiteral("TimeStamp,Axis0-0x3|位置, Axis0-0x1A2|速度, Axis1-0x10|转矩, \n"
                                             "0.001,1.23457e+06,-0.5,3,\n"
                                             "0.126,2,1e-07,4,\n")
                                  .toUtf8();
    QCOMPARE(text, expect);
}

// One device, three value channels, 300 points of varied magnitude and sign.
S_OscProject goldenProject()
{
    S_OscProject p = sampleProject(0);
    p.deviceSets.remove(1);
    p.receives.remove(1);
    QSharedPointer<S_OscReceive> r(new S_OscReceive(400));
    for (int i = 0; i < 300; ++i) {
        const double t = i * 0.0625;
        r->valueRings[0]->push(t, std::sin(i * 0.1) * 1e6);
        r->valueRings[1]->push(t, -i * 1e-5);
        r->valueRings[2]->push(t, (i % 7) - 3);
        r->ioRings[0]->push(t, i & 1);
    }
    p.receives[0] = r;
    return p;
}

// The one-drive export is the file it has always been.
void TstOscFiles::csvOneDeviceGolden()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("one.csv"));
    QVERIFY(writeOscCsvFile(path, goldenProject()));
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QFile golden(qEnvironmentVariable("ZK_TEST_DATA") + QStringLiteral("/osc/one_drive.csv"));
    QVERIFY2(golden.open(QIODevice::ReadOnly), qPrintable(golden.fileName()));
    QCOMPARE(written.readAll(), golden.readAll());
}

void TstOscFiles::csvTwoDevicesUnequalRings()
{
    S_OscProject p = sampleProject(4);
    p.receives[0]->valueRings[2]->reset();
    p.receives[0]->valueRings[2]->push(0, 9);
    const QList<QByteArray> lines = oscCsv(p).split('\n');
    // Header, four rows (device 1's rings), and the empty tail; device 0's shortest ring used
    // holds one point, so its fields are empty after the first row.
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines[0], QStringLiteral("Node 0 TimeStamp,Node 0 Axis0-0x3|位置, Node 0 Axis0-0x1A2|速度, "
                                      "Node 0 Axis1-0x10|转矩, Node 1 TimeStamp,Node 1 Axis0-0x20|电流, ")
                           .toUtf8());
    QCOMPARE(lines[1], QByteArray("0,0,100,9,0,0.5,"));
    QCOMPARE(lines[2], QByteArray(",,,,0.125,1.5,"));
    QCOMPARE(lines[4], QByteArray(",,,,0.375,3.5,"));

    // A drive that shows no channel adds no columns; the one that does is still named.
    p.deviceSets[0].valueChannels.clear();
    const QList<QByteArray> second = oscCsv(p).split('\n');
    QCOMPARE(second[0], QStringLiteral("Node 1 TimeStamp,Node 1 Axis0-0x20|电流, ").toUtf8());
    QCOMPARE(second[2], QByteArray("0.125,1.5,"));
}

// Two drives recorded at their own rates: every channel of both is a column of the export,
// and each column holds its ring's points in order (past the chunk the writer copies at once).
void TstOscFiles::csvTwoDevicesColumns()
{
    S_OscProject p = sampleProject(0);
    const int counts[2] = {40000, 33000};
    for (int d = 0; d < 2; ++d) {
        QSharedPointer<S_OscReceive> r(new S_OscReceive(50000));
        for (int i = 0; i < counts[d]; ++i)
            for (int k = 0; k < 3; ++k)
                r->valueRings[k]->push(i * (d ? 0.25 : 0.125), d * 1000 + k * 100 + (i % 997) * 0.5);
        p.receives[d] = r;
    }
    const QList<QByteArray> lines = oscCsv(p).split('\n');
    QCOMPARE(lines.size(), 1 + counts[0] + 1);
    const QList<QByteArray> header = lines[0].split(',');
    QCOMPARE(header.size(), 4 + 2 + 1);
    QCOMPARE(header[0], QByteArray("Node 0 TimeStamp"));
    QCOMPARE(header[4].trimmed(), QByteArray("Node 1 TimeStamp"));
    QCOMPARE(header[5].trimmed(), QStringLiteral("Node 1 Axis0-0x20|电流").toUtf8());
    // Columns of each device: time, then its channels' rings in key order.
    const int firstColumn[2] = {0, 4};
    const int channels[2] = {3, 1};
    for (int i = 0; i < counts[0]; i += 97) {
        const QList<QByteArray> f = lines[1 + i].split(',');
        QCOMPARE(f.size(), 7);
        for (int d = 0; d < 2; ++d) {
            const int c = firstColumn[d];
            if (i >= counts[d]) {
                for (int j = 0; j <= channels[d]; ++j)
                    QVERIFY(f[c + j].isEmpty());
                continue;
            }
            QCOMPARE(f[c], QByteArray::number(p.receives[d]->valueRings[0]->at(i).key, 'g', 6));
            for (int j = 0; j < channels[d]; ++j)
                QCOMPARE(f[c + 1 + j], QByteArray::number(p.receives[d]->valueRings[j]->at(i).value, 'g', 6));
        }
    }
}

void TstOscFiles::files()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.zkosc"));
    const S_OscProject p = sampleProject(3);
    QVERIFY(writeOscProjectFile(path, p, true));
    S_OscProject back;
    QVERIFY(readOscProjectFile(path, back, true));
    QCOMPARE(back.receives[1]->valueRings[0]->count(), 3);
    // A save that cannot complete leaves the file that was there.
    const QByteArray before = encodeOscProject(p, true);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    file.close();
    QVERIFY(!writeOscProjectFile(dir.filePath(QStringLiteral("missing/b.zkoscpro")), p, false));
    QVERIFY(!readOscProjectFile(dir.filePath(QStringLiteral("missing/b.zkoscpro")), back, false));
    QVERIFY(writeOscCsvFile(dir.filePath(QStringLiteral("c.csv")), p));
}

// One device with three value and two IO channels; those rings hold points from..999 of the
// sequence (time i / 2, value 10000 k + i), every other ring is empty. Capacity 1001: full.
S_OscProject viewedProject(int from)
{
    S_OscProject p = sampleProject(0);
    p.deviceSets.remove(1);
    p.receives.remove(1);
    QSharedPointer<S_OscReceive> r(new S_OscReceive(1001));
    for (int i = from; i < 1000; ++i) {
        for (int k = 0; k < 3; ++k)
            r->valueRings[k]->push(i * 0.5, k * 10000 + i);
        for (int k = 0; k < 2; ++k)
            r->ioRings[k]->push(i * 0.5, (i >> k) & 1);
    }
    p.receives[0] = r;
    return p;
}

// A save writes what the rings held when it was asked for, while the rings' owner goes on:
// points pushed since are left out, points a full ring dropped since are left out of every
// ring of the device alike (rings stay aligned point for point), and a reset ring fails the
// save with the earlier file kept.
void TstOscFiles::viewWrittenWhileRingsMove_data()
{
    QTest::addColumn<bool>("csv");
    QTest::addColumn<QList<int>>("pushes"); // per value ring 0-2 after the view (full: drops as many)
    QTest::addColumn<int>("resetRing");     // value ring reset after the view, -1 none
    QTest::addColumn<int>("kept");          // points per ring in the file from the view, -1 failed
    for (bool csv : {false, true}) {
        const char *f = csv ? "csv: " : "recording: ";
        QTest::addRow("%sunchanged", f) << csv << QList<int>{0, 0, 0} << -1 << 1000;
        QTest::addRow("%sall drop 50", f) << csv << QList<int>{50, 50, 50} << -1 << 950;
        QTest::addRow("%sone ring drops more", f) << csv << QList<int>{50, 120, 50} << -1 << 880;
        QTest::addRow("%slast ring drops most", f) << csv << QList<int>{0, 0, 600} << -1 << 400;
        QTest::addRow("%sa ring reset", f) << csv << QList<int>{0, 0, 0} << 1 << -1;
        QTest::addRow("%sreset and refilled", f) << csv << QList<int>{0, 1000, 0} << 1 << -1;
    }
}

void TstOscFiles::viewWrittenWhileRingsMove()
{
    QFETCH(bool, csv);
    QFETCH(QList<int>, pushes);
    QFETCH(int, resetRing);
    QFETCH(int, kept);
    const S_OscProject live = viewedProject(0);
    const S_OscSaveView view = oscSaveView(live);
    QSharedPointer<S_OscReceive> r = live.receives[0];
    if (resetRing >= 0)
        r->valueRings[resetRing]->reset();
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < pushes[k]; ++i)
            r->valueRings[k]->push(-1, -1); // never in a file
    for (int k = 0; k < 2; ++k)
        QCOMPARE(r->ioRings[k]->count(), 1000);

    QTemporaryDir dir;
    const QString path = dir.filePath(csv ? QStringLiteral("v.csv") : QStringLiteral("v.zkosc"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("earlier");
    }
    const bool written = csv ? writeOscCsvFile(path, view) : writeOscProjectFile(path, view, true);
    QCOMPARE(written, kept >= 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
    if (kept < 0) {
        QCOMPARE(bytes, QByteArray("earlier"));
        return;
    }
    const S_OscProject expect = viewedProject(1000 - kept);
    QCOMPARE(bytes, csv ? oscCsv(expect) : encodeOscProject(expect, true));
}

// The writer on another thread while the owner keeps pushing into full rings at a drive's pace:
// every ring of the file holds the same run of viewed points, in order, none pushed later.
void TstOscFiles::viewWrittenWhileOwnerPushes_data()
{
    QTest::addColumn<bool>("csv");
    QTest::newRow("recording") << false;
    QTest::newRow("csv") << true;
}

void TstOscFiles::viewWrittenWhileOwnerPushes()
{
    QFETCH(bool, csv);
    constexpr int capacity = 200001;
    FullRings f(capacity);
    const int viewedEnd = f.next;
    const S_OscSaveView view = oscSaveView(f.project);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("moving"));
    QFuture<bool> written = QtConcurrent::run([&] {
        return csv ? writeOscCsvFile(path, view) : writeOscProjectFile(path, view, true);
    });
    // 16 points per ring for every 16 KiB the save writes: paced by the writer, not the clock,
    // so a starved save meets the same pushes per written point as a quick one.
    WritePace pace(16 * 1024);
    while (!written.isFinished()) {
        const int steps = pace.due();
        for (int i = 0; i < steps; ++i)
            f.push(16);
        if (steps == 0)
            QThread::usleep(200);
    }
    QVERIFY(written.result());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    verifyViewedRun(savedKeys(file.readAll(), csv), csv, viewedEnd, capacity);
}

// The owner pushes at an exact pace with the save's writing: a save faster than the feed ends
// in few tries with one aligned run of viewed points; one that cannot outrun the feed fails.
void TstOscFiles::viewWrittenAtAFeedPace_data()
{
    QTest::addColumn<bool>("csv");
    QTest::addColumn<int>("step");     // bytes written per 16 points pushed into each ring
    QTest::addColumn<int>("burst");    // points pushed at once after the first MiB written
    QTest::addColumn<bool>("speedUp"); // the feed doubles its pace with every try
    QTest::addColumn<int>("maxTries"); // 0: the save fails
    for (bool csv : {false, true}) {
        const char *f = csv ? "csv: " : "recording: ";
        // A steady feed: the first try that drops points gives its pace, the second outruns it.
        QTest::addRow("%s16 points per 64 KiB", f) << csv << 65536 << 0 << false << 2;
        QTest::addRow("%s16 points per 16 KiB", f) << csv << 16384 << 0 << false << 2;
        QTest::addRow("%s16 points per 4 KiB", f) << csv << 4096 << 0 << false << 2;
        // Each try's pace is half the next one's: the spare must outgrow the lag before the
        // feed outruns any save (a fixed spare failed the recording here).
        QTest::addRow("%sfrom 16 points per 64 KiB, twice as fast each try", f)
            << csv << 65536 << 0 << true << (csv ? 4 : 6);
    }
    // A batch in the middle of the first ring makes that try's pace look far too high: the next
    // try must not skip everything left on that estimate.
    QTest::addRow("recording: a batch of 30000, then 16 points per 16 KiB") << false << 16384 << 30000 << false << 4;
    // A point takes 16 bytes in every ring: 16 points pushed into each ring per 64 bytes written
    // (four points saved) drop faster than any try can save, so none ends with what it began.
    QTest::addRow("recording: faster than the save") << false << 64 << 0 << false << 0;
}

void TstOscFiles::viewWrittenAtAFeedPace()
{
    QFETCH(bool, csv);
    QFETCH(int, step);
    QFETCH(int, burst);
    QFETCH(bool, speedUp);
    QFETCH(int, maxTries);
    constexpr int capacity = 100001;
    FullRings f(capacity);
    const int viewedEnd = f.next;
    const S_OscSaveView view = oscSaveView(f.project);
    FeedOnWrite sink(step, [&] { f.push(16); });
    if (burst > 0)
        sink.burstAfter(1 << 20, [&] { f.push(burst); });
    if (speedUp)
        sink.speedUpEachTry();
    bool written = false;
    if (csv) {
        written = writeOscCsv(&sink, view);
    } else {
        QDataStream out(&sink);
        out.setVersion(QDataStream::Qt_5_15);
        written = writeOscProject(out, view, true);
    }
    QVERIFY(f.next > viewedEnd);
    if (maxTries == 0) {
        QVERIFY(!written);
        return;
    }
    QVERIFY(written);
    QVERIFY2(sink.rewinds + 1 <= maxTries, qPrintable(QStringLiteral("%1 tries").arg(sink.rewinds + 1)));
    verifyViewedRun(savedKeys(sink.data(), csv), csv, viewedEnd, capacity);
}

QTEST_GUILESS_MAIN(TstOscFiles)
#include "tst_oscfiles.moc"
