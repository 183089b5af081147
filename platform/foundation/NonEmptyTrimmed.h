#pragma once

#include <QString>

#include <optional>

namespace quorvel {

// The text trimmed of whitespace and newlines, or nothing when it is absent or nothing remains.
std::optional<QString> nonEmptyTrimmed(const std::optional<QString> &text);

} // namespace quorvel
