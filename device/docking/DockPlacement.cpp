#include "device/docking/DockPlacement.h"

#include <qtadvanceddocking/DockAreaTabBar.h>
#include <qtadvanceddocking/DockAreaTitleBar.h>
#include <qtadvanceddocking/DockAreaWidget.h>
#include <qtadvanceddocking/DockManager.h>
#include <qtadvanceddocking/DockWidget.h>
#include <qtadvanceddocking/DockWidgetTab.h>
#include <qtadvanceddocking/ElidingLabel.h>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTimer>

#include <numeric>

namespace {

// The catalogue side a dock was placed for, and when (a count of placements), kept on the dock.
constexpr char kSideProperty[] = "zkDockSide";
constexpr char kPlacedProperty[] = "zkDockPlaced";
// On an area made beside others, until it is first shown and sized: the splitter's direction.
constexpr char kNewAreaProperty[] = "zkNewArea";

constexpr char kTabInViewName[] = "zkCurrentTabInView";

// Scrolls an area's tab row to its current tab once the row is laid out. The docking library
// scrolls when a tab becomes current, but a tab just added has no place in the row yet then,
// and nothing scrolls once it has: with many tabs the new one stayed cut at the row's edge or
// out of it. Lives on the tab row.
class CurrentTabInView : public QObject
{
public:
    explicit CurrentTabInView(ads::CDockAreaTabBar *row) : QObject(row), m_row(row)
    {
        setObjectName(QLatin1String(kTabInViewName));
        connect(row, &ads::CDockAreaTabBar::currentChanged, this, &CurrentTabInView::schedule);
        // The tabs' strip grows or shrinks as tabs come, go or change their titles; the row's
        // view as the area is resized.
        if (row->widget())
            row->widget()->installEventFilter(this);
        row->viewport()->installEventFilter(this);
    }

    void schedule()
    {
        if (m_queued)
            return;
        m_queued = true;
        QTimer::singleShot(0, this, [this] {
            m_queued = false;
            ads::CDockWidgetTab *tab = m_row->currentTab();
            if (tab && tab->isVisibleTo(m_row))
                m_row->ensureWidgetVisible(tab, 0, 0);
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            schedule();
        return QObject::eventFilter(watched, event);
    }

private:
    ads::CDockAreaTabBar *m_row;
    bool m_queued = false;
};

void keepCurrentTabInView(ads::CDockAreaWidget *area)
{
    ads::CDockAreaTabBar *row = area->titleBar() ? area->titleBar()->tabBar() : nullptr;
    if (!row)
        return;
    auto *keeper = row->findChild<QObject *>(QLatin1String(kTabInViewName), Qt::FindDirectChildrenOnly);
    if (!keeper)
        keeper = new CurrentTabInView(row);
    static_cast<CurrentTabInView *>(keeper)->schedule();
}

constexpr char kFocusReturnName[] = "zkFocusReturn";

// The first widget under `content` the Tab key would reach, shown and enabled; null for none.
QWidget *firstInput(QWidget *content)
{
    for (QWidget *w = content->nextInFocusChain(); w && w != content; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisible() && w->isEnabled() &&
            content->isAncestorOf(w))
            return w;
    }
    return nullptr;
}

// Gives the keyboard back to the widget that had it before a window took it, when the window
// closes with the focus inside. Qt would move the focus on to the next widget of the chain,
// wherever that is. Lives on the dock.
class FocusReturn : public QObject
{
public:
    explicit FocusReturn(ads::CDockWidget *dock) : QObject(dock), m_dock(dock)
    {
        setObjectName(QLatin1String(kFocusReturnName));
        dock->installEventFilter(this);
        connect(dock, &ads::CDockWidget::viewToggled, this, [this](bool open) {
            if (!open && m_focusAtHide)
                giveBack();
        });
    }

    void rememberFrom(QWidget *before)
    {
        if (before && before != m_dock && !m_dock->isAncestorOf(before))
            m_before = before;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Sent before Qt moves the focus out of what hides; the close that hid the window
        // follows in the same call, so the note is kept until the events run again.
        if (watched == m_dock && event->type() == QEvent::Hide) {
            QWidget *focus = QApplication::focusWidget();
            m_focusAtHide = focus && (focus == m_dock || m_dock->isAncestorOf(focus));
            if (m_focusAtHide)
                QTimer::singleShot(0, this, [this] { m_focusAtHide = false; });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void giveBack()
    {
        m_focusAtHide = false;
        QWidget *before = m_before.data();
        if (before && before->isVisible() && before->isEnabled() && !m_dock->isAncestorOf(before))
            before->setFocus(Qt::OtherFocusReason);
    }

    ads::CDockWidget *m_dock;
    QPointer<QWidget> m_before;
    bool m_focusAtHide = false;
};

// The window shown takes the keyboard: its first input widget, else its form itself.
void takeKeyboard(ads::CDockWidget *dock)
{
    QWidget *content = dock->widget();
    if (!content || !content->isVisible())
        return;
    auto *giveBack = dock->findChild<FocusReturn *>(QLatin1String(kFocusReturnName), Qt::FindDirectChildrenOnly);
    if (!giveBack)
        giveBack = new FocusReturn(dock);
    QWidget *focus = QApplication::focusWidget();
    if (focus && (focus == dock || dock->isAncestorOf(focus)))
        return;
    giveBack->rememberFrom(focus);
    QWidget *input = firstInput(content);
    (input ? input : content)->setFocus(Qt::OtherFocusReason);
}

constexpr char kTitleEndName[] = "zkTitleEnd";

// Shortens a tab's title before its end when the tab is narrower than the title: the docking
// library's label would cut the end, which tells two drives' windows apart. Lives on the label.
class TitleEnd : public QObject
{
public:
    TitleEnd(ads::CDockWidget *dock, ads::CElidingLabel *label, int endLength)
        : QObject(label), m_label(label), m_end(endLength)
    {
        setObjectName(QLatin1String(kTitleEndName));
        label->installEventFilter(this);
        // A new title is cut by the library's own rule first.
        connect(dock, &ads::CDockWidget::titleChanged, this, &TitleEnd::apply);
        apply();
    }

    void setEnd(int endLength)
    {
        m_end = endLength;
        apply();
    }

    // The text shown for `title` in `width` pixels: whole, else the longest start of the part
    // before the last `end` characters with "…" and that end, else the end alone, cut at its
    // start. Measured whole, as drawn: an ellipsis and its neighbours are not the sum of them.
    static QString fitted(const QString &title, int end, const QFontMetrics &fm, int width)
    {
        if (fm.horizontalAdvance(title) <= width)
            return title;
        const QChar ellipsis(0x2026);
        const int keep = end > 0 && end < title.size() ? end : 0;
        const QString tail = title.right(keep);
        for (int n = title.size() - keep - 1; n >= 1; --n) {
            if (title.at(n).isLowSurrogate())
                continue; // never between the halves of a character
            const QString shown = title.left(n) + ellipsis + tail;
            if (fm.horizontalAdvance(shown) <= width)
                return shown;
        }
        for (int n = tail.trimmed().size(); n >= 1; --n) {
            const QString shown = ellipsis + tail.trimmed().right(n);
            if (fm.horizontalAdvance(shown) <= width && !shown.at(1).isLowSurrogate())
                return shown;
        }
        return QString(ellipsis);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_label)
            return QObject::eventFilter(watched, event);
        switch (event->type()) {
        case QEvent::Resize:
            // The label cuts its text as it takes the new size; this one follows.
            static_cast<QObject *>(m_label)->event(event);
            apply();
            return true;
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::Polish:
        case QEvent::Show:
            // The font a style sheet gives takes effect after the event.
            QTimer::singleShot(0, this, &TitleEnd::apply);
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void apply()
    {
        const QString title = m_label->text();
        const QFontMetrics fm = m_label->fontMetrics();
        const int m = m_label->margin();
        const int frame = m_label->width() - m_label->contentsRect().width() + 2 * m + qMax(0, m_label->indent());
        // Never so narrow that the end is cut: a full row scrolls instead.
        const int least = m_end > 0 && m_end < title.size()
                              ? frame + fm.horizontalAdvance(title.left(1) + QChar(0x2026) + title.right(m_end))
                              : 0;
        if (m_label->minimumWidth() != least)
            m_label->setMinimumWidth(least);
        const QString shown = fitted(title, m_end, fm, m_label->width() - frame);
        if (m_label->QLabel::text() != shown)
            m_label->QLabel::setText(shown);
    }

    ads::CElidingLabel *m_label;
    int m_end;
};

int along(const QSize &size, Qt::Orientation orientation)
{
    return orientation == Qt::Horizontal ? size.width() : size.height();
}

// The room one window's form needs: its smallest size, the scroll area's frame and bar around
// it and, across the area, the tab row above it.
int formNeed(const ads::CDockWidget *dock, Qt::Orientation orientation)
{
    const QWidget *content = dock->widget();
    if (!content)
        return 0;
    int need = along(content->minimumSizeHint().expandedTo(content->minimumSize()), orientation);
    for (const QWidget *p = content->parentWidget(); p && p != dock; p = p->parentWidget()) {
        if (const auto *scroll = qobject_cast<const QScrollArea *>(p)) {
            need += 2 * scroll->frameWidth() + scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
            break;
        }
    }
    if (orientation == Qt::Vertical && dock->dockAreaWidget())
        need += dock->dockAreaWidget()->titleBar()->sizeHint().height();
    return need;
}

QSplitter *rootSplitterOf(const ads::CDockManager *manager)
{
    return manager->findChild<QSplitter *>(QString(), Qt::FindDirectChildrenOnly);
}

// The open area that holds the window of `side` placed last, or null.
ads::CDockAreaWidget *lastOfSide(const QList<ads::CDockAreaWidget *> &open, ads::DockWidgetArea side)
{
    ads::CDockAreaWidget *found = nullptr;
    qulonglong latest = 0;
    for (ads::CDockAreaWidget *area : open) {
        for (const ads::CDockWidget *dock : area->openedDockWidgets()) {
            const qulonglong placed = dock->property(kPlacedProperty).toULongLong();
            if (dock->property(kSideProperty).toInt() == int(side) && placed > latest) {
                latest = placed;
                found = area;
            }
        }
    }
    return found;
}

// Raises every part of the splitter below its need to it, taking the room from the parts that
// have more than theirs, in proportion to what they have over. When the needs together exceed
// the splitter, the part at `favoured` (the one holding the window just shown) gets its need
// as far as the others keep a strip each, and they share the rest by their needs.
void balance(QSplitter *splitter, int favoured)
{
    constexpr int kStrip = 120;
    QList<int> sizes = splitter->sizes();
    const int n = sizes.size();
    QList<int> needs;
    for (int i = 0; i < n; ++i)
        needs << (sizes[i] > 0 ? DockPlacement::need(splitter->widget(i), splitter->orientation()) : 0);
    const int total = std::accumulate(sizes.cbegin(), sizes.cend(), 0);
    const int needed = std::accumulate(needs.cbegin(), needs.cend(), 0);
    if (needed > total) {
        if (favoured < 0 || favoured >= n || sizes[favoured] >= needs[favoured])
            return;
        int others = 0;
        int otherNeeds = 0;
        for (int i = 0; i < n; ++i) {
            if (i != favoured && sizes[i] > 0) {
                ++others;
                otherNeeds += needs[i];
            }
        }
        const int own = qMax(sizes[favoured], qMin(needs[favoured], total - others * kStrip));
        int left = total - own;
        for (int i = 0; i < n; ++i) {
            if (i == favoured || sizes[i] <= 0)
                continue;
            const int part = otherNeeds > 0 ? int(qint64(total - own) * needs[i] / otherNeeds) : 0;
            sizes[i] = --others == 0 ? left : part;
            left -= sizes[i];
        }
        sizes[favoured] = own;
        splitter->setSizes(sizes);
        return;
    }
    int deficit = 0;
    int surplus = 0;
    for (int i = 0; i < n; ++i) {
        if (sizes[i] < needs[i])
            deficit += needs[i] - sizes[i];
        else
            surplus += sizes[i] - needs[i];
    }
    if (deficit == 0 || surplus == 0)
        return;
    int taken = 0;
    int lastGiver = -1;
    for (int i = 0; i < n; ++i) {
        if (sizes[i] < needs[i]) {
            sizes[i] = needs[i];
        } else if (sizes[i] > needs[i]) {
            const int give = int(qint64(sizes[i] - needs[i]) * deficit / surplus);
            sizes[i] -= give;
            taken += give;
            lastGiver = i;
        }
    }
    // What the rounding left over comes from the last part that gave.
    if (lastGiver >= 0)
        sizes[lastGiver] -= deficit - taken;
    splitter->setSizes(sizes);
}

// A new area beside others takes what its form asks for, up to half the room, never less than
// its need nor so much that the others get less than theirs; the others keep their shares.
void sizeNewArea(ads::CDockManager *manager, ads::CDockAreaWidget *area, const ads::CDockWidget *dock)
{
    const QVariant mark = area->property(kNewAreaProperty);
    if (!mark.isValid())
        return;
    area->setProperty(kNewAreaProperty, QVariant());
    const auto orientation = Qt::Orientation(mark.toInt());
    auto *splitter = qobject_cast<QSplitter *>(area->parentWidget());
    // The docking library's new outer splitter is laid out later: it fills the whole area.
    if (splitter && splitter->parentWidget() == manager)
        splitter->setGeometry(manager->rect());
    const int at = splitter ? splitter->indexOf(area) : -1;
    if (at < 0 || splitter->orientation() != orientation || along(splitter->size(), orientation) <= 0)
        return;
    const int handles = (splitter->count() - 1) * splitter->handleWidth();
    const int whole = along(splitter->size(), orientation) - handles;
    const int needNew = formNeed(dock, orientation);
    const QWidget *form = dock->widget();
    const int wanted =
        needNew + (form ? qMax(0, along(form->sizeHint(), orientation) - along(form->minimumSizeHint(), orientation)) : 0);
    int others = 0;
    for (int i = 0; i < splitter->count(); ++i)
        if (i != at)
            others += DockPlacement::need(splitter->widget(i), orientation);
    const int own = qMax(needNew, qMin(wanted, qMin(whole / 2, whole - others)));
    QList<int> sizes = splitter->sizes();
    int rest = 0;
    int shown = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        if (i != at && !splitter->widget(i)->isHidden()) {
            rest += sizes[i];
            ++shown;
        }
    }
    for (int i = 0; i < sizes.size(); ++i) {
        if (i == at)
            sizes[i] = own;
        else if (splitter->widget(i)->isHidden())
            sizes[i] = 0;
        else
            sizes[i] = rest > 0 ? int(qint64(sizes[i]) * (whole - own) / rest) : (whole - own) / qMax(1, shown);
    }
    splitter->setSizes(sizes);
}

} // namespace

namespace DockPlacement {

int need(const QWidget *widget, Qt::Orientation orientation)
{
    if (!widget || widget->isHidden())
        return 0;
    if (const auto *area = qobject_cast<const ads::CDockAreaWidget *>(widget)) {
        int most = 0;
        for (const ads::CDockWidget *dock : area->openedDockWidgets())
            most = qMax(most, formNeed(dock, orientation));
        return most;
    }
    if (const auto *splitter = qobject_cast<const QSplitter *>(widget)) {
        int sum = 0;
        int most = 0;
        int parts = 0;
        for (int i = 0; i < splitter->count(); ++i) {
            const int part = need(splitter->widget(i), orientation);
            if (part <= 0)
                continue;
            ++parts;
            sum += part;
            most = qMax(most, part);
        }
        if (splitter->orientation() != orientation)
            return most;
        return sum + qMax(0, parts - 1) * splitter->handleWidth();
    }
    return 0;
}

ads::CDockAreaWidget *place(ads::CDockManager *manager, ads::CDockWidget *dock, ads::DockWidgetArea side)
{
    static qulonglong placements = 0;
    dock->setProperty(kSideProperty, int(side));
    dock->setProperty(kPlacedProperty, ++placements);
    // Where the last window of its side went, unless that area was closed since.
    const QList<ads::CDockAreaWidget *> open = manager->openedDockAreas();
    if (ads::CDockAreaWidget *home = lastOfSide(open, side))
        return manager->addDockWidgetTabToArea(dock, home);
    // A window of the centre opened beside others goes to their left, where the centre was.
    const ads::DockWidgetArea insertSide =
        side == ads::CenterDockWidgetArea && !open.isEmpty() ? ads::LeftDockWidgetArea : side;
    if (open.isEmpty())
        return manager->addDockWidget(insertSide, dock);
    const Qt::Orientation orientation = insertSide == ads::LeftDockWidgetArea || insertSide == ads::RightDockWidgetArea
                                            ? Qt::Horizontal
                                            : Qt::Vertical;
    QSplitter *root = rootSplitterOf(manager);
    const int room = along(manager->size(), orientation);
    const int handle = root ? root->handleWidth() : 0;
    const int needNew = formNeed(dock, orientation);
    const int needRest = need(root, orientation);
    if (!manager->isVisible() || needNew + handle + needRest <= room) {
        ads::CDockAreaWidget *area = manager->addDockWidget(insertSide, dock);
        // Sized once shown: a splitter the docking library made for it has no size before.
        area->setProperty(kNewAreaProperty, int(orientation));
        return area;
    }
    // No room for another area: the window joins the largest open one.
    ads::CDockAreaWidget *largest = nullptr;
    for (ads::CDockAreaWidget *area : open)
        if (!largest || area->width() * area->height() > largest->width() * largest->height())
            largest = area;
    return manager->addDockWidgetTabToArea(dock, largest);
}

void show(ads::CDockWidget *dock)
{
    ads::CDockAreaWidget *area = dock->dockAreaWidget();
    ads::CDockManager *manager = dock->dockManager();
    if (area && area->isHidden()) {
        // A window whose area was closed is placed again as a new one is (an open window
        // there is not seen; it is closed first so that its opening below shows it).
        if (!dock->isClosed())
            dock->toggleView(false);
        const QVariant side = dock->property(kSideProperty);
        if (manager && side.isValid())
            place(manager, dock, ads::DockWidgetArea(side.toInt()));
    }
    dock->toggleView(true);
    dock->setAsCurrentTab();
    dock->raise();
    if (manager)
        manager->setDockWidgetFocused(dock);
    if ((area = dock->dockAreaWidget())) {
        if (manager && manager->isVisible())
            sizeNewArea(manager, area, dock);
        share(area);
        keepCurrentTabInView(area);
    }
    takeKeyboard(dock);
}

void keepTitleEnd(ads::CDockWidget *dock, int endLength)
{
    auto *label = dock->tabWidget()->findChild<ads::CElidingLabel *>();
    if (!label)
        return;
    if (auto *kept = label->findChild<TitleEnd *>(QLatin1String(kTitleEndName), Qt::FindDirectChildrenOnly))
        kept->setEnd(endLength);
    else
        new TitleEnd(dock, label, endLength);
}

QString fittedTitle(const QString &title, int endLength, const QFontMetrics &metrics, int width)
{
    return TitleEnd::fitted(title, endLength, metrics, width);
}

void share(ads::CDockAreaWidget *area)
{
    for (QWidget *w = area; w; w = w->parentWidget()) {
        auto *splitter = qobject_cast<QSplitter *>(w->parentWidget());
        if (!splitter)
            break;
        balance(splitter, splitter->indexOf(w));
    }
}

} // namespace DockPlacement
