#pragma once

#include <QString>

// Compiled catalog for a text domain (0 device library, 1 widget library,
// 2 plot library, 3 application) in the language of "General/Language";
// empty for an unknown type.
QString getQmFileUrl(int type);
QString qmFileUrl(int type, const QString &language);
