/*
 * Trims an optional text and turns absent, empty and all-blank input alike into an empty optional.
 */
#include "platform/foundation/NonEmptyTrimmed.h"

#include "platform/foundation/TextUtilities.h"

namespace quorvel {

std::optional<QString> nonEmptyTrimmed(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = Text::trimmingWhitespaceAndNewlines(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace quorvel
