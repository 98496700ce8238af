/*
 * Keeps a column at least as wide as its form by working the form's width into the minimum size
 * hint and asking for a new layout when the form changes.
 */
#include "widgets/ColumnScrollArea.h"

#include <QEvent>
#include <QScrollBar>

ColumnScrollArea::ColumnScrollArea(QWidget *parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QSize ColumnScrollArea::minimumSizeHint() const
{
    QSize size = QScrollArea::minimumSizeHint();
    if (QWidget *form = widget()) {
        if (form != m_watched) {
            // The form's smallest width changes with its texts and the style: follow it.
            auto *self = const_cast<ColumnScrollArea *>(this);
            if (self->m_watched)
                self->m_watched->removeEventFilter(self);
            self->m_watched = form;
            form->installEventFilter(self);
        }
        // With a form of 200, a scroll bar of 16 and a frame of 1, the width is 200 + 16 + 2 =
        // 218.
        const int least = qMax(form->minimumWidth(), form->minimumSizeHint().width());
        const int frame = 2 * frameWidth();
        size.setWidth(qMax(size.width(), least + verticalScrollBar()->sizeHint().width() + frame));
    }
    return size;
}

bool ColumnScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    // Makes the surrounding layout ask for minimumSizeHint() again.
    if (watched == m_watched && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::StyleChange))
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}
