/*
 * Derives the application's folders from the executable's location.
 */
#include "app/core/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString appRootPath()
{
    QDir dir(QCoreApplication::applicationDirPath());
    dir.cdUp();
    // canonicalFilePath() is empty for a path that does not exist; the plain absolute path then
    // serves.
    const QString canonical = QFileInfo(dir.absolutePath()).canonicalFilePath();
    return canonical.isEmpty() ? dir.absolutePath() : canonical;
}

QString appResourcePath()
{
    return appRootPath() + QStringLiteral("/Resource");
}
