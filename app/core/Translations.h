#pragma once

#include <QString>

class QTranslator;

// Compiled catalog for a text domain (0 device library, 1 widget library,
// 2 plot library, 3 application) in the language of "General/Language";
// empty for an unknown type.
QString getQmFileUrl(int type);
QString qmFileUrl(int type, const QString &language);
// The language whose catalogs run for a stored "General/Language": "zh_CN" when it
// is empty or "zh_CN", "en_US" for anything else.
QString catalogLanguage(const QString &language);
// Loads Qt's own catalog (standard buttons, dialogs) for a catalog language; false when
// there is none to load (English is Qt's own language, or the catalog is not installed).
bool loadQtCatalog(QTranslator *translator, const QString &language);
