#pragma once

#include <QString>

// Process-wide crash reporter. On a fatal signal it writes a text report
// ("<time>-<pid>.dmp": signal, pid and a stack trace) into the dump folder,
// then lets the signal take its previous course, so the process dies as before.
class CrashHandler
{
public:
    static CrashHandler *instance();

    // A relative path is resolved against the executable's folder, not the
    // working directory. The folder is created here, never inside the handler.
    void setDumpPath(const QString &path);
    QString dumpPath() const { return m_dumpPath; }

private:
    CrashHandler();
    void install();

    QString m_dumpPath;
    bool m_installed = false;
};
