#include "Quorvel/editor/services/progress/CornerNotificationProgressProviding.h"

#include <cmath>

namespace quorvel {

std::optional<QString> progressPercentText(std::optional<double> progressValue)
{
    if (!progressValue)
        return std::nullopt;
    // A NaN fails both comparisons and lands on 0, like a negative value.
    const double value = *progressValue > 1 ? 1.0 : *progressValue > 0 ? *progressValue : 0.0;
    // std::round rounds halves away from zero; the integer keeps the text free of the locale.
    return QString::number(static_cast<int>(std::round(value * 100))) + QLatin1Char('%');
}

} // namespace quorvel
