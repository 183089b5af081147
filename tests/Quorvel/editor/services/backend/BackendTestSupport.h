#pragma once

#include "shared/process/LoggingService.h"
#include "tests/testkit/ClearedLog.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/LoggedText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <optional>

namespace quorvel::testing {

// The application log from a clean start, for tests that read the lines a call wrote.
inline void resetBackendLog()
{
    LoggingService::installAsLogSink(); // lines of the layers below (retries) too
    clearApplicationLog();
}

// The messages of one category, time, level and category stripped.
inline QStringList backendLogMessages(const QString &category)
{
    QStringList messages;
    const QString marker = QStringLiteral("] [") + category + QStringLiteral("] ");
    for (const QString &line : loggedText().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype at = line.indexOf(marker);
        if (at >= 0)
            messages.append(line.mid(at + marker.size()));
    }
    return messages;
}

} // namespace quorvel::testing
