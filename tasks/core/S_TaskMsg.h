#pragma once

#include <QList>
#include <QMetaType>
#include <QVariant>

// One message between a window and a task: a command (window to task) or a result (task to
// window). The kind is defined by each task and its window; type -1 marks the empty message.
struct S_TaskMsg
{
    int type = -1;
    QVariant value;

    S_TaskMsg() = default;
    S_TaskMsg(int type_, const QVariant &value_) : type(type_), value(value_) {}
    bool isEmpty() const { return type == -1; }
};
Q_DECLARE_METATYPE(S_TaskMsg)
Q_DECLARE_METATYPE(QList<S_TaskMsg>)
