/*
 * Packs the drives' status rows into flow lines and stretches the status bar to match. Adding a
 * row, losing one, a resize and a row's layout request all end in place(), which takes the packing
 * from plan(), sets the geometries and stores the resulting height and text-line count. Both size
 * hints report that stored height, so they are current only once place() has run. There is no
 * QLayout here, which is why the children's layout requests are handled by hand.
 */
#include "device/statusbar/StatusRows.h"

#include "device/statusbar/WrapRow.h"

#include <QChildEvent>
#include <QEvent>
#include <QStatusBar>

namespace {

constexpr int kGap = 6;

} // namespace

StatusRows::StatusRows(QStatusBar *bar) : QWidget(bar), m_bar(bar)
{
    setObjectName(QStringLiteral("deviceStatusRows"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The bar is made one text line high; it grows by that much per line shown.
    const int max = bar->maximumHeight();
    // A bar without a height limit reports QWIDGETSIZE_MAX; 0 then marks the row height as unknown
    // and fitStatusBar() leaves the bar alone.
    m_rowHeight = max < QWIDGETSIZE_MAX / 2 ? max : 0;
    hide();
}

StatusRows *StatusRows::of(QStatusBar *bar)
{
    if (!bar)
        return nullptr;
    if (auto *rows = bar->findChild<StatusRows *>(QString(), Qt::FindDirectChildrenOnly))
        return rows;
    auto *rows = new StatusRows(bar);
    bar->addPermanentWidget(rows, 0);
    rows->hide(); // shown with its first row
    return rows;
}

void StatusRows::addRow(WrapRow *row)
{
    if (!row || m_rows.contains(row))
        return;
    row->setParent(this);
    m_rows.append(row);
    // setParent() hides a widget, so the row has to be shown again.
    row->show();
    show();
    updateGeometry();
    place();
}

QList<WrapRow *> StatusRows::rows() const
{
    QList<WrapRow *> out;
    // Skips rows already deleted. The indexes in a Plan count in this filtered list, not in
    // m_rows.
    for (const QPointer<WrapRow> &row : m_rows)
        if (row)
            out.append(row.data());
    return out;
}

// Example at width 500 with three rows, each 200 at its smallest and 350 unwrapped: 200 + 6 + 200
// = 406 fits, 406 + 6 + 200 = 612 does not, so the lines are {0, 1} and {2}. Line one would need
// 706 unwrapped, so each row gets 200 + (500 - 406) / 2 = 247 and wraps; line two fits and gets
// 350. That makes 2 + 1 = 3 text lines.
StatusRows::Plan StatusRows::plan(int width) const
{
    Plan p;
    const QList<WrapRow *> all = rows();
    // Rows packed by their smallest widths, in order; each line holds at least one.
    QList<int> line;
    int used = 0;
    for (int i = 0; i < all.size(); ++i) {
        const int need = all.at(i)->minimumSizeHint().width();
        if (!line.isEmpty() && used + kGap + need > width) {
            p.lines.append(line);
            line.clear();
            used = 0;
        }
        used += (line.isEmpty() ? 0 : kGap) + need;
        line.append(i);
    }
    if (!line.isEmpty())
        p.lines.append(line);

    for (int i = 0; i < all.size(); ++i)
        p.widths.append(0);
    for (const QList<int> &members : qAsConst(p.lines)) {
        int full = kGap * (members.size() - 1);
        int least = full;
        for (int i : members) {
            full += all.at(i)->oneRowWidth();
            least += all.at(i)->minimumSizeHint().width();
        }
        // All of a line side by side unwrapped when they fit, else the room left shared out.
        const int extra = members.size() ? qMax(0, width - least) / members.size() : 0;
        int height = 0;
        int texts = 0;
        for (int i : members) {
            WrapRow *row = all.at(i);
            // The cap matters for a row alone on its line whose smallest width exceeds the whole
            // width.
            const int w = full <= width ? row->oneRowWidth()
                                        : qMin(row->minimumSizeHint().width() + extra, width);
            p.widths[i] = w;
            height = qMax(height, row->heightAt(w));
            texts = qMax(texts, row->linesAt(w));
        }
        p.height += height;
        p.textLines += texts;
    }
    return p;
}

QSize StatusRows::sizeHint() const
{
    int width = 0;
    for (WrapRow *row : rows())
        width += (width ? kGap : 0) + row->oneRowWidth();
    return QSize(width, m_height);
}

QSize StatusRows::minimumSizeHint() const
{
    int width = 0;
    for (WrapRow *row : rows())
        width = qMax(width, row->minimumSizeHint().width());
    return QSize(width, m_height);
}

bool StatusRows::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildRemoved: {
        QObject *gone = static_cast<QChildEvent *>(event)->child();
        // A deleted row shows up as a null pointer, one moved to another parent as the child named
        // by the event. Going backwards keeps the remaining indexes valid after a removal.
        for (int i = m_rows.size() - 1; i >= 0; --i)
            if (!m_rows.at(i) || static_cast<QObject *>(m_rows.at(i).data()) == gone)
                m_rows.removeAt(i);
        if (m_rows.isEmpty())
            hide();
        updateGeometry();
        place();
        break;
    }
    case QEvent::LayoutRequest:
        // A row wrapped or its texts grew.
        updateGeometry();
        place();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void StatusRows::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void StatusRows::place()
{
    const QList<WrapRow *> all = rows();
    const Plan p = plan(width());
    int y = 0;
    for (const QList<int> &members : p.lines) {
        int x = 0;
        int height = 0;
        for (int i : members) {
            const int h = all.at(i)->heightAt(p.widths.at(i));
            all.at(i)->setGeometry(x, y, p.widths.at(i), h);
            x += p.widths.at(i) + kGap;
            height = qMax(height, h);
        }
        y += height;
    }
    const int lines = qMax(1, p.textLines);
    // updateGeometry() can bring a new resize and so another place(); acting only on a change lets
    // that cycle end.
    if (p.height != m_height || lines != m_lines) {
        m_height = p.height;
        m_lines = lines;
        fitStatusBar();
        updateGeometry();
    }
}

void StatusRows::fitStatusBar()
{
    // With a row height of 24, two text lines allow the bar 48. No rows still count as one line,
    // which restores the single height.
    if (m_bar && m_rowHeight > 0)
        m_bar->setMaximumHeight(m_lines * m_rowHeight);
}
