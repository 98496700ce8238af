#pragma once

#include <QKeySequence>
#include <QString>
#include <QStringList>

class QAction;
struct ActionInfo;

namespace ZKapi {

// The registered actions of one owner, under a display name such as "App".
class IActionContext
{
public:
    virtual ~IActionContext() = default;
    virtual QString contextName() const = 0;
    virtual void regStandardAction(QAction *action, const QString &id, QKeySequence::StandardKey key) = 0;
    virtual void regAction(QAction *action, const QString &id, const QString &defaultShortcuts, bool standard) = 0;
    virtual QStringList actionKeys() const = 0;
    virtual ActionInfo *actionInfo(const QString &id) const = 0;
    virtual void setActionShortcuts(const QString &id, const QString &shortcuts) = 0;
};

} // namespace ZKapi
