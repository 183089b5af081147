#pragma once

#include "platform/foundation/StringEnum.h"

#include <QList>

namespace quorvel {

// The cases of a string enumeration in declaration order (pickers offer them in this order).
template <coding::StringEnumeration E>
QList<E> allCases()
{
    QList<E> cases;
    for (const auto &[value, raw] : coding::StringEnum<E>::cases)
        cases.append(value);
    return cases;
}

} // namespace quorvel
