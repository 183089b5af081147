#include "shared/opencode/OpenCodeStreamOptions.h"

#include "platform/foundation/LogSink.h"
#include "shared/config/FeatureFlags.h"

namespace quorvel {

namespace {
const QString clientCategory = QStringLiteral("OpenCodeClient");
}

bool OpenCodeStreamOptions::debugLogging() const
{
    return writesLog
        && FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::opencode, false);
}

void OpenCodeStreamOptions::log(const QString &message) const
{
    if (writesLog)
        LogSink::info(clientCategory, message);
}

void OpenCodeStreamOptions::gptLog(const QString &text) const
{
    if (verboseGPTBackendLogging)
        LogSink::info(clientCategory, QStringLiteral("[OpenCodeClient][GPT] ") + text);
}

void OpenCodeStreamOptions::gptLog(const QString &label, const QString &text) const
{
    if (!verboseGPTBackendLogging)
        return;
    LogSink::info(clientCategory, QStringLiteral("[OpenCodeClient][GPT] %1 (%2 chars)").arg(label).arg(text.size()));
    LogSink::info(clientCategory, QStringLiteral("[OpenCodeClient][GPT] ") + text);
}

} // namespace quorvel
