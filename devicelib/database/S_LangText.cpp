/*
 * Picks a text's name or mark for g_CurrentLanguage, falling back to the "chinese" entry and,
 * without one, to an empty string.
 */
#include "devicelib/database/S_LangText.h"

const QString g_CurrentLanguage = QStringLiteral("chinese");

static QString pick(const QMap<QString, QString> &texts)
{
    auto it = texts.constFind(g_CurrentLanguage);
    if (it != texts.constEnd())
        return it.value();
    return texts.value(QStringLiteral("chinese"));
}

QString S_LangText::getName() const
{
    return pick(names);
}

QString S_LangText::getMark() const
{
    return pick(marks);
}
