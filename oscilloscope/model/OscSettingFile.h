#pragma once

#include "oscilloscope/model/OscSetting.h"

class QDataStream;

// The oscilloscope setting's 61-byte stream block (every field but tipMode, in record order)
// and the auto-save file that holds nothing else. Thread: any.
QDataStream &operator<<(QDataStream &out, const S_OscSetting &setting);
// Reads the block; state and tipMode come back 0. The stream's status tells a short read.
QDataStream &operator>>(QDataStream &in, S_OscSetting &setting);

// Largest spectrum window a stored setting may ask for.
constexpr int kOscMaxFftWindow = 65536;
// The auto-saved setting is a few hundred bytes; larger files are not read.
constexpr qint64 kOscSettingFileMaxBytes = 64 * 1024;

// Decodes a setting from the bytes of an auto-save file; false (and `setting` untouched) when
// the bytes are short or hold values the oscilloscope cannot run with.
bool decodeOscSetting(const QByteArray &bytes, S_OscSetting &setting);
// A setting file holding one whole block and nothing after it.
bool readOscSettingFile(const QString &path, S_OscSetting &setting);

enum class OscAutoSaveRead {
    Read,     // one whole setting block
    Missing,  // no file: the defaults
    KeptAside, // not one whole block: moved to "<path>.damaged"; its leading block when readable
    NotKept,  // not one whole block and it could not be moved aside: nothing may be written over it
};
// The auto-save at start-up. A file that is not exactly one readable setting block (cut,
// lengthened, wrong values, no regular file, unreadable) is moved aside to "<path>.damaged"
// (replacing an older one) before defaults are written over it; `note` then says so. A
// lengthened file's leading block is still used when it reads.
OscAutoSaveRead readOscAutoSave(const QString &path, S_OscSetting &setting, QString *note);
bool writeOscSettingFile(const QString &path, const S_OscSetting &setting);
