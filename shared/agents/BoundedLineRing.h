#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

namespace quorvel {

// The last `limit` lines of a child's output stream, appended by the thread that reads the pipe
// and copied by whoever reports on the process.
class BoundedLineRing {
public:
    explicit BoundedLineRing(qsizetype limit) : m_limit(limit < 0 ? 0 : limit) {}

    void append(const QString &line);
    QStringList lines() const;
    // The kept lines joined with " | ", as logs and error texts show a tail.
    QString joined() const { return lines().join(QStringLiteral(" | ")); }
    qsizetype limit() const { return m_limit; }

private:
    mutable std::mutex m_lock;
    QStringList m_lines;
    const qsizetype m_limit;
};

} // namespace quorvel
