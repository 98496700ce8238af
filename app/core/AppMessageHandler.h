#pragma once

#include <QtGlobal>

// Writes one line per message ("Debug: msg (file:line, function)"), debug and
// info to stdout, the rest to stderr; a fatal message ends the process.
void appMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
