/*
 * Sends the line as UTF-8 at info level; a NUL ends it early.
 */
#include "platform/foundation/SystemLog.h"

#include <QtGlobal>

namespace quorvel {

void systemLog(const QString &line)
{
    qInfo("%s", qUtf8Printable(line));
}

} // namespace quorvel
