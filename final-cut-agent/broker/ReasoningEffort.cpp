#include "final-cut-agent/broker/ReasoningEffort.h"

#include "platform/foundation/TextUtilities.h"

namespace quorvel {

std::optional<QString> normalizedReasoningEffort(const std::optional<QString> &effort)
{
    if (!effort)
        return std::nullopt;
    const QString word = Text::trimmingWhitespaceAndNewlines(*effort).toLower();
    if (word == QLatin1String("low") || word == QLatin1String("quick"))
        return QStringLiteral("low");
    if (word == QLatin1String("high") || word == QLatin1String("deep"))
        return QStringLiteral("high");
    return std::nullopt;
}

} // namespace quorvel
