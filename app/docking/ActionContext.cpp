/*
 * Keeps the keyboard shortcuts of registered actions, one owned record per id. Registration takes
 * the stored setting, or else the caller's default, and puts the keys on the action. A later
 * change updates the record, the action and the settings, and does nothing for an id that was not
 * registered.
 */
#include "app/docking/ActionContext.h"

#include "app/api/ActionInfo.h"
#include "app/api/IApplication.h"
#include "app/options/Shortcuts.h"

#include <QAction>
#include <QSettings>

ActionContext::ActionContext(ZKapi::IApplication *app, const QString &name) : m_app(app), m_name(name)
{
}

ActionContext::~ActionContext()
{
    qDeleteAll(m_infos);
}

QString ActionContext::settingsKey(const QString &id)
{
    return QStringLiteral("keybord_shortcuts/") + id;
}

void ActionContext::regStandardAction(QAction *action, const QString &id, QKeySequence::StandardKey key)
{
    regAction(action, id, QKeySequence(key).toString(QKeySequence::PortableText), true);
}

static void applyKeys(QAction *action, const QList<QKeySequence> &keys, const QString &shortcuts)
{
    action->setShortcuts(keys);
    if (!shortcuts.isEmpty())
        action->setToolTip(QStringLiteral("%1 (%2)").arg(action->text(), nativeShortcutsText(shortcuts)));
}

void ActionContext::regAction(QAction *action, const QString &id, const QString &defaultShortcuts, bool standard)
{
    // The reference into the map lets a repeated id reuse its record instead of leaking the old
    // one.
    ActionInfo *&info = m_infos[id];
    if (!info)
        info = new ActionInfo;
    info->standard = standard;
    info->defaultShortcuts = portableShortcutsText(defaultShortcuts);
    QSettings *settings = m_app ? m_app->settings() : nullptr;
    // A stored value wins over the default, even an empty one.
    const QString stored = settings ? settings->value(settingsKey(id), info->defaultShortcuts).toString()
                                    : info->defaultShortcuts;
    info->shortcuts = portableShortcutsText(stored);
    info->keys = parseShortcuts(info->shortcuts);
    if (action) {
        info->label = action->text();
        action->setData(id);
        applyKeys(action, info->keys, info->shortcuts);
    }
    info->action = action;
}

void ActionContext::setActionShortcuts(const QString &id, const QString &shortcuts)
{
    ActionInfo *info = m_infos.value(id);
    if (!info)
        return;
    info->shortcuts = portableShortcutsText(shortcuts);
    info->keys = parseShortcuts(info->shortcuts);
    if (info->action)
        applyKeys(info->action, info->keys, info->shortcuts);
    QSettings *settings = m_app ? m_app->settings() : nullptr;
    if (!settings)
        return;
    // Both texts went through portableShortcutsText, so they compare directly. Only deviations are
    // stored: with default Ctrl+S, choosing Ctrl+S removes the entry, and a default changed later
    // still takes effect.
    if (info->shortcuts == info->defaultShortcuts)
        settings->remove(settingsKey(id));
    else
        settings->setValue(settingsKey(id), info->shortcuts);
}
