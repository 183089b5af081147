#pragma once

#include "shared/process/LoggingService.h"
#include "tests/testkit/FileContents.h"

#include <QString>

namespace quorvel::testing {

// What the application log holds now, the lines still pending written first.
inline QString loggedText()
{
    LoggingService::drain();
    return fileText(LoggingService::logFilePath());
}

} // namespace quorvel::testing
