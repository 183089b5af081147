/*
 * Asks the playback logging flag on every call, so nothing about its state is kept here.
 */
#include "Quorvel/editor/canvas-geometry/GeometryDebugLog.h"

#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"

namespace quorvel {

bool geometryDebugLoggingEnabled()
{
    return FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::playback, false);
}

void geometryDebugLog(const std::function<QString()> &message)
{
    // Returning before message() runs means callbacks must not carry needed side effects.
    if (!geometryDebugLoggingEnabled())
        return;
    LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("MasterGeometry"),
                          QStringLiteral("[GEOMETRY] ") + message());
}

} // namespace quorvel
