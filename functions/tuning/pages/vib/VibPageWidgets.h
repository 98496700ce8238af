#pragma once

#include <QLabel>
#include <QPushButton>

// The named labels and buttons the vibration suppression pages build their forms from. GUI
// thread.
namespace vibpage {

inline QLabel *label(const QString &name, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

// A push button of the forms' minimum size (100 x 30).
inline QPushButton *button(const QString &name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setMinimumSize(100, 30);
    return b;
}

} // namespace vibpage
