#include "functions/monitor/dio/NoWheelComboBox.h"

#include "functions/monitor/dio/ComboStyle.h"

#include <QWheelEvent>

NoWheelComboBox::NoWheelComboBox(const QString &theme, QWidget *parent)
    : QComboBox(parent), m_baseStyleSheet(comboBaseStyleSheet(theme))
{
    setStyleSheet(m_baseStyleSheet);
}

void NoWheelComboBox::wheelEvent(QWheelEvent *event)
{
    // Left to the parent, so the tree scrolls instead.
    event->ignore();
}
