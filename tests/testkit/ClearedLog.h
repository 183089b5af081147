#pragma once

#include "shared/process/LoggingService.h"

#include <QDir>
#include <QFileInfo>

namespace quorvel::testing {

// The application log closed and removed, as if the process had just started. A line another
// thread hands over between the closing and the removal (a worker an earlier step left running)
// opens the old file again just before it goes, and the lines after it would follow it there:
// closing once more after the removal leaves every line after this call to a new file.
inline void clearApplicationLog()
{
    LoggingService::resetForTesting();
    QDir(QFileInfo(LoggingService::logFilePath()).path()).removeRecursively();
    LoggingService::resetForTesting();
}

} // namespace quorvel::testing
