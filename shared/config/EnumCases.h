#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

// The cases of an enumeration in declaration order. Each enumeration with raw texts
// specialises this next to its toRaw() overload; fromRaw() then needs nothing more.
template <typename E>
QList<E> allCases();

// The case whose raw text equals the given text exactly (case-sensitive, no trimming).
template <typename E>
std::optional<E> fromRaw(const QString &raw)
{
    for (const E value : allCases<E>()) {
        if (toRaw(value) == raw)
            return value;
    }
    return std::nullopt;
}

} // namespace quorvel
