/*
 * Carries one history entry as a plain value whose fields Qt's meta-object system can read and
 * write by name.
 */
#pragma once

#include <QMetaType>
#include <QStringList>

// One released version and its change lines.
class LogCell
{
    Q_GADGET
    Q_PROPERTY(QString version MEMBER version)
    Q_PROPERTY(QStringList logs MEMBER logs)
public:
    QString version;
    QStringList logs;

    bool operator==(const LogCell &other) const { return version == other.version && logs == other.logs; }
};
Q_DECLARE_METATYPE(LogCell)
