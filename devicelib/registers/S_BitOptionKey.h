#pragma once

#include <QString>
#include <QtGlobal>

// Key of one bit field of a register. Keys compare by start bit alone, so a map holds one
// field per start bit and finds it whatever length the lookup key carries.
struct S_BitOptionKey
{
    quint32 length = 0;
    quint32 start = 0;

    S_BitOptionKey() = default;
    S_BitOptionKey(quint32 length_, quint32 start_) : length(length_), start(start_) {}

    quint32 getLength() const { return length; }
    quint32 getStart() const { return start; }
    QString getName() const;

    bool operator<(const S_BitOptionKey &o) const { return start < o.start; }
    bool operator==(const S_BitOptionKey &o) const { return start == o.start; }
};
