#pragma once

#include <QString>
#include <QStringList>

// Process-wide crash reporter. On a fatal signal it writes a text report
// ("<time>-<pid>.dmp": signal, pid and a stack trace) into the dump folder, names the report on
// stderr, then lets the signal take its previous course, so the process dies as before. Every
// write of the report is checked: a report that did not arrive whole (a full disk) is removed
// and written into the next folder that could be made; when none takes it, stderr says that no
// report could be written. Set up from the GUI thread at start; the handler runs in the thread
// that crashed.
//
// A write past the process's file size limit (ulimit -f) is no crash: SIGXFSZ is ignored from
// the start on, so the write fails with EFBIG and the save that made it says the disk is full
// and keeps the earlier file, instead of the signal ending the process.
class CrashHandler
{
public:
    static CrashHandler *instance();

    // Sets SIGXFSZ to be ignored. First thing at start-up; installing the handler does it too.
    static void ignoreFileSizeSignal();

    // A relative path is resolved against the executable's folder, not the
    // working directory. The folder is created here, never inside the handler. When it cannot
    // be created or written (an installed program in a folder of another user), the first of
    // `fallbacks` that can be is used instead (same rules); the others that can be made take a
    // report that could not be written whole (up to four folders in all).
    void setDumpPath(const QString &path, const QStringList &fallbacks = QStringList());
    QString dumpPath() const { return m_dumpPath; }

private:
    CrashHandler();
    void install();

    QString m_dumpPath;
    bool m_installed = false;
};
