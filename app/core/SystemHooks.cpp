/*
 * Sends the end of the process and the opening of help through replaceable functions. Each hook
 * lives in a function-local static that callers and setters reach through the same accessor, so a
 * replacement holds for later calls until the defaults are restored.
 */
#include "app/core/SystemHooks.h"

#include "app/core/AppPaths.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>
#include <unistd.h>

namespace {

void defaultEndProcess(int exitCode)
{
    // _exit() skips exit handlers and the flushing of stdio, so buffered output would be lost
    // without these calls.
    std::fflush(stderr);
    std::fflush(stdout);
    ::_exit(exitCode);
}

void defaultOpenHelp(const QString &filePath)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(filePath));
}

} // namespace

SystemHooks::EndProcess &SystemHooks::endProcessHook()
{
    static EndProcess hook = defaultEndProcess;
    return hook;
}

SystemHooks::OpenHelp &SystemHooks::openHelpHook()
{
    static OpenHelp hook = defaultOpenHelp;
    return hook;
}

// Returns if a replaced hook returns, so callers must be able to go on afterwards.
void SystemHooks::endProcess(int exitCode)
{
    endProcessHook()(exitCode);
}

QStringList SystemHooks::helpFileCandidates(const QString &fileName)
{
    QStringList paths;
    for (const QString &dir : {QDir::currentPath(), QCoreApplication::applicationDirPath(), appRootPath()}) {
        const QString path = QDir(dir).absoluteFilePath(fileName);
        // Started from the executable's folder, the first two entries are equal; the path is then
        // listed once.
        if (!paths.contains(path))
            paths << path;
    }
    return paths;
}

QString SystemHooks::findHelpFile(const QString &fileName)
{
    for (const QString &path : helpFileCandidates(fileName)) {
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

bool SystemHooks::openHelp(const QString &fileName)
{
    const QString path = findHelpFile(fileName);
    if (path.isEmpty())
        return false;
    openHelpHook()(path);
    return true;
}

void SystemHooks::setEndProcess(EndProcess hook)
{
    // An empty function selects the default, so the stored hook can be called without a check.
    endProcessHook() = hook ? std::move(hook) : EndProcess(defaultEndProcess);
}

void SystemHooks::setOpenHelp(OpenHelp hook)
{
    openHelpHook() = hook ? std::move(hook) : OpenHelp(defaultOpenHelp);
}

void SystemHooks::restoreDefaults()
{
    setEndProcess(nullptr);
    setOpenHelp(nullptr);
}
