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
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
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

void writeRing(QDataStream &out, const SampleRing &ring)
{
    out << qint32(ring.capacity()) << qint32(ring.count());
    std::vector<quint64> chunk;
    chunk.reserve(2 * size_t(std::min(ring.count(), kChunkPoints)));
    for (int done = 0; done < ring.count();) {
        const int n = std::min(kChunkPoints, ring.count() - done);
        chunk.clear();
        for (int k = 0; k < n; ++k) {
            const S_RingPoint &p = ring.at(done + k);
            quint64 a, b;
            std::memcpy(&a, &p.key, 8);
            std::memcpy(&b, &p.value, 8);
            chunk.push_back(qToBigEndian(a));
            chunk.push_back(qToBigEndian(b));
        }
        out.writeRawData(reinterpret_cast<const char *>(chunk.data()), int(chunk.size() * 8));
        done += n;
    }
}

// A ring keeps its stored capacity, lowered to the model's cap, and the first `capacity` of its
// points; the rest are read and dropped. With `keep` false the ring is read past, nothing is
// allocated, and null comes back with the stream still good.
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
    if (capacity > kOscFileMaxRingPoints) {
        qDebug() << "readRing" << "capacity" << capacity << "clamped to" << kOscFileMaxRingPoints;
        capacity = kOscFileMaxRingPoints;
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

void writeRingList(QDataStream &out, const QList<SampleRing *> &rings)
{
    out << quint32(rings.size());
    for (const SampleRing *r : rings)
        writeRing(out, *r);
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

QDataStream &operator<<(QDataStream &out, const S_OscReceive &r)
{
    writeRingList(out, r.ioRings);
    writeRingList(out, r.valueRings);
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
    out << project.setting;
    writeDeviceMap(out, project.deviceSets, [&out](const S_OscDeviceSet &set) { out << set; });
    if (withReceives) {
        writeDeviceMap(out, project.receives, [&out](const QSharedPointer<S_OscReceive> &r) {
            if (r)
                out << *r;
            else
                out << S_OscReceive();
        });
    }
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
    }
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
    QByteArray text;
    if (project.deviceSets.isEmpty())
        return text;
    const int device = project.deviceSets.firstKey();
    const S_OscDeviceSet &set = project.deviceSets.first();
    text += "TimeStamp,";
    for (const S_OscValueChannel &c : set.valueChannels)
        text += c.caption().toUtf8() + ", ";
    text += '\n';
    const QSharedPointer<S_OscReceive> r = project.receives.value(device);
    if (!r || r->valueRings.isEmpty())
        return text;
    const int columns = std::min(set.valueChannels.size(), r->valueRings.size());
    int rows = r->valueRings.first()->count();
    for (int j = 0; j < columns; ++j)
        rows = std::min(rows, r->valueRings.at(j)->count());
    const SampleRing *timeRing = r->valueRings.first();
    for (int i = 0; i < rows; ++i) {
        text += QByteArray::number(timeRing->at(i).key, 'g', 6) + ',';
        for (int j = 0; j < columns; ++j)
            text += QByteArray::number(r->valueRings.at(j)->at(i).value, 'g', 6) + ',';
        text += '\n';
    }
    return text;
}

bool writeOscProjectFile(const QString &path, const S_OscProject &project, bool withReceives)
{
    QSaveFile file;
    if (GuardedFile::openForSave(file, path) != GuardedFile::Status::Ok)
        return false;
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_5_15);
    writeOscProject(out, project, withReceives);
    return out.status() == QDataStream::Ok && file.commit();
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
    return GuardedFile::saveWhole(path, oscCsv(project)) == GuardedFile::Status::Ok;
}
