#pragma once

// A file's bytes for a test's before/after comparison, a test's fixture written whole, and the
// entries of settings bytes. Any thread.

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QtTest>

// Empty when the file cannot be opened.
inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Fails the calling test when the file is not written whole.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// The entries of settings bytes as QSettings reads them, from a private copy (QSettings keeps
// the files it read by name). Empty when the copy cannot be written.
inline QVariantMap settingsEntries(const QByteArray &bytes)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.ini"));
    QFile f(copy);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    f.close();
    QVariantMap out;
    QSettings s(copy, QSettings::IniFormat);
    for (const QString &key : s.allKeys())
        out.insert(key, s.value(key));
    return out;
}
