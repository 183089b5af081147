#pragma once

#include <QString>

#include <optional>

namespace quorvel {

// The effort word of a binding or an option, as the agent runtimes take it: "low" for
// low/quick, "high" for high/deep (trimmed, any letter case), nothing for anything else,
// "medium" included.
std::optional<QString> normalizedReasoningEffort(const std::optional<QString> &effort);

} // namespace quorvel
