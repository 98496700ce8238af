#pragma once

// Mouse clicks sent straight to a widget, for benchmarks of what a click costs. GUI thread.

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

// One press and release of `button` at `pos` (widget coordinates).
inline void benchClick(QWidget *target, QPoint pos, Qt::MouseButton button)
{
    QMouseEvent press(QEvent::MouseButtonPress, pos, target->mapToGlobal(pos), button, button, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, pos, target->mapToGlobal(pos), button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}
