#include "shared/process/TerminalService.h"

#include "platform/foundation/ProcessRole.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"

namespace quorvel {

bool TerminalService::isDebugLoggingEnabled()
{
    // The extension and the background agent narrate no runs, whatever their switches.
    if (usesTaggedLogLines())
        return false;
    return FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::export_, false);
}

void TerminalService::debugLog(const QString &message)
{
    if (!isDebugLoggingEnabled())
        return;
    LoggingService::log(QStringList{QStringLiteral("[TerminalService] ") + message}, QStringLiteral(" "),
                        QStringLiteral("Quorvel/TerminalService"));
}

} // namespace quorvel
