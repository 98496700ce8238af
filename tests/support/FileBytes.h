#pragma once

// A file's bytes for a test's before/after comparison, and a seed file written whole.
// Any thread.

#include <QByteArray>
#include <QFile>
#include <QString>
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
