/*
 * Passes each log line to the installed handler, or to standard error while there is none. The
 * mutex guards only the handler pointer and is not held during the call, so a handler may itself
 * log or install another.
 */
#include "platform/foundation/LogSink.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace quorvel::LogSink {

namespace {

std::mutex g_mutex;
std::shared_ptr<const Handler> g_handler;

void writeToStandardError(Level, const QString &category, const QString &message)
{
    const QByteArray line = (u'[' + category + QStringLiteral("] ") + message + u'\n').toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

} // namespace

void install(Handler handler)
{
    std::lock_guard lock(g_mutex);
    g_handler = handler ? std::make_shared<const Handler>(std::move(handler)) : nullptr;
}

void write(Level level, const QString &category, const QString &message)
{
    // This copy keeps the handler alive while it runs, even if install() replaces it meanwhile.
    std::shared_ptr<const Handler> handler;
    {
        std::lock_guard lock(g_mutex);
        handler = g_handler;
    }
    if (handler)
        (*handler)(level, category, message);
    else
        writeToStandardError(level, category, message);
}

} // namespace quorvel::LogSink
