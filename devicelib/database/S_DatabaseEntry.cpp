/*
 * Derives a database key from a file name, orders such keys, and switches an entry's tables to the
 * access levels of one bus variant. The name is taken apart by regular expression searches that
 * return matches from left to right.
 */
#include "devicelib/database/S_DatabaseEntry.h"

#include "devicelib/records/S_ServoBaseInfo.h"

#include <QRegularExpression>

QStringList RegExpFindAll(const QString &pattern, const QString &text)
{
    QStringList found;
    const QRegularExpression re(pattern);
    if (!re.isValid())
        return found;
    int pos = 0;
    // Stops at a match that starts at the end of the text, so an empty text finds nothing. "x*" on
    // "axb" gives "", "x" and "".
    while (pos <= text.size()) {
        const QRegularExpressionMatch m = re.match(text, pos);
        if (!m.hasMatch() || m.capturedStart() >= text.size())
            break;
        found.append(m.captured(0));
        // An empty match must still move on, or the scan would never end.
        pos = m.capturedEnd() > m.capturedStart() ? m.capturedEnd() : m.capturedStart() + 1;
    }
    return found;
}

QStringList FindHexIds(const QString &text, const QString &prefix, unsigned minDigits, unsigned maxDigits)
{
    if (maxDigits < minDigits)
        return {};
    // The prefix goes into the pattern as it is, so its special characters act as regular
    // expression syntax. Matches do not overlap: with 8 and 8, a run of 16 hex digits gives two
    // ids.
    return RegExpFindAll(QStringLiteral("%1[A-Fa-f0-9]{%2,%3}").arg(prefix).arg(minDigits).arg(maxDigits), text);
}

void S_DatabaseKey::parseName(const QString &baseName)
{
    name = baseName;
    // The family part runs up to the next underscore and must match in full: "ZKP4_0A0B0C0D" is
    // accepted, "ZKP4X_0A0B0C0D" is not. The first find of each kind counts. When the name does
    // not fit, just `name` is set and the other fields keep what they held.
    const QStringList families = RegExpFindAll(QStringLiteral("ZK[^_]*"), baseName);
    const QStringList ids = FindHexIds(baseName, QString(), 8, 8);
    if (families.isEmpty() || ids.isEmpty())
        return;
    const QString &familyPart = families.first();
    if (familyPart != QLatin1String("ZKP4") && familyPart != QLatin1String("ZKTW"))
        return;
    family = familyPart == QLatin1String("ZKP4") ? 0 : 1;
    modelId = ids.first().toUInt(nullptr, 16);
    valid = true;
    familyCode = g_DriveFamilyCodes.value(family);
    modelIdText = ids.first();
}

bool S_DatabaseKey::operator<(const S_DatabaseKey &o) const
{
    if (family != o.family)
        return family < o.family;
    if (busType != o.busType)
        return busType < o.busType;
    // Ids that differ above bit 25 are the same key: 0x04000001 equals 0x00000001. operator== is
    // built on this order, so name and version play no part in it either.
    return (modelId & 0x3FFFFFFu) < (o.modelId & 0x3FFFFFFu);
}

// Writes the active level only where it changes, so the four variants of a file keep sharing
// their tables wherever the levels agree.
template <class Map, class LevelOf, class Field>
static void applyLevel(Map &table, LevelOf levelOf, Field field)
{
    bool differs = false;
    // The const iterators matter: begin() on a shared map would copy it before anything is known
    // to differ.
    for (auto it = table.cbegin(); it != table.cend() && !differs; ++it)
        differs = levelOf(it.value()) != it.value().*field;
    if (!differs)
        return;
    for (auto it = table.begin(); it != table.end(); ++it)
        it.value().*field = levelOf(it.value());
}

void S_DatabaseEntry::applyAccessLevel(int busType)
{
    // Registers and trace channels carry their levels in different fields, so each kind passes its
    // own getter and target member. Groups and alarms are left alone.
    auto regLevel = [busType](const S_RegDef &d) { return d.accessLevelOf(busType); };
    for (QMap<quint32, S_RegDef> *table : {&PnRegDef, &OpeRegDef, &TraceDef, &UnRegDef, &InfoRegDef})
        applyLevel(*table, regLevel, &S_RegDef::accessLevel);
    applyLevel(TraceValueTable, [busType](const S_TraceValueDef &d) { return d.userLevelOf(busType); },
               &S_TraceValueDef::userLevel);
    applyLevel(TraceBitTable, [busType](const S_TraceBitDef &d) { return d.userLevelOf(busType); },
               &S_TraceBitDef::userLevel);
}
