/*
 * Routes the chat store's log lines to LoggingService: progress() under one fixed tag, the leveled
 * functions under whatever category the caller names.
 */
#include "Quorvel/editor/services/chat-store/ChatStoreLog.h"

#include "platform/foundation/TextUtilities.h"
#include "shared/config/FeatureFlags.h"

namespace quorvel::ChatStoreLog {

void progress(const QString &message)
{
    LoggingService::log(QStringList{message}, QStringLiteral(" "), QStringLiteral("ChatStore"));
}

void warn(const QString &category, const QString &message)
{
    LoggingService::write(LoggingService::LogLevel::warn, category, message);
}

void error(const QString &category, const QString &message)
{
    LoggingService::write(LoggingService::LogLevel::error, category, message);
}

void info(const QString &category, const QString &message)
{
    LoggingService::write(LoggingService::LogLevel::info, category, message);
}

bool isVerbose()
{
    return FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::opencode, false);
}

QString clipped(const QString &text, qsizetype count)
{
    // Both calls count graphemes, so a cut never splits one: with a count of 3, "abcd" becomes
    // "abc..." and "abc" comes back as it is.
    if (Text::graphemeCount(text) <= count)
        return text;
    return Text::graphemePrefix(text, count) + QStringLiteral("...");
}

} // namespace quorvel::ChatStoreLog
