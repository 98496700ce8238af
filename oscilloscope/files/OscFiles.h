#pragma once

#include "oscilloscope/model/OscSetting.h"

#include <QHash>

class QDataStream;
class QIODevice;
class SampleRing;

// The oscilloscope's project (.zkoscpro) and recording (.zkosc) streams: the setting block, the
// device sets by device index, and for a recording the receive rings by device index. Maps are
// written from the largest key down, as the files have always been. Readers check the stream
// and every value that later sizes or indexes something, and hand back nothing on a failure.
// Thread: any (plain functions on caller-owned records).

// Limits a stored file must keep.
constexpr int kOscFileMaxDevices = 64;
constexpr int kOscFileMaxChannels = 16;
constexpr int kOscFileMaxLangEntries = 64;
// The largest ring a file may ask for; the model caps its own rings at the same size.
constexpr int kOscFileMaxRingPoints = 5000000;
// Projects and recordings above this size are not opened.
constexpr qint64 kOscFileMaxBytes = qint64(4) << 30;

QDataStream &operator<<(QDataStream &out, const S_TraceSetting &s);
QDataStream &operator>>(QDataStream &in, S_TraceSetting &s);
QDataStream &operator<<(QDataStream &out, const S_OscValueChannel &c);
QDataStream &operator>>(QDataStream &in, S_OscValueChannel &c);
QDataStream &operator<<(QDataStream &out, const S_OscIOChannel &c);
QDataStream &operator>>(QDataStream &in, S_OscIOChannel &c);
QDataStream &operator<<(QDataStream &out, const S_OscDeviceSet &set);
// Sets ReadCorruptData on a channel map with too many or duplicate keys or a channel axis > 3.
QDataStream &operator>>(QDataStream &in, S_OscDeviceSet &set);
// What a ring held when a save looked at it: `count` points from serial number `first` on, and
// how often it had been reset by then.
struct S_OscRingSnap
{
    qint64 first = 0;
    int count = 0;
    quint64 resets = 0;
};

// A save's view of a project: the layout copied, the rings shared, and what each ring held at
// the moment the view was taken; no point is copied. The rings' owner may go on pushing while
// a save writes the view from another thread: a full ring drops its oldest points, and the
// save then writes, per device, the viewed points that every ring still holds (rings stay
// aligned point for point); a ring reset since the view fails the save.
struct S_OscSaveView
{
    S_OscProject project;
    QHash<const SampleRing *, S_OscRingSnap> rings;
};
// Any thread.
S_OscSaveView oscSaveView(const S_OscProject &project);

QDataStream &operator<<(QDataStream &out, const S_OscReceive &r);
// Both ring lists come back with 16 rings: a stored list of another length is cut or filled
// with empty rings, a stored capacity above the cap is lowered to it (each with a log line).
QDataStream &operator>>(QDataStream &in, S_OscReceive &r);

// Writes the project layout, and the receive rings after it when `withReceives`.
void writeOscProject(QDataStream &out, const S_OscProject &project, bool withReceives);
// The same from a view; false when a ring was reset since the view, or the points of a
// device could not be written aligned (the stream's device must then be seekable).
bool writeOscProject(QDataStream &out, const S_OscSaveView &view, bool withReceives);
// Reads the project layout (and the rings when `withReceives`) into `project`, which is left
// as it was unless every block read and validated. The setting comes back with state and
// tipMode 0, and a maxPoints above the ring cap lowered to it.
bool readOscProject(QIODevice *device, S_OscProject &project, bool withReceives);

// In-memory forms of the two above.
QByteArray encodeOscProject(const S_OscProject &project, bool withReceives);
bool decodeOscProject(QByteArray bytes, S_OscProject &project, bool withReceives);

// True when a trace setting read from a file is one the trace tasks can run with.
bool isUsableTraceSetting(const S_TraceSetting &s);
// True when a setting read from a file can size rings and windows.
bool isUsableOscSetting(const S_OscSetting &s);

// Takes a project read from a file into `target`: the setting, each device's trace setting and
// channels (with fresh plot links), the device's rings emptied. With `checkDevices` the device
// count and each device's axis count must match, else the message and no change.
QString mergeOscProject(S_OscProject &target, const S_OscProject &source, bool checkDevices);

// The value samples as text: "TimeStamp," and the channel captions each followed by ", ",
// then one row per point. Rows are bounded by the shortest ring used. Several devices stand
// side by side (those that show a channel), each with its own time column and every header
// prefixed "Node <index> "; a device with fewer points leaves its fields empty in later rows.
QByteArray oscCsv(const S_OscProject &project);
// The same from a view, written to `device`; false as for writeOscProject or on a write error.
bool writeOscCsv(QIODevice *device, const S_OscSaveView &view);

// File forms. Saves go through a temporary file that replaces the target only when complete; a
// failed save leaves GuardedFile::lastFailure() of the calling thread saying why.
bool writeOscProjectFile(const QString &path, const S_OscProject &project, bool withReceives);
bool readOscProjectFile(const QString &path, S_OscProject &project, bool withReceives);
bool writeOscCsvFile(const QString &path, const S_OscProject &project);
// From a view, on any thread (see S_OscSaveView).
bool writeOscProjectFile(const QString &path, const S_OscSaveView &view, bool withReceives);
bool writeOscCsvFile(const QString &path, const S_OscSaveView &view);
