#include "shared/agents/PlaceholderSessionIds.h"

#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"

#include <QUuid>

namespace quorvel {

QString PlaceholderSessionIds::make()
{
    const QString placeholder = m_prefix + uuidTextLowercase(QUuid::createUuid());
    m_pending.insert(placeholder);
    return placeholder;
}

std::optional<QString> PlaceholderSessionIds::resolve(const QString &sessionId) const
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(sessionId);
    if (trimmed.isEmpty())
        return std::nullopt;
    if (auto real = m_toReal.constFind(trimmed); real != m_toReal.cend())
        return *real;
    if (isPlaceholder(trimmed))
        return std::nullopt;
    return trimmed;
}

QString PlaceholderSessionIds::historyId(const QString &sessionId) const
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(sessionId);
    if (trimmed.isEmpty())
        return sessionId;
    return m_toReal.value(trimmed, trimmed);
}

std::optional<QString> PlaceholderSessionIds::record(const QString &reported, const QString &requested)
{
    const QString real = Text::trimmingWhitespaceAndNewlines(reported);
    const QString asked = Text::trimmingWhitespaceAndNewlines(requested);
    if (real.isEmpty() || asked.isEmpty())
        return std::nullopt;
    if (isPlaceholder(asked)) {
        m_toReal.insert(asked, real);
        m_pending.remove(asked);
    }
    return real;
}

void PlaceholderSessionIds::forget(const QString &sessionId)
{
    m_toReal.remove(sessionId);
    m_pending.remove(sessionId);
}

} // namespace quorvel
