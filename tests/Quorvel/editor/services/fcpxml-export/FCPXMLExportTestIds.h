#pragma once

#include <QString>
#include <QUuid>

namespace quorvel::testing {

// Readable ids for fixtures: idOf(7) is 00000000-0000-0000-0000-000000000007.
inline QUuid idOf(int n)
{
    return QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-%1}").arg(n, 12, 10, QLatin1Char('0')));
}

// The id as the plan writes it: upper case, no braces.
inline QString idText(int n)
{
    return idOf(n).toString(QUuid::WithoutBraces).toUpper();
}

} // namespace quorvel::testing
