#pragma once

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace quorvel {

// "E621E1F8-C36C-495A-93FC-0C247A3E6E5F": hyphenated, upper-case hexadecimal digits.
QString uuidText(const QUuid &uuid);

// The same form in lower case, for the few names that use it.
QString uuidTextLowercase(const QUuid &uuid);

// Exactly 36 characters in the 8-4-4-4-12 hyphenated form, hexadecimal digits in either
// case; braces, missing hyphens or other lengths give nothing.
std::optional<QUuid> parseUuid(QStringView text);

// A random (version 4) UUID for naming things, not for secrets: drawn from a generator of the
// calling thread seeded once from the system's randomness, instead of asking the system (or the
// processor's random instruction, which is slow in a virtual machine) for every one, so that an
// import that names a hundred thousand segments does not spend most of its time on their names.
QUuid newIdentifier();

} // namespace quorvel
