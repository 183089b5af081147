#include "platform/systemlog/SystemLog.h"

#include <memory>
#include <mutex>

#include <syslog.h>

namespace quorvel::SystemLog {

namespace {

std::mutex observerMutex;
std::shared_ptr<const Observer> currentObserver;

} // namespace

void write(const QString &text, Level level)
{
    // openlog keeps the identity pointer: it must live as long as the process.
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("Quorvel", LOG_PID | LOG_NDELAY, LOG_USER); });
    const QByteArray line = text.toUtf8();
    syslog(level == Level::error ? LOG_ERR : LOG_INFO, "%s", line.constData());

    std::shared_ptr<const Observer> observer;
    {
        const std::lock_guard lock(observerMutex);
        observer = currentObserver;
    }
    // Called outside the lock, so an observer may itself write to the log.
    if (observer)
        (*observer)(text);
}

void setObserver(Observer observer)
{
    std::shared_ptr<const Observer> next = observer ? std::make_shared<const Observer>(std::move(observer)) : nullptr;
    const std::lock_guard lock(observerMutex);
    currentObserver = std::move(next);
}

} // namespace quorvel::SystemLog
