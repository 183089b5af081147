#include "platform/systemlog/SystemLog.h"

#include <mutex>

#include <syslog.h>

namespace quorvel::SystemLog {

void write(const QString &text)
{
    // openlog keeps the identity pointer: it must live as long as the process.
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("Quorvel", LOG_PID | LOG_NDELAY, LOG_USER); });
    const QByteArray line = text.toUtf8();
    syslog(LOG_INFO, "%s", line.constData());
}

} // namespace quorvel::SystemLog
