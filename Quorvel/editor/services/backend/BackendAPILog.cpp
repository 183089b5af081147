/*
 * Passes the backend client's messages to LoggingService, with a fixed level and category for each
 * function.
 */
#include "Quorvel/editor/services/backend/BackendAPILog.h"

#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"

namespace quorvel::BackendAPILog {

void info(const QString &message)
{
    LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("BackendAPIService"), message);
}

void error(const QString &message)
{
    LoggingService::write(LoggingService::LogLevel::error, QStringLiteral("BackendAPI"), message);
}

void networkDebug(const QString &message)
{
    using FeatureFlags::Developer::Logging::Category;
    // The switch is asked on each call; a message let through is written at info level, not at a
    // debug level.
    if (FeatureFlags::Developer::isDebugLoggingEnabled(Category::network, false))
        info(message);
}

} // namespace quorvel::BackendAPILog
