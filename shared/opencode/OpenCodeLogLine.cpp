/*
 * Writes one message to the application log through LoggingService, under the fixed category
 * "OpenCodeManager".
 */
#include "shared/opencode/OpenCodeLogLine.h"

#include "shared/process/LoggingService.h"

namespace quorvel::OpenCodeLogLine {

void info(const QString &message)
{
    LoggingService::log(QStringList{message}, QStringLiteral(" "), QStringLiteral("OpenCodeManager"));
}

} // namespace quorvel::OpenCodeLogLine
