#pragma once

class QString;

namespace QMsgSchedule {

template <typename>
inline constexpr bool kTypeNameMissing = false;

// The name a handle's destructor logs for a message type, spelled the same on every
// compiler: specialise it next to each message type, e.g.
//   template <> struct QMsgSchedule::TypeName<V2::Topic_AAT_Init>
//   { static constexpr const char *value = "struct V2::Topic_AAT_Init"; };
template <typename T>
struct TypeName
{
    static_assert(kTypeNameMissing<T>, "specialise QMsgSchedule::TypeName for this message type");
};

template <>
struct TypeName<QString>
{
    static constexpr const char *value = "class QString";
};

} // namespace QMsgSchedule
