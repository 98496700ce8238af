#pragma once

class QString;

namespace QMsgSchedule {

template <typename>
inline constexpr bool kTypeNameMissing = false;

// The name a handle's destructor logs for a message type, spelled the same on every
// compiler: give it next to each message type, at global scope, e.g.
//   QMSGSCHEDULE_TYPE_NAME(V2::Topic_AAT_Init, "struct V2::Topic_AAT_Init");
template <typename T>
struct TypeName
{
    static_assert(kTypeNameMissing<T>, "name this message type with QMSGSCHEDULE_TYPE_NAME");
};

} // namespace QMsgSchedule

#define QMSGSCHEDULE_TYPE_NAME(Type, Name)                                                                            \
    template <>                                                                                                        \
    struct QMsgSchedule::TypeName<Type>                                                                                \
    {                                                                                                                  \
        static constexpr const char *value = Name;                                                                     \
    }

QMSGSCHEDULE_TYPE_NAME(QString, "class QString");
