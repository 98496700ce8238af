#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Operating-system calls of the application frame, replaceable by tests.
class SystemHooks
{
public:
    using EndProcess = std::function<void(int exitCode)>;
    using OpenHelp = std::function<void(const QString &filePath)>;

    // Ends this process only (never another instance); output is flushed first.
    static void endProcess(int exitCode);
    // Opens the help file with the desktop's default viewer; false when no such file
    // was found (where the viewer fails is not known here).
    static bool openHelp(const QString &fileName);
    // Where a help file name is looked for, in order: working directory, executable folder, root.
    static QStringList helpFileCandidates(const QString &fileName);
    static QString findHelpFile(const QString &fileName);

    static void setEndProcess(EndProcess hook);
    static void setOpenHelp(OpenHelp hook);
    static void restoreDefaults();

private:
    static EndProcess &endProcessHook();
    static OpenHelp &openHelpHook();
};
