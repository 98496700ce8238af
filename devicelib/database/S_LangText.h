#pragma once

#include <QMap>
#include <QString>

// Language whose database texts are shown; device-side texts stay Chinese whatever the UI language.
extern const QString g_CurrentLanguage;

// A multilingual drive database text: a name and a mark per language key.
struct S_LangText
{
    QMap<QString, QString> names;
    QMap<QString, QString> marks;

    QString getName() const;
    QString getMark() const;
};
