/*
 * Sends the caption client's lines to two places: system() writes straight to the platform log,
 * while debug() checks its switch, adds its prefix and passes through info() to the logging
 * service.
 */
#include "Quorvel/editor/services/captions/ElevenLabsScribeLog.h"

#include "platform/systemlog/SystemLog.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"

namespace quorvel::ScribeLog {

void system(const QString &text)
{
    SystemLog::write(text);
}

void debug(const QString &text)
{
    using FeatureFlags::Developer::Logging::Category;
    if (FeatureFlags::Developer::isDebugLoggingEnabled(Category::export_))
        info(QStringLiteral("[CaptionDebug] ") + text);
}

void info(const QString &text)
{
    LoggingService::log(QStringList{text}, QStringLiteral(" "), QStringLiteral("ElevenLabsScribe"));
}

} // namespace quorvel::ScribeLog
