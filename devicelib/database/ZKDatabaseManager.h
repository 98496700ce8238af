#pragma once

#include "devicelib/database/S_DatabaseEntry.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QStringList>

// Loads the drive database folder tree once and keeps its entries, four per file.
class ZKDatabaseManager : public QObject
{
    Q_OBJECT
public:
    using SeriesMap = QMap<QString, QMap<QString, QStringList>>;
    // A database file is read only when it is a regular file (after links) of at most this size,
    // far above any real one.
    static constexpr qint64 MaxFileBytes = 64 * 1024 * 1024;

    explicit ZKDatabaseManager(const QString &rootPath, QObject *parent = nullptr);

    // Empty on success, otherwise a user-readable error text.
    QString loadDatabase();
    bool readDatabaseFolder(const QFileInfo &file);

    SeriesMap getSeriesMap() const { return m_seriesMap; }
    const QMap<S_DatabaseKey, S_DatabaseEntry> &getDatabaseMap() const { return m_databaseMap; }

    static S_DatabaseEntry parseDatabase(const QJsonDocument &doc);
    static bool parseRegTable(int area, QMap<quint32, S_RegDef> &table, const QJsonObject &tableObj);
    static bool parseTraceValueTable(QMap<quint32, S_TraceValueDef> &table, const QJsonArray &items);
    static bool parseTraceBitTable(QMap<quint32, S_TraceBitDef> &table, const QJsonArray &items);
    static bool parseAlarmTable(QMap<quint32, S_AlarmDef> &table, const QJsonArray &items);

private:
    // One file read and parsed, ready to be stored; `error` holds its log reason when refused.
    struct ParsedFile
    {
        bool ok = false;
        QString error;
        S_DatabaseKey key;
        S_DatabaseEntry entry;
    };
    static ParsedFile parseFile(const QFileInfo &file);
    bool storeFile(const QFileInfo &file, const ParsedFile &parsed);

    QString m_rootPath;
    QMap<S_DatabaseKey, S_DatabaseEntry> m_databaseMap;
    SeriesMap m_seriesMap;
};
