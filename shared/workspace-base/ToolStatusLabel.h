#pragma once

#include <QString>

namespace quorvel {

// The short label shown while a coding agent runs the tool `toolName` ("bash" -> "Using
// terminal…"); a tool the table does not know reads "Using <name>…".
QString toolStatusLabel(const QString &toolName);

} // namespace quorvel
