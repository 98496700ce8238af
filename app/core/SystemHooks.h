#pragma once

#include <QString>
#include <functional>

// Operating-system calls of the application frame, replaceable by tests.
class SystemHooks
{
public:
    using EndProcess = std::function<void(int exitCode)>;
    using OpenHelp = std::function<void(const QString &filePath)>;

    // Ends this process only (never another instance); output is flushed first.
    static void endProcess(int exitCode);
    // Opens the help file with the desktop's default viewer; failures are ignored.
    static void openHelp(const QString &fileName);
    // Where a help file name is looked for: working directory, executable folder, root.
    static QString findHelpFile(const QString &fileName);

    static void setEndProcess(EndProcess hook);
    static void setOpenHelp(OpenHelp hook);
    static void restoreDefaults();

private:
    static EndProcess &endProcessHook();
    static OpenHelp &openHelpHook();
};
