#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

namespace quorvel::coding {

// Raw strings of an enumeration without values, declared once per enumeration:
//
//   template <> struct coding::StringEnum<ChatRoleModel> {
//       static constexpr const char *typeName = "ChatRoleModel";
//       static constexpr std::pair<ChatRoleModel, const char *> cases[] = {
//           {ChatRoleModel::user, "user"}, {ChatRoleModel::assistant, "assistant"}};
//   };
//
// typeName is the name that decoding errors use; without it the C++ name stands in.
template <class E>
struct StringEnum;

template <class E>
concept StringEnumeration = std::is_enum_v<E> && requires { StringEnum<E>::cases; };

template <StringEnumeration E>
QString toRaw(E value)
{
    for (const auto &[caseValue, raw] : StringEnum<E>::cases) {
        if (caseValue == value)
            return QString::fromUtf8(raw);
    }
    return {};
}

// The case whose raw string equals `raw` exactly (case-sensitive), else nothing.
template <StringEnumeration E>
std::optional<E> fromRaw(QStringView raw)
{
    for (const auto &[caseValue, text] : StringEnum<E>::cases) {
        if (raw == QString::fromUtf8(text))
            return caseValue;
    }
    return std::nullopt;
}

} // namespace quorvel::coding

namespace quorvel {
// Every string enumeration gets toRaw/fromRaw next to the hand-written ones of this namespace.
using coding::fromRaw;
using coding::toRaw;
} // namespace quorvel
