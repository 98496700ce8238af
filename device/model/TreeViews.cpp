#include "device/model/TreeViews.h"

#include "devicelib/registers/RegisterChangeBatch.h"

#include <QEvent>
#include <QWidget>

TreeViews::TreeViews(RegisterChangeBatch *changes, QObject *parent) : QObject(parent), m_changes(changes)
{
    if (m_changes)
        m_changes->setHeld(true);
}

void TreeViews::add(QWidget *view)
{
    if (!view)
        return;
    for (const QPointer<QWidget> &v : qAsConst(m_views))
        if (v == view)
            return;
    m_views.append(view);
    view->installEventFilter(this);
    // A child view may go while still visible: it is dropped before the count.
    connect(view, &QObject::destroyed, this, [this](QObject *gone) {
        for (auto it = m_views.begin(); it != m_views.end();)
            it = (!*it || it->data() == gone) ? m_views.erase(it) : it + 1;
        update();
    });
    update();
}

bool TreeViews::eventFilter(QObject *watched, QEvent *event)
{
    // A parent shown or hidden (a dock, a tab, the main window) sends these to the view too.
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
        update();
    return QObject::eventFilter(watched, event);
}

void TreeViews::update()
{
    bool shown = false;
    for (auto it = m_views.begin(); it != m_views.end();) {
        if (!*it) {
            it = m_views.erase(it);
            continue;
        }
        shown = shown || (*it)->isVisible();
        ++it;
    }
    if (shown == m_shown)
        return;
    m_shown = shown;
    if (m_changes)
        m_changes->setHeld(!shown);
}
