#pragma once

// Start-up pieces shared by the benchmark programs.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>

// Keeps the figures readable: only warnings and errors reach the terminal.
inline void benchQuietLog()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            fprintf(stderr, "%s\n", qPrintable(msg));
    });
}

// Points the simulated drives at the sample drive database unless the caller chose one.
inline void benchSampleDatabase()
{
    if (qEnvironmentVariableIsEmpty("ZK_SAMPLE_DATABASE"))
        qputenv("ZK_SAMPLE_DATABASE", ZK_SAMPLE_DATABASE_DIR);
}
