#include "platform/settings/IniGuard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>

namespace IniGuard {

namespace {

struct Line
{
    QByteArray text;     // one logical line, continuation lines included
    QByteArray section;  // the section it stands in
};

// Logical lines as Qt's INI reader sees them: a backslash right before the line end
// continues the line.
QList<Line> logicalLines(const QByteArray &bytes)
{
    QList<Line> out;
    QByteArray section = "General";
    QByteArray current;
    const QList<QByteArray> physical = bytes.split('\n');
    for (int i = 0; i < physical.size(); ++i) {
        QByteArray part = physical.at(i);
        current += part;
        if (i + 1 < physical.size())
            current += '\n';
        QByteArray trimmed = part;
        while (trimmed.endsWith('\r'))
            trimmed.chop(1);
        if (trimmed.endsWith('\\') && i + 1 < physical.size())
            continue;
        const QByteArray head = current.trimmed();
        if (head.startsWith('[')) {
            const int close = head.indexOf(']');
            section = head.mid(1, close > 0 ? close - 1 : -1);
        }
        out.append({current, section});
        current.clear();
    }
    return out;
}

bool isValueLine(const QByteArray &line)
{
    const QByteArray head = line.trimmed();
    return !head.startsWith('[') && !head.startsWith(';') && !head.startsWith('#') && head.contains('=');
}

// Reads the one entry of `line` with QSettings, alone in a scratch file.
bool readsSafely(const QTemporaryDir &scratch, int n, const QByteArray &line)
{
    // A fresh name each time: QSettings keeps parsed files cached by name.
    const QString probe = scratch.filePath(QStringLiteral("probe-%1.ini").arg(n));
    {
        QFile f(probe);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write("[probe]\n");
        f.write(line);
        f.write("\n");
    }
    try {
        QSettings settings(probe, QSettings::IniFormat);
        for (const QString &key : settings.allKeys())
            settings.value(key);
        return true;
    } catch (const std::exception &) {
        return false;
    } catch (...) {
        return false;
    }
}

QString keyText(const Line &line)
{
    const QByteArray head = line.text.trimmed();
    return QString::fromUtf8(line.section) + QLatin1Char('/') +
           QString::fromUtf8(head.left(head.indexOf('=')).trimmed().left(80));
}

struct Scan
{
    Check check;
    QList<Line> lines;
    QList<int> bad; // indexes into lines
};

Scan scan(const QString &iniFile)
{
    Scan s;
    const QFileInfo info(iniFile);
    s.check.exists = info.exists() || info.isSymLink();
    if (!s.check.exists)
        return s;
    const QString target = info.canonicalFilePath();
    const QFileInfo real(target);
    if (target.isEmpty() || !real.isFile()) {
        s.check.regularFile = false;
        return s;
    }
    if (real.size() > MaxFileBytes) {
        s.check.tooLarge = true;
        return s;
    }
    QFile f(target);
    if (!f.open(QIODevice::ReadOnly))
        return s; // QSettings cannot read it either: it starts empty
    const QByteArray bytes = f.read(MaxFileBytes + 1);
    if (bytes.size() > MaxFileBytes) {
        s.check.tooLarge = true;
        return s;
    }
    if (!bytes.contains("@Variant("))
        return s;
    s.lines = logicalLines(bytes);
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return s;
    for (int i = 0; i < s.lines.size(); ++i) {
        const Line &line = s.lines.at(i);
        if (!isValueLine(line.text) || !line.text.contains("@Variant("))
            continue;
        if (!readsSafely(scratch, i, line.text)) {
            s.bad.append(i);
            s.check.unreadable.append(keyText(line));
        }
    }
    return s;
}

// Renames the name itself: a link is moved, never what it points to, and nothing is copied
// (QFile::rename would refuse a dangling link and fall back to copying, which blocks on a FIFO).
bool keepAside(const QString &iniFile)
{
    const QString aside = iniFile + QStringLiteral(".damaged");
    const QFileInfo old(aside);
    if (old.isSymLink() || (old.exists() && !old.isDir()))
        QFile::remove(aside);
    return ::rename(QFile::encodeName(iniFile).constData(), QFile::encodeName(aside).constData()) == 0;
}

} // namespace

Check check(const QString &iniFile)
{
    return scan(iniFile).check;
}

Repair repair(const QString &iniFile)
{
    Repair r;
    const Scan s = scan(iniFile);
    if (s.check.ok())
        return r;
    if (!s.check.regularFile || s.check.tooLarge) {
        const QString why = s.check.tooLarge ? QStringLiteral("larger than %1 bytes").arg(MaxFileBytes)
                                             : QStringLiteral("not a regular file");
        r.usable = keepAside(iniFile);
        r.notes.append(r.usable ? QStringLiteral("%1 is %2: moved aside to %1.damaged, settings start empty")
                                      .arg(iniFile, why)
                                : QStringLiteral("%1 is %2 and cannot be moved aside").arg(iniFile, why));
        return r;
    }
    // Keep the file as it was, then write it again without the entries that cannot be read.
    const QString aside = iniFile + QStringLiteral(".damaged");
    QFile::remove(aside);
    if (!QFile::copy(iniFile, aside)) {
        r.usable = false;
        r.notes.append(QStringLiteral("%1 holds unreadable entries and cannot be kept aside").arg(iniFile));
        return r;
    }
    QByteArray kept;
    for (int i = 0; i < s.lines.size(); ++i) {
        if (!s.bad.contains(i))
            kept += s.lines.at(i).text;
    }
    QSaveFile out(QFileInfo(iniFile).canonicalFilePath());
    if (!out.open(QIODevice::WriteOnly) || out.write(kept) != kept.size() || !out.commit()) {
        r.usable = false;
        r.notes.append(QStringLiteral("%1 holds unreadable entries and cannot be rewritten").arg(iniFile));
        return r;
    }
    for (const QString &key : s.check.unreadable)
        r.notes.append(QStringLiteral("%1: entry %2 cannot be read, removed (the file as it was is %1.damaged)")
                           .arg(iniFile, key));
    return r;
}

} // namespace IniGuard
