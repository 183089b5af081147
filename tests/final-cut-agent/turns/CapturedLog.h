#pragma once

#include "platform/foundation/LogSink.h"

#include <QStringList>

#include <mutex>

namespace quorvel::testing {

// The log lines written, from any thread, while it lives; the standard-error default after.
class CapturedLog {
public:
    CapturedLog()
    {
        LogSink::install([this](LogSink::Level, const QString &category, const QString &message) {
            std::lock_guard guard(m_lock);
            m_lines << category + QStringLiteral(": ") + message;
        });
    }
    ~CapturedLog() { LogSink::install({}); }
    CapturedLog(const CapturedLog &) = delete;
    CapturedLog &operator=(const CapturedLog &) = delete;

    QString text() const
    {
        std::lock_guard guard(m_lock);
        return m_lines.join(QLatin1Char('\n'));
    }

private:
    mutable std::mutex m_lock;
    QStringList m_lines;
};

} // namespace quorvel::testing
