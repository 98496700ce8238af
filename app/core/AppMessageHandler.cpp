/*
 * Turns a Qt log message into one formatted line on stdout or stderr and ends the process after a
 * fatal one.
 */
#include "app/core/AppMessageHandler.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

void appMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // A named copy, because constData() below points into it and must stay valid until fprintf
    // returns.
    const QByteArray text = message.toLocal8Bit();
    // Loggers here carry no file or function; print them as the C library prints a null text.
    const char *file = context.file ? context.file : "(null)";
    const char *function = context.function ? context.function : "(null)";
    const unsigned line = unsigned(context.line);

    // The debug label and stdout are the defaults, so a type without its own case would still be
    // printed.
    const char *format = "Debug: %s (%s:%u, %s)\n";
    FILE *stream = stdout;
    switch (type) {
    case QtDebugMsg:
        break;
    case QtInfoMsg:
        format = "Info: %s (%s:%u, %s)\n";
        break;
    case QtWarningMsg:
        format = "Warning: %s (%s:%u, %s)\n";
        stream = stderr;
        break;
    case QtCriticalMsg:
        format = "Critical: %s (%s:%u, %s)\n";
        stream = stderr;
        break;
    case QtFatalMsg:
        format = "Fatal: %s (%s:%u, %s)\n";
        stream = stderr;
        break;
    }
    std::fprintf(stream, format, text.constData(), file, line, function);
    // Flushed before abort(), which need not write out buffered output.
    std::fflush(stderr);
    std::fflush(stdout);
    if (type == QtFatalMsg)
        std::abort();
}
