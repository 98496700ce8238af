/*
 * Lays two parts out beside or below each other, depending on the row's own width. place() decides
 * this on each resize and on each layout request from a part, and keeps the outcome in m_wrapped,
 * from which both size hints take their height. The parent can ask for the height at some other
 * width through heightAt(), which does not depend on m_wrapped.
 */
#include "device/statusbar/WrapRow.h"

#include <QEvent>
#include <QVariant>

namespace {

constexpr int kGap = 3;

} // namespace

WrapRow::WrapRow(QWidget *first, QWidget *second, QWidget *parent)
    : QWidget(parent), m_first(first), m_second(second)
{
    first->setParent(this);
    second->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize WrapRow::partSize(const QWidget *part)
{
    return part ? part->sizeHint().expandedTo(part->minimumSizeHint()) : QSize();
}

int WrapRow::oneRowWidth() const
{
    return partSize(m_first).width() + kGap + partSize(m_second).width();
}

// Parts of 120x20 and 200x24 need 120 + 3 + 200 = 323 side by side: at 323 the height is 24, at
// 322 it is 44.
int WrapRow::heightAt(int width) const
{
    const QSize a = partSize(m_first);
    const QSize b = partSize(m_second);
    return linesAt(width) == 2 ? a.height() + b.height() : qMax(a.height(), b.height());
}

QSize WrapRow::sizeHint() const
{
    const QSize a = partSize(m_first);
    const QSize b = partSize(m_second);
    // The width asked for stays that of one line even while wrapped, so the parent knows how much
    // room would undo the wrap.
    return QSize(oneRowWidth(), m_wrapped ? a.height() + b.height() : qMax(a.height(), b.height()));
}

QSize WrapRow::minimumSizeHint() const
{
    const QSize a = partSize(m_first);
    const QSize b = partSize(m_second);
    return QSize(qMax(a.width(), b.width()), m_wrapped ? a.height() + b.height() : qMax(a.height(), b.height()));
}

bool WrapRow::event(QEvent *event)
{
    // A part whose text grew asks its parent for room.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        // Needed besides updateGeometry(): if the parent leaves the size as it is, no resize event
        // comes to move the parts.
        place();
    }
    return QWidget::event(event);
}

void WrapRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void WrapRow::place()
{
    if (!m_first || !m_second)
        return;
    const QSize a = partSize(m_first);
    const QSize b = partSize(m_second);
    // Must stay the same test as linesAt(), or the height StatusRows reserves would not match the
    // arrangement.
    const bool wrap = width() < oneRowWidth();
    if (wrap) {
        m_first->setGeometry(0, 0, qMin(width(), a.width()), a.height());
        m_second->setGeometry(0, a.height(), qMin(width(), b.width()), b.height());
    } else {
        const int h = height();
        m_first->setGeometry(0, (h - a.height()) / 2, a.width(), a.height());
        // The second part sits at the right edge; spare width falls between the two.
        m_second->setGeometry(width() - b.width(), (h - b.height()) / 2, b.width(), b.height());
    }
    // The hints change height only when the wrap flips. Asking for a new layout on each call would
    // bring the parent back here without end.
    if (wrap != m_wrapped) {
        m_wrapped = wrap;
        updateGeometry();
    }
}
