#include "oscilloscope/files/OscFiles.h"

#include "oscilloscope/model/OscSettingFile.h"
#include "oscilloscope/model/SampleRing.h"
#include "platform/files/GuardedFile.h"

#include <QBuffer>
#include <QColor>
#include <QDebug>
#include <QDataStream>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

constexpr int kChunkPoints = 32768;

void corrupt(QDataStream &in)
{
    if (in.status() == QDataStream::Ok)
        in.setStatus(QDataStream::ReadCorruptData);
}

bool ok(const QDataStream &in)
{
    return in.status() == QDataStream::Ok;
}

// Reads an entry count and refuses more than `limit`, or more than the bytes left could hold.
bool readCount(QDataStream &in, quint32 &n, quint32 limit)
{
    in >> n;
    if (ok(in) && n > limit)
        corrupt(in);
    return ok(in);
}

// Qt takes any spec byte as a colour spec; one it does not know is refused.
void readColor(QDataStream &in, QColor &color)
{
    char raw[11];
    if (in.readRawData(raw, 11) != 11) {
        in.setStatus(QDataStream::ReadPastEnd);
        return;
    }
    if (raw[0] < QColor::Invalid || raw[0] > QColor::ExtendedRgb) {
        corrupt(in);
        return;
    }
    QDataStream one(QByteArray(raw, 11));
    one >> color;
}

void writeLangMap(QDataStream &out, const QMap<QString, QString> &map)
{
    out << quint32(map.size());
    for (auto it = map.constEnd(); it != map.constBegin();) {
        --it;
        out << it.key() << it.value();
    }
}

void readLangMap(QDataStream &in, QMap<QString, QString> &map)
{
    map.clear();
    quint32 n = 0;
    if (!readCount(in, n, kOscFileMaxLangEntries))
        return;
    for (quint32 i = 0; i < n && ok(in); ++i) {
        QString key, value;
        in >> key >> value;
        if (ok(in))
            map.insert(key, value);
    }
    if (!ok(in))
        map.clear();
}

void writeLangText(QDataStream &out, const S_LangText &t)
{
    writeLangMap(out, t.names);
    writeLangMap(out, t.marks);
}

void readLangText(QDataStream &in, S_LangText &t)
{
    readLangMap(in, t.names);
    readLangMap(in, t.marks);
}

template <class Channel>
void writeChannelMap(QDataStream &out, const QMap<quint32, Channel> &map)
{
    out << quint32(map.size());
    for (auto it = map.constEnd(); it != map.constBegin();) {
        --it;
        out << it.key() << it.value();
    }
}

// A channel indexes per-axis tables of four and one of 16 slots: more channels, a repeated key
// or an axis past 3 is refused.
template <class Channel>
void readChannelMap(QDataStream &in, QMap<quint32, Channel> &map)
{
    map.clear();
    quint32 n = 0;
    if (!readCount(in, n, kOscFileMaxChannels))
        return;
    for (quint32 i = 0; i < n && ok(in); ++i) {
        quint32 key = 0;
        Channel c;
        in >> key >> c;
        if (!ok(in))
            break;
        if (map.contains(key) || c.axis > 3) {
            corrupt(in);
            break;
        }
        map.insert(key, c);
    }
    if (!ok(in))
        map.clear();
}

enum class Copied { All, Dropped, Reset };

// One try at a device's viewed points: the ordinal it began at, what it copied, and where a
// ring that dropped points still held from.
struct WriteTry
{
    int begin = 0;
    int heldFrom = 0;
    qint64 copied = 0;
};

// Copies ordinals from .. from + n - 1 of a ring's view (0 the oldest point viewed) to `out`.
// Dropped: the ring no longer holds them all, and `heldFrom` is an ordinal it may still hold;
// Reset: it was reset since the view.
Copied copyViewed(const SampleRing &ring, const S_OscRingSnap &snap, int from, int n, S_RingPoint *out,
                  int &heldFrom)
{
    int got = 0;
    ring.read(snap.first + from, n, [&](const S_RingPoint *p, int k) {
        std::memcpy(static_cast<void *>(out + got), p, size_t(k) * sizeof(S_RingPoint));
        got += k;
    });
    if (ring.resets() != snap.resets)
        return Copied::Reset;
    if (got == n)
        return Copied::All;
    heldFrom = from + (n - got);
    return Copied::Dropped;
}

// Scratch space for writing rings, reused across rings.
struct RingScratch
{
    std::vector<S_RingPoint> points = std::vector<S_RingPoint>(size_t(kChunkPoints));
    std::vector<quint64> chunk;
};

// A ring's viewed points from ordinal `t.begin` on; its capacity as it is.
Copied writeRing(QDataStream &out, const SampleRing &ring, const S_OscRingSnap &snap, RingScratch &s, WriteTry &t)
{
    const int from = t.begin;
    const int n = std::max(0, snap.count - from);
    out << qint32(ring.capacity()) << qint32(n);
    for (int done = 0; done < n;) {
        const int k = std::min(kChunkPoints, n - done);
        const Copied c = copyViewed(ring, snap, from + done, k, s.points.data(), t.heldFrom);
        if (c != Copied::All)
            return c;
        s.chunk.clear();
        for (int i = 0; i < k; ++i) {
            quint64 a, b;
            std::memcpy(&a, &s.points[size_t(i)].key, 8);
            std::memcpy(&b, &s.points[size_t(i)].value, 8);
            s.chunk.push_back(qToBigEndian(a));
            s.chunk.push_back(qToBigEndian(b));
        }
        out.writeRawData(reinterpret_cast<const char *>(s.chunk.data()), int(s.chunk.size() * 8));
        done += k;
        t.copied += k;
    }
    return Copied::All;
}

// A device's rings as two lists, IO first, each ring from ordinal `t.begin` on.
Copied writeReceive(QDataStream &out, const S_OscReceive &r, const S_OscSaveView &view, WriteTry &t)
{
    RingScratch scratch;
    for (const QList<SampleRing *> *list : {&r.ioRings, &r.valueRings}) {
        out << quint32(list->size());
        for (const SampleRing *ring : *list) {
            const Copied c = writeRing(out, *ring, view.rings.value(ring), scratch, t);
            if (c != Copied::All)
                return c;
        }
    }
    return Copied::All;
}

// Another try at a device's points needs the device rewound; tries are few, as a save reads
// far faster than a drive fills a ring.
constexpr int kWriteTries = 8;

// The first ordinal of a view that every one of `rings` still holds.
int heldNow(const QList<const SampleRing *> &rings, const S_OscSaveView &view)
{
    int held = 0;
    for (const SampleRing *ring : rings) {
        const S_OscRingSnap snap = view.rings.value(ring);
        qint64 oldest = 0;
        int count = 0;
        quint64 resets = 0;
        ring->held(oldest, count, resets);
        if (snap.count > 0 && resets == snap.resets)
            held = std::max<qint64>(held, std::min<qint64>(oldest - snap.first, snap.count));
    }
    return held;
}

// After try number `tries` (0 the first) dropped points: where the next one starts. The rings
// are taken to go on dropping at the rate measured while this try copied; the next try starts
// far enough past where they hold now that what drops while it copies everything left
// (`perOrdinal` points per ordinal), with some to spare, stays behind it. The spare is a
// quarter after the first try and doubles with every try that failed after it: the measured
// rate lags a feed that speeds up or comes in batches (a busy owner catches up at once).
// A burst can also make a short try's rate look far too high: no try skips more than half of
// what is left, so a save is never given up on an estimate alone.
int nextFrom(const WriteTry &t, int perOrdinal, int viewed, int tries)
{
    const int dropped = t.heldFrom - t.begin;
    if (dropped <= 0 || t.copied <= 0)
        return t.heldFrom;
    const double perCopied = double(dropped) / double(t.copied);
    const int remaining = std::max(0, viewed - t.heldFrom);
    const double spare = 1.25 * double(1 << std::min(tries, 16));
    const double ahead = std::min(perCopied * perOrdinal * remaining * spare, remaining / 2.0);
    return t.heldFrom + int(std::ceil(ahead));
}

bool rewind(QIODevice *dev, qint64 pos)
{
    return dev && !dev->isSequential() && dev->seek(pos);
}

// Whether a save goes on after a try that came back `c`: a reset ring, a stream that cannot
// rewind, too many tries, or nothing viewed left (the rings dropped it all) ends it.
bool tryAgain(Copied c, int tries, QIODevice *dev, qint64 start, int next, int viewed)
{
    return c == Copied::Dropped && tries + 1 < kWriteTries && next < viewed && rewind(dev, start);
}

// A rewound try may write less than the one before: cuts what it left behind.
bool cutAfter(QIODevice *dev)
{
    if (!dev || dev->isSequential() || dev->pos() >= dev->size())
        return true;
    if (auto *file = qobject_cast<QFileDevice *>(dev))
        return file->resize(dev->pos());
    if (auto *buffer = qobject_cast<QBuffer *>(dev)) {
        buffer->buffer().truncate(int(dev->pos()));
        return true;
    }
    return false;
}

int mostViewed(const S_OscReceive &r, const S_OscSaveView &view)
{
    int most = 0;
    for (const QList<SampleRing *> *list : {&r.ioRings, &r.valueRings})
        for (const SampleRing *ring : *list)
            most = std::max(most, view.rings.value(ring).count);
    return most;
}

bool writeReceiveMap(QDataStream &out, const S_OscSaveView &view)
{
    const QMap<int, QSharedPointer<S_OscReceive>> &map = view.project.receives;
    out << quint32(map.size());
    const S_OscReceive none;
    for (auto it = map.constEnd(); it != map.constBegin();) {
        --it;
        out << it.key();
        const S_OscReceive &r = it.value() ? *it.value() : none;
        const qint64 start = out.device() ? out.device()->pos() : -1;
        QList<const SampleRing *> rings;
        for (const QList<SampleRing *> *list : {&r.ioRings, &r.valueRings})
            for (const SampleRing *ring : *list)
                if (view.rings.value(ring).count > 0)
                    rings.append(ring);
        const int viewed = mostViewed(r, view);
        int from = 0;
        for (int tries = 0;; ++tries) {
            // A try begins where every ring still holds: what dropped before it is no part
            // of its pace.
            WriteTry t;
            t.begin = std::max(from, heldNow(rings, view));
            if (viewed > 0 && t.begin >= viewed)
                return false; // the rings dropped everything viewed
            const Copied c = writeReceive(out, r, view, t);
            if (c == Copied::All)
                break;
            const int next = nextFrom(t, rings.size(), viewed, tries);
            if (!tryAgain(c, tries, out.device(), start, next, viewed))
                return false;
            from = next;
        }
    }
    return true;
}

void viewRings(QHash<const SampleRing *, S_OscRingSnap> &rings, const QList<SampleRing *> &list)
{
    for (const SampleRing *ring : list) {
        S_OscRingSnap snap;
        ring->held(snap.first, snap.count, snap.resets);
        rings.insert(ring, snap);
    }
}

// A ring keeps its stored capacity, lowered to the model's cap, and the first `capacity` of its
// points; the rest are read and dropped. With `keep` false the ring is read past, nothing is
// allocated, and null comes back with the stream still good.
// The largest ring a file may ask for. The fuzz targets lower it: a ring of millions of points
// per input would take their runs to a crawl without reaching any further code.
#ifdef ZK_OSC_READ_RING_CAP
constexpr int kReadRingCap = ZK_OSC_READ_RING_CAP;
#else
constexpr int kReadRingCap = kOscFileMaxRingPoints;
#endif

SampleRing *readRing(QDataStream &in, bool keep = true)
{
    qint32 capacity = 0, count = 0;
    in >> capacity >> count;
    if (!ok(in))
        return nullptr;
    QIODevice *dev = in.device();
    if (capacity < 0 || count < 0 || (dev && qint64(count) * 16 > dev->bytesAvailable())) {
        corrupt(in);
        return nullptr;
    }
    if (!keep) {
        for (qint64 left = qint64(count) * 16; left > 0 && ok(in);) {
            const int n = int(std::min<qint64>(left, kChunkPoints * 16));
            if (in.skipRawData(n) != n)
                in.setStatus(QDataStream::ReadPastEnd);
            left -= n;
        }
        return nullptr;
    }
    if (capacity > kReadRingCap) {
        qDebug() << "readRing" << "capacity" << capacity << "clamped to" << kReadRingCap;
        capacity = kReadRingCap;
    }
    SampleRing *ring = nullptr;
    try {
        ring = new SampleRing(capacity);
    } catch (const std::bad_alloc &) {
        corrupt(in);
        return nullptr;
    }
    std::vector<quint64> chunk(2 * size_t(std::min(count, kChunkPoints)));
    std::vector<S_RingPoint> points(size_t(std::min(count, kChunkPoints)));
    for (int done = 0; done < count;) {
        const int n = std::min(kChunkPoints, count - done);
        if (in.readRawData(reinterpret_cast<char *>(chunk.data()), n * 16) != n * 16) {
            in.setStatus(QDataStream::ReadPastEnd);
            delete ring;
            return nullptr;
        }
        // Decoded while the ring has room, then stored under one hold of its lock.
        const int room = std::min(n, capacity - ring->count());
        for (int k = 0; k < room; ++k) {
            const quint64 a = qFromBigEndian(chunk[2 * size_t(k)]);
            const quint64 b = qFromBigEndian(chunk[2 * size_t(k) + 1]);
            std::memcpy(&points[size_t(k)].key, &a, 8);
            std::memcpy(&points[size_t(k)].value, &b, 8);
        }
        ring->append(points.data(), room);
        done += n;
    }
    return ring;
}

// A live model has one ring per possible slot. A list of another length is read whole (every
// ring takes at least 8 bytes, so the count is bounded by the stream): rings past the 16th are
// dropped unread into memory, missing ones are added empty with the capacity of the others.
void readRingList(QDataStream &in, QList<SampleRing *> &rings)
{
    const int perKind = S_OscReceive::RingsPerKind;
    quint32 n = 0;
    in >> n;
    QIODevice *dev = in.device();
    if (ok(in) && dev && qint64(n) * 8 > dev->bytesAvailable())
        corrupt(in);
    if (ok(in) && n != quint32(perKind))
        qDebug() << "readRingList" << "list of" << n << "rings taken as" << perKind;
    for (quint32 i = 0; i < n && ok(in); ++i) {
        SampleRing *r = readRing(in, i < quint32(perKind));
        if (r)
            rings.append(r);
    }
    if (ok(in) && rings.size() < perKind) {
        int capacity = 0;
        for (const SampleRing *r : qAsConst(rings))
            capacity = std::max(capacity, r->capacity());
        try {
            while (rings.size() < perKind)
                rings.append(new SampleRing(capacity));
        } catch (const std::bad_alloc &) {
            corrupt(in);
        }
    }
    if (!ok(in)) {
        qDeleteAll(rings);
        rings.clear();
    }
}

// A recording's receive map, walked without keeping its rings: a recording opened as a project
// ends there.
bool skipReceiveMap(QDataStream &in)
{
    quint32 n = 0;
    if (!readCount(in, n, kOscFileMaxDevices))
        return false;
    QSet<qint32> seen;
    for (quint32 i = 0; i < n; ++i) {
        qint32 index = 0;
        in >> index;
        if (!ok(in) || index < 0 || seen.contains(index))
            return false;
        seen.insert(index);
        for (int kind = 0; kind < 2 && ok(in); ++kind) {
            quint32 rings = 0;
            in >> rings;
            QIODevice *dev = in.device();
            if (ok(in) && dev && qint64(rings) * 8 > dev->bytesAvailable())
                corrupt(in);
            for (quint32 k = 0; k < rings && ok(in); ++k)
                readRing(in, false);
        }
        if (!ok(in))
            return false;
    }
    return true;
}

template <class Value, class Write>
void writeDeviceMap(QDataStream &out, const QMap<int, Value> &map, Write write)
{
    out << quint32(map.size());
    for (auto it = map.constEnd(); it != map.constBegin();) {
        --it;
        out << qint32(it.key());
        write(*it);
    }
}

bool inSlotRange(qint16 v)
{
    return v >= -1 && v <= 15;
}

} // namespace

QDataStream &operator<<(QDataStream &out, const S_TraceSetting &s)
{
    out << s.AskInterval << s.MaxFrameLen << s.TrcChNum << s.DataLength << s.UploadFormat << s.SampMultiple
        << s.TrcBuffSize;
    for (int i = 0; i < 16; ++i)
        out << s.ValChAxis[i] << s.ValChIndex[i] << s.IoChAxis[i] << s.IoChIndex[i];
    out << s.MultiTrigMode << s.PreTrigPercent << s.TrigCondA << s.TrigValChA << s.TrigIoChA << s.TrigLevelA
        << s.TrigCondB << s.TrigValChB << s.TrigIoChB << s.TrigLevelB << s.SampTime << s.SampLlim << s.SampUlim
        << s.MaxTrcBuffSize;
    return out;
}

QDataStream &operator>>(QDataStream &in, S_TraceSetting &s)
{
    in >> s.AskInterval >> s.MaxFrameLen >> s.TrcChNum >> s.DataLength >> s.UploadFormat >> s.SampMultiple
        >> s.TrcBuffSize;
    for (int i = 0; i < 16; ++i)
        in >> s.ValChAxis[i] >> s.ValChIndex[i] >> s.IoChAxis[i] >> s.IoChIndex[i];
    in >> s.MultiTrigMode >> s.PreTrigPercent >> s.TrigCondA >> s.TrigValChA >> s.TrigIoChA >> s.TrigLevelA
        >> s.TrigCondB >> s.TrigValChB >> s.TrigIoChB >> s.TrigLevelB >> s.SampTime >> s.SampLlim >> s.SampUlim
        >> s.MaxTrcBuffSize;
    return in;
}

QDataStream &operator<<(QDataStream &out, const S_OscValueChannel &c)
{
    out << qint8(c.axis) << qint16(c.SelNo) << c.AvrgSel << qint8(c.VxSftL) << qint8(c.VxSftR) << c.BaseValue
        << c.Unit << c.userLevel;
    writeLangText(out, c.Names);
    out << c.color << c.reserved << c.xOffset << c.yOffset << c.scale << c.maxSpeed << c.maxTorque;
    return out;
}

QDataStream &operator>>(QDataStream &in, S_OscValueChannel &c)
{
    qint8 axis = 0, l = 0, r = 0;
    qint16 sel = 0;
    in >> axis >> sel >> c.AvrgSel >> l >> r >> c.BaseValue >> c.Unit >> c.userLevel;
    c.axis = quint8(axis);
    c.SelNo = quint16(sel);
    c.VxSftL = quint8(l);
    c.VxSftR = quint8(r);
    readLangText(in, c.Names);
    readColor(in, c.color);
    in >> c.reserved >> c.xOffset >> c.yOffset >> c.scale >> c.maxSpeed >> c.maxTorque;
    return in;
}

QDataStream &operator<<(QDataStream &out, const S_OscIOChannel &c)
{
    out << qint8(c.axis) << qint8(c.SelNo) << c.userLevel;
    writeLangText(out, c.Names);
    out << c.color << c.reserved << c.xOffset << c.yOffset;
    return out;
}

QDataStream &operator>>(QDataStream &in, S_OscIOChannel &c)
{
    qint8 axis = 0, sel = 0;
    in >> axis >> sel >> c.userLevel;
    c.axis = quint8(axis);
    c.SelNo = quint8(sel);
    readLangText(in, c.Names);
    readColor(in, c.color);
    in >> c.reserved >> c.xOffset >> c.yOffset;
    return in;
}

QDataStream &operator<<(QDataStream &out, const S_OscDeviceSet &set)
{
    out << set.info << set.traceSetting;
    writeChannelMap(out, set.valueChannels);
    writeChannelMap(out, set.ioChannels);
    return out;
}

QDataStream &operator>>(QDataStream &in, S_OscDeviceSet &set)
{
    in >> set.info >> set.traceSetting;
    readChannelMap(in, set.valueChannels);
    readChannelMap(in, set.ioChannels);
    return in;
}

S_OscSaveView oscSaveView(const S_OscProject &project)
{
    S_OscSaveView view;
    view.project = project;
    for (const QSharedPointer<S_OscReceive> &r : project.receives) {
        if (r) {
            viewRings(view.rings, r->ioRings);
            viewRings(view.rings, r->valueRings);
        }
    }
    return view;
}

QDataStream &operator<<(QDataStream &out, const S_OscReceive &r)
{
    S_OscSaveView view;
    viewRings(view.rings, r.ioRings);
    viewRings(view.rings, r.valueRings);
    WriteTry t;
    if (writeReceive(out, r, view, t) != Copied::All && out.status() == QDataStream::Ok)
        out.setStatus(QDataStream::WriteFailed);
    return out;
}

QDataStream &operator>>(QDataStream &in, S_OscReceive &r)
{
    qDeleteAll(r.ioRings);
    qDeleteAll(r.valueRings);
    r.ioRings.clear();
    r.valueRings.clear();
    readRingList(in, r.ioRings);
    readRingList(in, r.valueRings);
    if (!ok(in)) {
        qDeleteAll(r.ioRings);
        r.ioRings.clear();
    }
    return in;
}

bool isUsableTraceSetting(const S_TraceSetting &s)
{
    const int buff = quint16(s.TrcBuffSize);
    return s.TrcChNum >= 2 && s.TrcChNum <= 16 && (s.DataLength == 1 || s.DataLength == 2)
        && (s.UploadFormat == 0 || s.UploadFormat == 1) && quint16(s.MaxFrameLen) >= 1 && s.AskInterval >= 1
        && s.AskInterval <= 1000 && buff > 0 && buff % 2 == 0 && inSlotRange(s.TrigValChA)
        && inSlotRange(s.TrigIoChA) && inSlotRange(s.TrigValChB) && inSlotRange(s.TrigIoChB);
}

bool isUsableOscSetting(const S_OscSetting &s)
{
    return std::isfinite(s.timeWindowS) && s.maxPoints >= 1 && s.maxPoints <= kOscFileMaxRingPoints
        && s.fftWindow >= 0 && s.fftWindow <= kOscMaxFftWindow;
}

// Files may ask for up to 999999999 points per ring; the model holds at most its cap.
void clampOscSetting(S_OscSetting &s)
{
    if (s.maxPoints > kOscFileMaxRingPoints) {
        qDebug() << "readOscProject" << "maxPoints" << s.maxPoints << "clamped to" << kOscFileMaxRingPoints;
        s.maxPoints = kOscFileMaxRingPoints;
    }
}

void writeOscProject(QDataStream &out, const S_OscProject &project, bool withReceives)
{
    writeOscProject(out, oscSaveView(project), withReceives);
}

bool writeOscProject(QDataStream &out, const S_OscSaveView &view, bool withReceives)
{
    out << view.project.setting;
    writeDeviceMap(out, view.project.deviceSets, [&out](const S_OscDeviceSet &set) { out << set; });
    if (withReceives && !(writeReceiveMap(out, view) && cutAfter(out.device()))) {
        if (out.status() == QDataStream::Ok)
            out.setStatus(QDataStream::WriteFailed);
        return false;
    }
    return out.status() == QDataStream::Ok;
}

bool readOscProject(QIODevice *device, S_OscProject &project, bool withReceives)
{
    QDataStream in(device);
    in.setVersion(QDataStream::Qt_5_15);
    S_OscProject read;
    in >> read.setting;
    if (ok(in))
        clampOscSetting(read.setting);
    if (!ok(in) || !isUsableOscSetting(read.setting))
        return false;
    quint32 n = 0;
    if (!readCount(in, n, kOscFileMaxDevices))
        return false;
    for (quint32 i = 0; i < n; ++i) {
        qint32 index = 0;
        S_OscDeviceSet set;
        in >> index >> set;
        if (!ok(in) || index < 0 || read.deviceSets.contains(index) || !isUsableTraceSetting(set.traceSetting))
            return false;
        read.deviceSets.insert(index, set);
    }
    if (withReceives) {
        if (!readCount(in, n, kOscFileMaxDevices))
            return false;
        for (quint32 i = 0; i < n; ++i) {
            qint32 index = 0;
            in >> index;
            if (!ok(in) || index < 0 || read.receives.contains(index))
                return false;
            QSharedPointer<S_OscReceive> r(new S_OscReceive);
            in >> *r;
            if (!ok(in))
                return false;
            read.receives.insert(index, r);
        }
    } else if (!in.atEnd() && !skipReceiveMap(in)) {
        return false; // a recording opens as a project: its rings are passed over
    }
    // Bytes after the last record mean the counts did not describe the file (no version wrote any).
    if (!in.atEnd())
        return false;
    project = read;
    return true;
}

QByteArray encodeOscProject(const S_OscProject &project, bool withReceives)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    writeOscProject(out, project, withReceives);
    return bytes;
}

bool decodeOscProject(QByteArray bytes, S_OscProject &project, bool withReceives)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readOscProject(&buffer, project, withReceives);
}

QString mergeOscProject(S_OscProject &target, const S_OscProject &source, bool checkDevices)
{
    if (checkDevices) {
        if (target.deviceSets.size() != source.deviceSets.size())
            return QStringLiteral("工程设备数不同！");
        for (auto it = target.deviceSets.constBegin(); it != target.deviceSets.constEnd(); ++it) {
            if (source.deviceSets.value(it.key()).info.axisNum != it->info.axisNum)
                return QStringLiteral("设备轴数量不同！");
        }
    }
    target.setting = source.setting;
    for (auto it = source.deviceSets.constBegin(); it != source.deviceSets.constEnd(); ++it) {
        S_OscDeviceSet &set = target.deviceSets[it.key()];
        set.traceSetting = it->traceSetting;
        set.valueChannels.clear();
        set.ioChannels.clear();
        for (auto c = it->valueChannels.constBegin(); c != it->valueChannels.constEnd(); ++c) {
            S_OscValueChannel v = *c;
            v.clearPlotLinks();
            set.valueChannels.insert(c.key(), v);
        }
        for (auto c = it->ioChannels.constBegin(); c != it->ioChannels.constEnd(); ++c) {
            S_OscIOChannel io = *c;
            io.clearPlotLinks();
            set.ioChannels.insert(c.key(), io);
        }
        const QSharedPointer<S_OscReceive> r = target.receives.value(it.key());
        if (r)
            r->reset();
    }
    return QString();
}

QByteArray oscCsv(const S_OscProject &project)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    writeOscCsv(&buffer, oscSaveView(project));
    return buffer.data();
}

namespace {

// One device's part of a CSV export: ring 0 gives its time stamps, the first `columns` rings
// its values; `fields` value fields per row (the channels, written empty where no ring holds
// them), `rows` the points of its shortest ring used.
struct CsvDevice
{
    QList<const SampleRing *> rings;
    std::vector<S_OscRingSnap> snaps;
    int columns = 0;
    int fields = 0;
    int rows = 0;
    std::vector<std::vector<S_RingPoint>> points;
};

} // namespace

bool writeOscCsv(QIODevice *device, const S_OscSaveView &view)
{
    const S_OscProject &project = view.project;
    if (project.deviceSets.isEmpty())
        return true;
    // One device: its captions as they are. Several: every device side by side, each with its
    // own time column, every header naming the device's node.
    const bool several = project.deviceSets.size() > 1;
    // Of several devices, those that show a channel (all of them when none does).
    const bool anyShown = std::any_of(project.deviceSets.cbegin(), project.deviceSets.cend(),
                                      [](const S_OscDeviceSet &set) { return !set.valueChannels.isEmpty(); });
    QByteArray text;
    std::vector<CsvDevice> devices;
    for (auto it = project.deviceSets.cbegin(); it != project.deviceSets.cend(); ++it) {
        if (several && anyShown && it->valueChannels.isEmpty())
            continue;
        const QByteArray node = several ? QByteArray("Node ") + QByteArray::number(it.key()) + ' ' : QByteArray();
        text += node + "TimeStamp,";
        for (const S_OscValueChannel &c : it->valueChannels)
            text += node + c.caption().toUtf8() + ", ";
        CsvDevice d;
        d.fields = several ? it->valueChannels.size() : 0;
        const QSharedPointer<S_OscReceive> r = project.receives.value(it.key());
        if (r && !r->valueRings.isEmpty()) {
            d.columns = std::min(it->valueChannels.size(), r->valueRings.size());
            d.rows = std::numeric_limits<int>::max();
            for (int j = 0; j < std::max(d.columns, 1); ++j) {
                d.rings.append(r->valueRings.at(j));
                d.snaps.push_back(view.rings.value(r->valueRings.at(j)));
                d.rows = std::min(d.rows, d.snaps.back().count);
            }
            d.points.resize(size_t(d.rings.size()), std::vector<S_RingPoint>(size_t(kChunkPoints)));
        }
        d.fields = std::max(d.fields, d.columns);
        devices.push_back(std::move(d));
        if (!several)
            break;
    }
    text += '\n';
    if (device->write(text) != text.size())
        return false;
    // Rows are bounded by the shortest ring used; with several devices by the longest device,
    // a shorter one's fields left empty.
    int rows = 0;
    QList<const SampleRing *> used;
    for (const CsvDevice &d : devices) {
        rows = std::max(rows, d.rows);
        used += d.rings;
    }
    if (used.isEmpty())
        return true;
    const qint64 start = device->pos();
    int from = 0;
    for (int tries = 0;; ++tries) {
        WriteTry t;
        t.begin = std::max(from, heldNow(used, view));
        if (rows > 0 && t.begin >= rows)
            return false; // the rings dropped everything viewed
        Copied c = Copied::All;
        for (int i = t.begin; i < rows && c == Copied::All;) {
            const int k = std::min(kChunkPoints, rows - i);
            for (CsvDevice &d : devices) {
                const int own = std::clamp(d.rows - i, 0, k);
                for (int j = 0; j < d.rings.size() && c == Copied::All; ++j)
                    c = copyViewed(*d.rings.at(j), d.snaps[size_t(j)], i, own, d.points[size_t(j)].data(), t.heldFrom);
                if (c != Copied::All)
                    break;
            }
            if (c != Copied::All)
                break;
            t.copied += k;
            text.clear();
            for (int row = 0; row < k; ++row) {
                for (const CsvDevice &d : devices) {
                    if (i + row >= d.rows) {
                        text += QByteArray(1 + d.fields, ',');
                        continue;
                    }
                    text += QByteArray::number(d.points[0][size_t(row)].key, 'g', 6) + ',';
                    for (int j = 0; j < d.columns; ++j)
                        text += QByteArray::number(d.points[size_t(j)][size_t(row)].value, 'g', 6) + ',';
                    text += QByteArray(d.fields - d.columns, ',');
                }
                text += '\n';
            }
            if (device->write(text) != text.size())
                return false;
            i += k;
        }
        if (c == Copied::All)
            break;
        const int next = nextFrom(t, 1, rows, tries);
        if (!tryAgain(c, tries, device, start, next, rows))
            return false;
        from = next;
    }
    return cutAfter(device);
}

bool writeOscProjectFile(const QString &path, const S_OscProject &project, bool withReceives)
{
    return writeOscProjectFile(path, oscSaveView(project), withReceives);
}

bool writeOscProjectFile(const QString &path, const S_OscSaveView &view, bool withReceives)
{
    QSaveFile file;
    if (GuardedFile::openForSave(file, path) != GuardedFile::Status::Ok)
        return false;
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_5_15);
    return GuardedFile::commitSave(file, writeOscProject(out, view, withReceives)) == GuardedFile::Status::Ok;
}

bool readOscProjectFile(const QString &path, S_OscProject &project, bool withReceives)
{
    QFile file;
    if (GuardedFile::open(path, kOscFileMaxBytes, file) != GuardedFile::Status::Ok)
        return false;
    return readOscProject(&file, project, withReceives);
}

bool writeOscCsvFile(const QString &path, const S_OscProject &project)
{
    return writeOscCsvFile(path, oscSaveView(project));
}

bool writeOscCsvFile(const QString &path, const S_OscSaveView &view)
{
    QSaveFile file;
    if (GuardedFile::openForSave(file, path) != GuardedFile::Status::Ok)
        return false;
    return GuardedFile::commitSave(file, writeOscCsv(&file, view)) == GuardedFile::Status::Ok;
}
