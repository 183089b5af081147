/*
 * Keeps the newest lines by dropping the oldest on overflow; with a limit of 0 no line stays.
 */
#include "shared/agents/BoundedLineRing.h"

namespace quorvel {

void BoundedLineRing::append(const QString &line)
{
    std::lock_guard lock(m_lock);
    m_lines.append(line);
    if (m_lines.size() > m_limit)
        m_lines.remove(0, m_lines.size() - m_limit);
}

QStringList BoundedLineRing::lines() const
{
    std::lock_guard lock(m_lock);
    return m_lines;
}

} // namespace quorvel
