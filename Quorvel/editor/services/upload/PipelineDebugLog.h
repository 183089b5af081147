#pragma once

// The pipeline's debug lines. Included only by the pipeline's own sources.

#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"

namespace quorvel::PipelineDebugLog {

// Writes `message()` at info level under `category` (the source's own name) only while the
// "assets" debug category is on, asked again per line, so a line is built only when written.
template <class Message>
void write(const QString &category, Message &&message)
{
    if (FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::assets, false))
        LoggingService::write(LoggingService::LogLevel::info, category, message());
}

} // namespace quorvel::PipelineDebugLog
