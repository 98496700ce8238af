/*
 * Turns drive database entries into register definitions for a simulated drive and locates the
 * sample database they come from. sampleEntry searches the map that sampleDatabase loads once from
 * sampleFolder, and define hands an entry's registers to the drive in one batch. The folder is
 * fixed by the first load: changing ZK_SAMPLE_DATABASE afterwards does not reload the map.
 */
#include "tests/support/SimDriveDatabase.h"

#include "devicelib/protocol/VirtualAddrCell.h"
#include "devicelib/database/ZKDatabaseManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

void SimDriveDatabase::define(SimDrive &drive, const S_DatabaseEntry &entry)
{
    const struct
    {
        const QMap<quint32, S_RegDef> *table;
        int area;
    } tables[] = {
        {&entry.PnRegDef, RegArea_Pn},    {&entry.OpeRegDef, RegArea_Op},   {&entry.InfoRegDef, RegArea_Info},
        {&entry.UnRegDef, RegArea_Mon},   {&entry.TraceDef, RegArea_Trace},
    };
    QList<SimRegisterDef> defs;
    for (const auto &t : tables) {
        for (const S_RegDef &reg : *t.table) {
            // A data length of 4 stays 4; any other value, 0 included, becomes 2.
            const int dataLen = reg.DataLength() == 4 ? 4 : 2;
            // An array size of 0 still gives one register. Number 0x100 with size 3 gives 0x100,
            // 0x101 and 0x102.
            for (int element = 0; element < qMax<int>(1, reg.NumOfArray); ++element) {
                const int index = int(reg.RegNumber) + element;
                if (drive.hasRegister(t.area, index))
                    continue;
                SimRegisterDef d;
                d.area = t.area;
                d.index = index;
                d.dataLen = dataLen;
                d.defaults = {quint32(reg.Default)};
                d.readOnly = reg.ReadOnly();
                d.checkRange = true;
                d.isSigned = reg.WithSign();
                d.lower = reg.LowerLimit;
                d.upper = reg.UpperLimit;
                defs.append(d);
            }
        }
    }
    drive.defineRegisters(defs);
}

QString SimDriveDatabase::sampleFolder()
{
    if (qEnvironmentVariableIsEmpty("ZK_SAMPLE_DATABASE")) {
        const QDir staged(QCoreApplication::applicationDirPath() + QStringLiteral("/../root/Resource/Database"));
        if (staged.exists())
            qputenv("ZK_SAMPLE_DATABASE", staged.absolutePath().toLocal8Bit());
    }
    return qEnvironmentVariable("ZK_SAMPLE_DATABASE");
}

bool SimDriveDatabase::stageTwSeries(const QString &folder)
{
    const QString series = QStringLiteral("Param/ZK-Series/ZKTW_0000B001.json");
    const QDir target(folder);
    // QFile::copy does not overwrite, so staging twice into the same folder returns false the
    // second time.
    return target.mkpath(QFileInfo(series).path())
           && QFile::copy(QDir(sampleFolder()).filePath(series), target.filePath(series));
}

const QMap<S_DatabaseKey, S_DatabaseEntry> &SimDriveDatabase::sampleDatabase()
{
    // The lambda returns the map by value, so it outlives the manager that loaded it.
    static const QMap<S_DatabaseKey, S_DatabaseEntry> db = [] {
        ZKDatabaseManager manager(sampleFolder());
        manager.loadDatabase();
        return manager.getDatabaseMap();
    }();
    return db;
}

S_DatabaseEntry SimDriveDatabase::sampleEntry(int family, int busType, quint32 modelId)
{
    const auto &db = sampleDatabase();
    for (auto it = db.cbegin(); it != db.cend(); ++it) {
        // The first match in key order wins.
        if (it.key().family == family && it.key().busType == busType && it.key().modelId == modelId)
            return it.value();
    }
    return S_DatabaseEntry();
}
