/*
 * Holds action records in one map by id; key listing and lookup both read it, so each listed id
 * can also be looked up.
 */
#pragma once

#include "app/api/IActionContext.h"

#include <QMap>

namespace ZKapi {
class IApplication;
}

// Registered actions of one owner. Deletes its records, never the actions.
class ActionContext : public ZKapi::IActionContext
{
public:
    ActionContext(ZKapi::IApplication *app, const QString &name);
    ~ActionContext() override;

    QString contextName() const override { return m_name; }
    void regStandardAction(QAction *action, const QString &id, QKeySequence::StandardKey key) override;
    void regAction(QAction *action, const QString &id, const QString &defaultShortcuts, bool standard) override;
    QStringList actionKeys() const override { return m_infos.keys(); }
    // Null for an unknown id, with no entry added; ActionManager::actionInfo relies on that null
    // to try the next context.
    ActionInfo *actionInfo(const QString &id) const override { return m_infos.value(id); }
    void setActionShortcuts(const QString &id, const QString &shortcuts) override;

    static QString settingsKey(const QString &id);

private:
    ZKapi::IApplication *m_app;
    QString m_name;
    QMap<QString, ActionInfo *> m_infos;
};
