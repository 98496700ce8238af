#pragma once

#include "app/core/LogCell.h"

#include <QList>

// The version history, newest version first.
class VersionLog
{
    Q_GADGET
    Q_PROPERTY(QList<LogCell> logs MEMBER logs)
public:
    QList<LogCell> logs;

    // Registers the record types with the serializer (idempotent).
    static void registerTypes();
};
