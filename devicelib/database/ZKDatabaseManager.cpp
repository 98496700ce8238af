/*
 * Loads the drive database from disk and turns each accepted JSON file into four in-memory
 * entries, one per bus variant. loadDatabase lists the series folders, parses their files on
 * several threads into per-file slots, stores the results on the calling thread in name order and
 * last derives the series index from the stored keys. Parsing is static and touches no member,
 * which is what lets it run side by side; storeFile alone writes m_databaseMap. The small text and
 * number helpers turn missing or unreadable values into defaults, so one bad field does not reject
 * a file.
 */
#include "devicelib/database/ZKDatabaseManager.h"

#include "platform/files/GuardedFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonValue>
#include <QJsonParseError>
#include <QThread>
#include <QVector>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Every scalar of a database file is a JSON string; anything else reads as the empty text.
QString str(const QJsonObject &obj, QLatin1String key)
{
    // A bare JSON number such as 5 also ends up as empty text, which the number helpers below then
    // turn into 0.
    const QJsonValue v = obj.value(key);
    return v.isString() ? v.toString() : QString();
}

QJsonArray arr(const QJsonObject &obj, QLatin1String key)
{
    return obj.value(key).toArray();
}

// "0x1F" and "1F" both give 31. Empty, malformed or more than 32-bit text gives 0, which callers
// cannot tell from a stored zero.
quint32 hexU32(const QString &text)
{
    bool ok = false;
    const quint32 v = text.toUInt(&ok, 16);
    return ok ? v : 0;
}

// Strictly base 10: "0x10" gives 0, not 16, so each key needs the helper that matches its
// notation.
quint32 decU32(const QString &text)
{
    bool ok = false;
    const quint32 v = text.toUInt(&ok, 10);
    return ok ? v : 0;
}

int decI32(const QString &text)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? v : 0;
}

// Flags are set unless the text says false.
bool flag(const QString &text)
{
    // An absent key arrives as empty text and therefore counts as set.
    return text != QLatin1String("False") && text != QLatin1String("FALSE") && text != QLatin1String("false");
}

struct TextCode
{
    const char *text;
    int code;
};

// The code of a text that must match exactly; `fallback` for every other text.
template <size_t N>
int codeOf(const QString &text, const TextCode (&table)[N], int fallback)
{
    for (const TextCode &entry : table)
        if (text == QLatin1String(entry.text))
            return entry.code;
    return fallback;
}

// An absent or unknown level becomes 1, the same code as ACCLVL_USER1.
int accessLevel(const QString &text)
{
    static const TextCode table[] = {{"ACCLVL_USER1", 1}, {"ACCLVL_USER2", 2}, {"ACCLVL_USER3", 3}, {"ACCLVL_SYSTEM", 4}};
    return codeOf(text, table, 1);
}

// The codes equal E_DisplayFormat and go into a two-bit descriptor field, so none may exceed 3.
int displayCode(const QString &text)
{
    static const TextCode table[] = {
        {"PRMDEF_BASENBL", 0}, {"PRMDEF_BASEHEX", 1}, {"PRMDEF_BASEDEC", 2}, {"PRMDEF_BASEBIT", 3}};
    return codeOf(text, table, 0);
}

// Unknown texts get 4, a code that no listed text has. The descriptor keeps three bits for it, so
// 7 is the highest code that fits.
int storageCode(const QString &text)
{
    static const TextCode table[] = {
        {"PRMDEF_EEPROM_IF", 0}, {"PRMDEF_EEPROM_SDA", 1}, {"PRMDEF_EEPROM_COA", 2}, {"PRMDEF_EEPROM_MBB", 3}};
    return codeOf(text, table, 4);
}

// The four per-variant levels, keys `prefix` + AP, PN, M3 and ECAT.
void readLevels(const QJsonObject &obj, const char *prefix, std::initializer_list<int *> levels)
{
    // Callers pass their pointers in exactly this order and at most four of them, because i
    // indexes this array without a bound check.
    static const char *const buses[] = {"AP", "PN", "M3", "ECAT"};
    int i = 0;
    for (int *level : levels) {
        const QString key = QLatin1String(prefix) + QLatin1String(buses[i++]);
        const QJsonValue v = obj.value(key);
        *level = accessLevel(v.isString() ? v.toString() : QString());
    }
}

// "0x" anywhere: unsigned 32-bit hexadecimal; otherwise signed 64-bit decimal.
qint64 limitNumber(const QString &text)
{
    // "0xFFFFFFFF" gives 4294967295, not -1, while "-100" stays -100. "-0x10" takes the
    // hexadecimal branch, cannot be read as unsigned and gives 0.
    bool ok = false;
    if (text.contains(QLatin1String("0x"))) {
        const quint32 v = text.toUInt(&ok, 16);
        return ok ? qint64(v) : 0;
    }
    const qint64 v = text.toLongLong(&ok, 10);
    return ok ? v : 0;
}

// Language keys repeat in every text; sharing one string for the usual key saves memory.
QString languageKey(const QString &text)
{
    return text == g_CurrentLanguage ? g_CurrentLanguage : text;
}

// Both maps get the same language keys; when a language occurs twice, the later item replaces the
// earlier one.
S_LangText langText(const QJsonArray &items)
{
    S_LangText t;
    for (const QJsonValue &item : items) {
        const QJsonObject o = item.toObject();
        const QString lang = languageKey(str(o, QLatin1String("Language")));
        t.names.insert(lang, str(o, QLatin1String("Name")));
        t.marks.insert(lang, str(o, QLatin1String("Mark")));
    }
    return t;
}

S_LangText names(const QJsonObject &obj)
{
    return langText(arr(obj, QLatin1String("Names")));
}

} // namespace

ZKDatabaseManager::ZKDatabaseManager(const QString &rootPath, QObject *parent)
    : QObject(parent), m_rootPath(rootPath)
{
}

// Succeeds as soon as one entry is stored: refused files are only logged, and the error text comes
// back when a folder is missing or the map ends up empty.
QString ZKDatabaseManager::loadDatabase()
{
    const QDir root(m_rootPath);
    // The empty path needs its own test, since QDir takes it as the current directory, which
    // exists.
    if (m_rootPath.isEmpty() || !root.exists()) {
        qDebug() << "ZKDatabaseManager::loadDatabase" << "Database path is not exist!";
        return tr("数据库路径不存在！  路径:%1").arg(m_rootPath);
    }
    const QString paramPath = m_rootPath + QStringLiteral("/Param");
    const QDir param(paramPath);
    if (!param.exists()) {
        qDebug() << "ZKDatabaseManager::loadDatabase" << "Database/Param path is not exist!";
        return tr("Database/Param路径不存在！  路径:%1").arg(paramPath);
    }
    qDebug() << "ZKDatabaseManager::loadDatabase" << "Find in" << param.absolutePath();

    // Series folders and their files in name order; -1 marks the start of a series.
    QFileInfoList items;
    const QFileInfoList series =
        param.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &folder : series) {
        // The folder's own entry serves as the series marker; both loops below recognise it by
        // isDir().
        items.append(folder);
        // System entries too (links to FIFOs or devices, dangling links): each is refused with
        // its log line instead of passing unseen.
        items.append(QDir(folder.absoluteFilePath())
                         .entryInfoList({QStringLiteral("*.json")}, QDir::Files | QDir::System,
                                        QDir::Name | QDir::IgnoreCase));
    }

    // Files are read and parsed side by side; logging and storing then follow the name order,
    // so the outcome is the same as reading them one after the other.
    QVector<ParsedFile> parsed(items.size());
    // Each worker draws its next index from this counter, so no file is parsed twice and each slot
    // of parsed has a single writer. The vector already has its full size, because growing it
    // would move slots that other threads are writing.
    std::atomic<int> next{0};
    auto work = [&]() {
        for (int i = next++; i < items.size(); i = next++)
            if (!items.at(i).isDir())
                parsed[i] = parseFile(items.at(i));
    };
    // The calling thread is one of the workers: with 8 cores and 20 items the loop starts 7
    // threads and work() below is the eighth.
    const int workers = qBound(1, QThread::idealThreadCount(), int(items.size()));
    std::vector<std::thread> threads;
    for (int w = 1; w < workers; ++w)
        threads.emplace_back(work);
    work();
    // All workers must be finished before parsed is read, and before the locals that the lambda
    // holds by reference go away.
    for (std::thread &t : threads)
        t.join();

    for (int i = 0; i < items.size(); ++i) {
        const QFileInfo &item = items.at(i);
        if (item.isDir()) {
            qDebug() << "ZKDatabaseManager::loadDatabase" << "FindingSeries:" << item.absoluteFilePath();
            continue;
        }
        const bool ok = storeFile(item, parsed.at(i));
        // Releases the slot's parsed data once it is stored, instead of holding every file's
        // result until the loop ends.
        parsed[i] = ParsedFile();
        qDebug() << "ZKDatabaseManager::loadDatabase" << item.fileName() << " Result :" << ok;
    }

    // Rebuilt from the stored keys rather than from the file list, so refused files never show up.
    // readDatabaseFolder does not refresh this index.
    m_seriesMap.clear();
    for (auto it = m_databaseMap.cbegin(); it != m_databaseMap.cend(); ++it) {
        QStringList &names = m_seriesMap[it.key().familyCode][it.key().busName];
        if (!names.contains(it.key().name))
            names.append(it.key().name);
    }
    return m_databaseMap.isEmpty() ? tr("无可用数据库！") : QString();
}

// Takes a single file, despite its name, and runs the same two stages as loadDatabase, one after
// the other.
bool ZKDatabaseManager::readDatabaseFolder(const QFileInfo &file)
{
    return storeFile(file, parseFile(file));
}

// Runs on worker threads, so it must stay free of member access and logging; a refusal travels in
// out.error and storeFile logs it later.
ZKDatabaseManager::ParsedFile ZKDatabaseManager::parseFile(const QFileInfo &file)
{
    ParsedFile out;
    // The key comes from the file name alone and is checked first, so a badly named file is never
    // opened. baseName() ends at the first dot.
    out.key.parseName(file.baseName());
    if (!out.key.valid) {
        out.error = QStringLiteral("文件名称格式错误!");
        return out;
    }
    // A link to a FIFO would block the start for ever, one to a device would read without end.
    const GuardedFile::Read read = GuardedFile::read(file.filePath(), MaxFileBytes);
    switch (read.status) {
    case GuardedFile::Status::Ok:
        break;
    case GuardedFile::Status::Missing:
    case GuardedFile::Status::NotRegular:
        out.error = QStringLiteral("Not a regular file!");
        return out;
    case GuardedFile::Status::TooLarge:
        out.error = QStringLiteral("File too large!");
        return out;
    case GuardedFile::Status::Unreadable:
    case GuardedFile::Status::Unwritable:
        out.error = QStringLiteral("Read Failed!");
        return out;
    }
    const QByteArray &bytes = read.bytes;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        out.error = QStringLiteral("Json Read Error: \"%1\"").arg(error.errorString());
        return out;
    }
    // Valid JSON is enough to get here: a root that is not an object reads as an empty one and
    // yields an entry with empty tables.
    out.entry = parseDatabase(doc);
    out.ok = true;
    return out;
}

// Stores one parsed file under four keys that differ in their bus type and name; a refused file is
// logged and leaves the map as it was.
bool ZKDatabaseManager::storeFile(const QFileInfo &file, const ParsedFile &parsed)
{
    if (!parsed.ok) {
        qDebug().noquote() << "ZKDatabaseManager::readDatabaseFolder" << QStringLiteral("\"%1\"").arg(file.fileName())
                           << parsed.error;
        return false;
    }
    S_DatabaseKey key = parsed.key;
    S_DatabaseEntry entry = parsed.entry;

    // Stored in the order AP, M3, PN, ECAT.
    static const struct { int type; const char *name; } variants[] = {{0, "AP"}, {2, "M3"}, {1, "PN"}, {3, "ECAT"}};
    bool first = true;
    for (const auto &v : variants) {
        key.busType = v.type;
        key.busName = QString::fromLatin1(v.name);
        // The same working entry is adjusted for each variant in turn, and the insert below copies
        // its state at that moment, so this call has to come before it.
        entry.applyAccessLevel(v.type);
        if (first) {
            entry.header.name = key.name;
            entry.header.parseName(key.name);
            first = false;
        }
        // A later file with an equal key replaces the earlier one, its key texts included, so the
        // series index names the file whose definitions are in use.
        m_databaseMap.remove(key);
        m_databaseMap.insert(key, entry);
    }
    return true;
}

// Missing sections read as empty arrays, so a partial file gives an entry with empty tables
// instead of an error.
S_DatabaseEntry ZKDatabaseManager::parseDatabase(const QJsonDocument &doc)
{
    S_DatabaseEntry entry;
    const QJsonObject root = doc.object();
    entry.header.Version = str(root, QLatin1String("Version"));

    for (const QJsonValue &item : arr(root, QLatin1String("GroupDefine"))) {
        const QJsonObject o = item.toObject();
        S_GroupDef g;
        g.ID = decI32(str(o, QLatin1String("ID")));
        g.Names = names(o);
        entry.GroupDefine.insert(g.ID, g);
    }

    // Any table name not listed here lands in PnRegDef with area 0. Several tables may feed the
    // same map, in which case the first definition of a register number stays.
    for (const QJsonValue &item : arr(root, QLatin1String("TableList"))) {
        const QJsonObject table = item.toObject();
        const QString name = str(table, QLatin1String("Name"));
        if (name == QLatin1String("OpeRegDef"))
            parseRegTable(2, entry.OpeRegDef, table);
        else if (name == QLatin1String("InfoRegDef"))
            parseRegTable(3, entry.InfoRegDef, table);
        else if (name == QLatin1String("UnRegDef"))
            parseRegTable(4, entry.UnRegDef, table);
        else if (name == QLatin1String("TraceDef"))
            parseRegTable(5, entry.TraceDef, table);
        else
            parseRegTable(0, entry.PnRegDef, table);
    }

    const QJsonObject functions = root.value(QLatin1String("FunctionTabls")).toObject();
    parseTraceValueTable(entry.TraceValueTable, arr(functions, QLatin1String("TraceValueTable")));
    parseTraceBitTable(entry.TraceBitTable, arr(functions, QLatin1String("TraceBitTable")));
    parseAlarmTable(entry.WarnErrorTable, arr(functions, QLatin1String("Warn&ErrorTable")));
    return entry;
}

// Adds to the table without clearing it, unlike the trace and alarm parsers, because parseDatabase
// may call it repeatedly for one map. The result is always true.
bool ZKDatabaseManager::parseRegTable(int area, QMap<quint32, S_RegDef> &table, const QJsonObject &tableObj)
{
    for (const QJsonValue &item : arr(tableObj, QLatin1String("ParamList"))) {
        const QJsonObject reg = item.toObject();
        const QJsonObject base = reg.value(QLatin1String("BaseAttribute")).toObject();
        auto attr = [&base](const char *key) { return str(base, QLatin1String(key)); };

        S_RegDef def;
        def.area = area;
        def.Group = decI32(str(reg, QLatin1String("Group")));
        def.RegNumber = hexU32(attr("RegNumber"));
        readLevels(base, "AccessLevel_",
                   {&def.AccessLevel_AP, &def.AccessLevel_PN, &def.AccessLevel_M3, &def.AccessLevel_ECAT});

        // Packs the attributes at the positions the S_RegDef getters read. Example: NeedReboot and
        // WithSign set, the other flags "False", PRMDEF_BASEDEC, Decimals "1", PRMDEF_EEPROM_SDA
        // and DataLength "4" give 0x10 + 0x20 + 0x100 + 0x200 + 0x02000000 + 0x40000000 =
        // 0x42000330.
        quint32 d = 0;
        d |= quint32(flag(attr("AxisCommon"))) << 3;
        d |= quint32(flag(attr("NeedReboot"))) << 4;
        d |= quint32(flag(attr("WithSign"))) << 5;
        d |= quint32(flag(attr("ReadOnly"))) << 6;
        d |= quint32(displayCode(attr("DisplayFormate"))) << 7;
        d |= (hexU32(attr("Decimals")) & 0x7u) << 9;
        d |= quint32(storageCode(attr("E2Deivce"))) << 25;
        // Four bits are kept, so "16" becomes 0. A length of 1 is raised to 2, so DataLength()
        // never returns 1 for a parsed register.
        quint32 length = decU32(attr("DataLength")) & 0xFu;
        if (length == 1)
            length = 2;
        d |= length << 28;
        def.descriptor = d;

        const quint32 count = decU32(attr("NumOfArray"));
        // A missing, zero or oversized count becomes 1. Without the upper test, 70000 would be cut
        // to 4464 by the 16-bit field.
        def.NumOfArray = (count == 0 || count > 0xFFFF) ? 1 : quint16(count);
        def.LowerLimit = limitNumber(attr("LowerLimit"));
        def.UpperLimit = limitNumber(attr("UpperLimit"));
        def.Default = limitNumber(attr("Default"));
        def.ID = attr("ID");
        def.Unit = attr("Unit");
        def.Names = names(reg);

        for (const QJsonValue &optItem : arr(reg, QLatin1String("BitOptionList"))) {
            const QJsonObject o = optItem.toObject();
            S_BitOption opt;
            opt.Start = decU32(str(o, QLatin1String("Start")));
            opt.Length = decU32(str(o, QLatin1String("Length")));
            opt.Names = names(o);
            for (const QJsonValue &valueItem : arr(o, QLatin1String("ValueList"))) {
                const QJsonObject vo = valueItem.toObject();
                // Value is hexadecimal text cut to 16 bits; if two values end up equal, the later
                // texts win.
                opt.ValueList.insert(quint16(hexU32(str(vo, QLatin1String("Value")))), names(vo));
            }
            def.BitOptionList.insert(S_BitOptionKey(opt.Length, opt.Start), opt);
        }

        // The first definition of a register number wins; later duplicates are dropped.
        if (!table.contains(def.RegNumber))
            table.insert(def.RegNumber, def);
    }
    return true;
}

// Replaces the table's whole content. Unlike the registers, a repeated SelNo lets the later item
// win. The result is always true.
bool ZKDatabaseManager::parseTraceValueTable(QMap<quint32, S_TraceValueDef> &table, const QJsonArray &items)
{
    table.clear();
    for (const QJsonValue &item : items) {
        const QJsonObject o = item.toObject();
        S_TraceValueDef t;
        // SelNo is hexadecimal while the two shifts are decimal, and the casts keep only the low
        // 16 and 8 bits.
        t.SelNo = quint16(hexU32(str(o, QLatin1String("SelNo"))));
        t.VxSftL = quint8(decU32(str(o, QLatin1String("VxSftL"))));
        t.VxSftR = quint8(decU32(str(o, QLatin1String("VxSftR"))));
        t.AvrgSel = flag(str(o, QLatin1String("AvrgSel")));
        const QString base = str(o, QLatin1String("BaseValue"));
        t.BaseValue = base == QLatin1String("MAXTRQC")   ? TraceScale::SpeedCode
                      : base == QLatin1String("OSVELCC") ? TraceScale::TorqueCode
                                                         : 0;
        t.Unit = str(o, QLatin1String("Unit"));
        t.Group = decI32(str(o, QLatin1String("Group")));
        readLevels(o, "UserLevel_", {&t.UserLevel_AP, &t.UserLevel_PN, &t.UserLevel_M3, &t.UserLevel_ECAT});
        t.Names = names(o);
        table.insert(t.SelNo, t);
    }
    return true;
}

bool ZKDatabaseManager::parseTraceBitTable(QMap<quint32, S_TraceBitDef> &table, const QJsonArray &items)
{
    table.clear();
    for (const QJsonValue &item : items) {
        const QJsonObject o = item.toObject();
        S_TraceBitDef t;
        // Only eight bits are kept here, against sixteen in the value table, so the keys run from
        // 0 to 255.
        t.SelNo = quint8(hexU32(str(o, QLatin1String("SelNo"))));
        readLevels(o, "UserLevel_", {&t.UserLevel_AP, &t.UserLevel_PN, &t.UserLevel_M3, &t.UserLevel_ECAT});
        t.Names = names(o);
        table.insert(t.SelNo, t);
    }
    return true;
}

// Refills the table from scratch, keyed by the 16-bit SelNo, with the later of two equal numbers
// winning; the result is always true.
bool ZKDatabaseManager::parseAlarmTable(QMap<quint32, S_AlarmDef> &table, const QJsonArray &items)
{
    table.clear();
    for (const QJsonValue &item : items) {
        const QJsonObject o = item.toObject();
        S_AlarmDef a;
        a.SelNo = quint16(hexU32(str(o, QLatin1String("SelNo"))));
        a.IDName = str(o, QLatin1String("IDName"));
        a.ENUMName = str(o, QLatin1String("ENUMName"));
        // These flags start clear and need an exact, upper-case text, the opposite of flag(): an
        // absent key leaves its bit at 0.
        quint8 flags = 0;
        if (str(o, QLatin1String("WRNALM")) == QLatin1String("WRN"))
            flags |= AlarmFlag_Warning;
        if (str(o, QLatin1String("EEPROM")) == QLatin1String("NOEEPROM"))
            flags |= AlarmFlag_NoEeprom;
        const QString reset = str(o, QLatin1String("RESET"));
        if (reset == QLatin1String("NOTRESET") || reset == QLatin1String("NORESET"))
            flags |= AlarmFlag_NotResettable;
        if (str(o, QLatin1String("EncoderInvalid")) == QLatin1String("TRUE"))
            flags |= AlarmFlag_EncoderInvalid;
        if (str(o, QLatin1String("PosDataInvalid")) == QLatin1String("TRUE"))
            flags |= AlarmFlag_PosDataInvalid;
        a.alarmFlags = flags;
        const QString stop = str(o, QLatin1String("StopMode"));
        // One byte combines the stop code with the overload bit: StopMode "0x1" with "RGOL" gives
        // 1 | 2 = 3. Other stop texts, "0x0" included, count as 0.
        quint8 so = stop == QLatin1String("0x1") ? 1 : stop == QLatin1String("0xF") ? 15 : 0;
        const QString overload = str(o, QLatin1String("OverLoad"));
        if (overload == QLatin1String("OLF"))
            so |= 1;
        else if (overload == QLatin1String("RGOL"))
            so |= 2;
        else if (overload == QLatin1String("DBOL"))
            so |= 4;
        a.stopOverload = so;
        a.Names = names(o);
        table.insert(a.SelNo, a);
    }
    return true;
}
