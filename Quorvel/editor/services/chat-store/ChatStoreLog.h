#pragma once

#include "shared/process/LoggingService.h"

#include <QString>

// The chat store's three kinds of log lines: progress lines under "ChatStore", warnings and errors
// under "Chat" or a stable event name, and verbose lines only with debug logging of "opencode".
namespace quorvel::ChatStoreLog {

void progress(const QString &message);
void warn(const QString &category, const QString &message);
void error(const QString &category, const QString &message);
void info(const QString &category, const QString &message);
bool isVerbose();
inline void verbose(const QString &message)
{
    if (isVerbose())
        progress(message);
}

// The first `count` characters, then "..." when the text was longer.
QString clipped(const QString &text, qsizetype count);

} // namespace quorvel::ChatStoreLog
